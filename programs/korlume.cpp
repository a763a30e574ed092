#include "frame/frame.h"
#include "models/gridpartition/korlume.h"

int main() { return frame::run<models::korlume::N>(models::korlume::objective); }
