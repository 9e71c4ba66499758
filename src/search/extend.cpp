// Not built yet.
#include "search/extend.h"

void flush_chains(const uint8_t*, int64_t, const uint8_t*, int64_t, int, Feature*) {}
void extend_chain(TupleList*, const uint8_t*, int64_t, const uint8_t*, int64_t, Feature*) {}
void check_O_limit(Feature*, int64_t) {}
double trinucleotide_entropy(const uint8_t*, int64_t, int64_t) { return 0.0; }
