#include "frame/frame.h"
#include "models/linear/hestrel.h"

int main() { return frame::run<models::hestrel::N>(models::hestrel::objective); }
