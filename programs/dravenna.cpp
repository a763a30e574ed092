#include "frame/frame.h"
#include "models/blockcost/dravenna.h"

int main() { return frame::run<models::dravenna::N>(models::dravenna::objective); }
