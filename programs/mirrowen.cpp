#include "frame/frame.h"
#include "models/transcendental/mirrowen.h"

int main() { return frame::run<models::mirrowen::N>(models::mirrowen::objective); }
