#include "frame/frame.h"
#include "models/linear/pallastre.h"

int main() { return frame::run<models::pallastre::N>(models::pallastre::objective); }
