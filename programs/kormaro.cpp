#include "frame/frame.h"
#include "models/gridpartition/kormaro.h"

int main() { return frame::run<models::kormaro::N>(models::kormaro::objective); }
