#include "frame/frame.h"
#include "models/correlation/zelmira.h"

int main() { return frame::run<models::zelmira::N>(models::zelmira::objective); }
