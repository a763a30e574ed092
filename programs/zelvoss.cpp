#include "frame/frame.h"
#include "models/correlation/zelvoss.h"

int main() { return frame::run<models::zelvoss::N>(models::zelvoss::objective); }
