// Score statistics: base and pair frequencies, the composition correction of the score
// matrix, Karlin-Altschul Lambda and K, and the per-pass score thresholds.
#pragma once

#include <cstdint>

// counts: the first file's 64 trinucleotide counts, then the second file's 64.
void computeTrinucleotidePairFrequencies(const uint64_t* counts1, const uint64_t* counts2);
// counts: four base counts per file (may be rewritten to 1,1,1,1 when a file has none).
void computeBaseFrequencies(uint64_t* counts1, uint64_t* counts2);
void computePairFrequencies();
// Rescales the A/C/G/T/U cells for the composition; true when a score changed.
bool rescaleMatrixForComposition();
double computeLambda(const double* pair_freq);
double computeK(const double* pair_freq, double lambda);
int64_t computeScoreThreshold(int64_t m, int64_t n, double K, double lambda, double E);
