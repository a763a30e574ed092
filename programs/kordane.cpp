#include "frame/frame.h"
#include "models/gridpartition/kordane.h"

int main() { return frame::run<models::kordane::N>(models::kordane::objective); }
