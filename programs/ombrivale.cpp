#include "frame/frame.h"
#include "models/linear/ombrivale.h"

int main() { return frame::run<models::ombrivale::N>(models::ombrivale::objective); }
