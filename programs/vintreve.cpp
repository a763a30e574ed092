#include "frame/frame.h"
#include "models/transcendental/vintreve.h"

int main() { return frame::run<models::vintreve::N>(models::vintreve::objective); }
