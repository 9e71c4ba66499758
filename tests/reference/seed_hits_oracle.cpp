/*
 * Counts seed hits by testing every pair of windows under every pattern. A pair counts when the
 * caller's filter accepts its two ends, the letters agree where the pattern asks, and the word is
 * not of low complexity.
 */
#include "reference/seed_hits_oracle.h"

namespace {

// The low bit separates purines (A 0, G 2) from pyrimidines (C 1, T 3), which the '@' tests rely
// on.
int value(char ch) { return ch == 'A' ? 0 : ch == 'C' ? 1 : ch == 'G' ? 2 : 3; }

int weight(const std::string& pattern) {
  int w = 0;
  for (char ch : pattern) w += ch == '#' ? 2 : ch == '@' ? 1 : 0;
  return w;
}

// A word is left out of the index when one letter, or (from 16 bits) one pair of
// letters, explains every '#' letter and every '@' purine/pyrimidine bit of it.
bool low_complexity(const std::string& pattern, const std::string& s, size_t start) {
  const int w = weight(pattern);
  if (w < 12) return false;
  for (int x = 0; x < 4; ++x)
    for (int y = x; y < 4; ++y) {
      // Six '#' weigh 12, so AAAAAA is left out but ACACAC stays; at eight '#', weight 16,
      // ACACACAC goes too.
      if (y != x && w < 16) continue;
      bool explained = true;
      for (size_t k = 0; k < pattern.size() && explained; ++k) {
        const int v = value(s[start + k]);
        if (pattern[k] == '#') explained = v == x || v == y;
        if (pattern[k] == '@') explained = (v & 1) == (x & 1) || (v & 1) == (y & 1);
      }
      if (explained) return true;
    }
  return false;
}

}  // namespace

bool naive_seed_match(const std::string& pattern, const std::string& a, size_t a_start, const std::string& b,
                      size_t b_start) {
  for (size_t k = 0; k < pattern.size(); ++k) {
    const int va = value(a[a_start + k]), vb = value(b[b_start + k]);
    if (pattern[k] == '#' && va != vb) return false;
    if (pattern[k] == '@' && (va & 1) != (vb & 1)) return false;
  }
  // Testing a alone is enough: b agrees with it on everything the complexity test looks at.
  return !low_complexity(pattern, a, a_start);
}

int64_t naive_hit_count(const std::vector<std::string>& patterns, const std::string& first,
                        const std::string& second, const std::function<bool(int64_t, int64_t)>& keep) {
  int64_t hits = 0;
  for (const std::string& pattern : patterns) {
    const size_t w = pattern.size();
    // Adding w on the left avoids unsigned wraparound when a pattern is longer than the sequence.
    for (size_t p = 0; p + w <= second.size(); ++p)
      for (size_t j = 0; j + w <= first.size(); ++j)
        if (keep(static_cast<int64_t>(j + w), static_cast<int64_t>(p + w)) &&
            naive_seed_match(pattern, first, j, second, p))
          hits++;
  }
  return hits;
}
