#include "frame/frame.h"
#include "models/quadratic/quenral.h"

int main() { return frame::run<models::quenral::N>(models::quenral::objective); }
