// Not built yet.
#include "seeds/seed_patterns.h"

void read_seed_patterns() {}
