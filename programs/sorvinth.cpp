#include "frame/frame.h"
#include "models/quadratic/sorvinth.h"

int main() { return frame::run<models::sorvinth::N>(models::sorvinth::objective); }
