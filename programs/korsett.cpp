#include "frame/frame.h"
#include "models/gridpartition/korsett.h"

int main() { return frame::run<models::korsett::N>(models::korsett::objective); }
