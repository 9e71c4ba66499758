// Not built yet.
#include "postproc/ma_stats.h"

void filter_MA_list(Feature*, const uint8_t*, const uint8_t*, const int64_t*) {}
bool compute_MA_stats(Feature*, MA*, const uint8_t*, const uint8_t*) { return false; }
void recompute_MA_stats_after_merge(Feature*, MA*, const uint8_t*, const uint8_t*) {}
double table_entropy(const uint64_t*) { return 0.0; }
double trinucleotide_mutual_info(int64_t* const*) { return 0.0; }
