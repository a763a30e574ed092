#include "frame/frame.h"
#include "models/transcendental/castemire.h"

int main() { return frame::run<models::castemire::N>(models::castemire::objective); }
