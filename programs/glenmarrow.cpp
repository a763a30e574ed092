#include "frame/frame.h"
#include "models/transcendental/glenmarrow.h"

int main() { return frame::run<models::glenmarrow::N>(models::glenmarrow::objective); }
