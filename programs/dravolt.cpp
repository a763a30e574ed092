#include "frame/frame.h"
#include "models/blockcost/dravolt.h"

int main() { return frame::run<models::dravolt::N>(models::dravolt::objective); }
