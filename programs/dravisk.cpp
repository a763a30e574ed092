#include "frame/frame.h"
#include "models/blockcost/dravisk.h"

int main() { return frame::run<models::dravisk::N>(models::dravisk::objective); }
