#include "frame/frame.h"
#include "models/gridpartition/korrin.h"

int main() { return frame::run<models::korrin::N>(models::korrin::objective); }
