#include "frame/frame.h"
#include "models/gridpartition/korbesh.h"

int main() { return frame::run<models::korbesh::N>(models::korbesh::objective); }
