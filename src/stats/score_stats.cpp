// Not built yet.
#include "stats/score_stats.h"

void computeTrinucleotidePairFrequencies(const uint64_t*, const uint64_t*) {}
void computeBaseFrequencies(uint64_t*, uint64_t*) {}
void computePairFrequencies() {}
bool rescaleMatrixForComposition() { return false; }
double computeLambda(const double*) { return 0.0; }
double computeK(const double*, double) { return 0.0; }
int64_t computeScoreThreshold(int64_t, int64_t, double, double, double) { return 0; }
