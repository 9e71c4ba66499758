// Not built yet.
#include "control/main_flow.h"

int kivo_main(int, char**) { return 0; }
