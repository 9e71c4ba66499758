// Not built yet.
#include "control/feature.h"

#include <ctime>

Feature* InitFeature() { return new Feature(); }
void prepare_feature_for_pass(Feature*, const uint8_t*, int64_t, int64_t, int64_t, int64_t, int64_t) {}
void strand_pass(Feature*) {}
uint64_t processor_time() { return static_cast<uint64_t>(std::clock()); }
