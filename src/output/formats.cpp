// Not built yet.
#include "output/formats.h"

void display_MA_list(MA*) {}
double score_to_evalue(int64_t, int64_t, int64_t, double, double) { return 0.0; }
double score_to_bitscore(int64_t, double, double) { return 0.0; }
double triplet_probability(int64_t, int64_t, int64_t) { return 1.0; }
FILE* results_stream() { return stdout; }
