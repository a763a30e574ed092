#include "frame/frame.h"
#include "models/gridpartition/korval.h"

int main() { return frame::run<models::korval::N>(models::korval::objective); }
