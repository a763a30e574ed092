#include "frame/frame.h"
#include "models/correlation/zeltane.h"

int main() { return frame::run<models::zeltane::N>(models::zeltane::objective); }
