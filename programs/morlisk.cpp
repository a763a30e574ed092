#include "frame/frame.h"
#include "models/linear/morlisk.h"

int main() { return frame::run<models::morlisk::N>(models::morlisk::objective); }
