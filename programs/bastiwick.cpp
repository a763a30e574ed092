#include "frame/frame.h"
#include "models/linear/bastiwick.h"

int main() { return frame::run<models::bastiwick::N>(models::bastiwick::objective); }
