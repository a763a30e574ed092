#include "frame/frame.h"
#include "models/quadratic/plovane.h"

int main() { return frame::run<models::plovane::N>(models::plovane::objective); }
