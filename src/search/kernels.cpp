// Not built yet.
#include "search/kernels.h"

void initialise_aligment(int64_t, Feature*) {}
int64_t segment_score(const uint8_t*, int64_t, const uint8_t*, int64_t, int64_t) { return 0; }
void left_extend_shift(const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t, int64_t, int64_t&,
                       int64_t&, int64_t&) {}
void right_extend_shift(const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t, int64_t, int64_t&,
                        int64_t&, int64_t&) {}
void left_extend_banded(const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t, int64_t, int64_t&,
                        int64_t&, int64_t&, Feature*) {}
void right_extend_banded(const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t, int64_t, int64_t&,
                         int64_t&, int64_t&, Feature*) {}
int64_t bridge_banded(const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t, int64_t V, Feature*) {
  return -V;
}
