#include "frame/frame.h"
#include "models/transcendental/quenmoss.h"

int main() { return frame::run<models::quenmoss::N>(models::quenmoss::objective); }
