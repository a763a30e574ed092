#include "frame/frame.h"
#include "models/transcendental/ferrowind.h"

int main() { return frame::run<models::ferrowind::N>(models::ferrowind::objective); }
