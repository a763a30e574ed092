#include "frame/frame.h"
#include "models/quadratic/wendlock.h"

int main() { return frame::run<models::wendlock::N>(models::wendlock::objective); }
