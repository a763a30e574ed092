#include "frame/frame.h"
#include "models/gridpartition/kornelt.h"

int main() { return frame::run<models::kornelt::N>(models::kornelt::objective); }
