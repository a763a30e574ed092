#include "frame/frame.h"
#include "models/transcendental/caddoram.h"

int main() { return frame::run<models::caddoram::N>(models::caddoram::objective); }
