#include "frame/frame.h"
#include "models/linear/orlathen.h"

int main() { return frame::run<models::orlathen::N>(models::orlathen::objective); }
