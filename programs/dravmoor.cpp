#include "frame/frame.h"
#include "models/blockcost/dravmoor.h"

int main() { return frame::run<models::dravmoor::N>(models::dravmoor::objective); }
