#include "frame/frame.h"
#include "models/gridpartition/korpiva.h"

int main() { return frame::run<models::korpiva::N>(models::korpiva::objective); }
