#include "frame/frame.h"
#include "models/linear/morvanne.h"

int main() { return frame::run<models::morvanne::N>(models::morvanne::objective); }
