// Not built yet.
#include "postproc/grouping.h"

void regroup_MA_list(Feature*) {}
