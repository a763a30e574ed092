#include "frame/frame.h"
#include "models/linear/trelloway.h"

int main() { return frame::run<models::trelloway::N>(models::trelloway::objective); }
