#include "frame/frame.h"
#include "models/linear/hestovan.h"

int main() { return frame::run<models::hestovan::N>(models::hestovan::objective); }
