#include "reference/shift_oracle.h"

#include <algorithm>
#include <cstdint>

ShiftOracleResult oracle_extend_shift(bool leftward, const uint8_t* s1, int64_t p1, int64_t lim1, const uint8_t* s2,
                                      int64_t p2, int64_t lim2, int64_t X, int64_t delta, int64_t open, int64_t ext,
                                      const int64_t* const* score, ShiftOracleResult start) {
  ShiftOracleResult r = start;
  const int64_t n = std::min(lim1, lim2) - delta;
  bool improved = false;
  int64_t best_shift = 0, best_step = 0;
  int64_t s = 0;
  while (s <= delta) {
    int64_t run = 0;
    if (s != 0) run = r.best + open + (s > best_shift ? s - best_shift : best_shift - s) * ext;
    // leftward the first step is 1, rightward 0; after an improvement leftward goes on
    // beyond the best pair, rightward pairs the best pair's first letter again
    int64_t i = leftward ? (improved ? best_step + 1 : 1) : (improved ? best_step : 0);
    // the two letters of step i on shift s, as positions in s1 and s2
    auto first_at = [&](int64_t step) { return leftward ? p1 - step : p1 + step; };
    auto second_at = [&](int64_t step) { return leftward ? p2 - s - step : p2 + s + step; };
    const bool same_memory = reinterpret_cast<uintptr_t>(s1) + first_at(0) == reinterpret_cast<uintptr_t>(s2) + second_at(0);
    if (!same_memory) {
      while (i < n) {
        run += score[s1[first_at(i)]][s2[second_at(i)]];
        if (run < -X) break;
        if (run > r.best) {
          r.best = run;
          r.out1 = leftward ? first_at(i) : first_at(i) + 1;
          r.out2 = leftward ? second_at(i) : second_at(i) + 1;
          best_shift = s;
          best_step = i;
          improved = true;
        }
        ++i;
      }
    }
    if (i >= n) break;
    s = (s <= 0 ? 1 : 0) - s;
  }
  return r;
}

int64_t oracle_segment_score(const uint8_t* s1, int64_t b1, const uint8_t* s2, int64_t b2, int64_t n,
                             const int64_t* const* score) {
  int64_t sum = 0;
  for (int64_t i = 0; i < n; ++i) sum += score[s1[b1 + i]][s2[b2 + i]];
  return sum;
}
