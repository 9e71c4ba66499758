#include "seeds/seed_patterns.h"

#include <string>
#include <utility>

#include "control/messages.h"
#include "control/settings.h"

namespace {

// The normalised character of a pattern position and the key bits it adds.
struct SeedPosition {
  char written;
  int64_t bits;
  bool valid;  // false for a character this reader does not know (it becomes a joker)
};

SeedPosition normalise_seed_char(char c) {
  switch (c) {
    case '#':
    case '1':
      return {'#', 2, true};
    case 'N':
      return {'N', 2, true};
    case '@':
    case 'X':
      return {'@', 1, true};
    case 'R':
    case 'Y':
    case 'S':
    case 'W':
    case 'M':
    case 'K':
      return {c, 1, true};
    case 'A':
    case 'a':
    case 'C':
    case 'c':
    case 'G':
    case 'g':
    case 'T':
    case 't':
    case 'r':
    case 'y':
    case 's':
    case 'w':
    case 'm':
    case 'k':
    case 'n':
      return {c, 0, true};
    case '-':
    case '_':
    case '*':
    case '0':
      return {'-', 0, true};
    default:
      return {'-', 0, false};
  }
}

// Only full and partial match positions make good seed ends.
bool is_weighted_end_char(char c) {
  switch (c) {
    case '#':
    case '@':
    case 'N':
    case 'R':
    case 'S':
    case 'Y':
    case 'K':
    case 'M':
    case 'W':
      return true;
    default:
      return false;
  }
}

// Normalises seed i in place and stores its weight and span.
void read_one_seed(int64_t i) {
  std::string& pattern = gp_motif[i];
  const size_t length = pattern.size();
  int64_t weight = 0;
  int64_t span = 0;
  for (size_t j = 0; j < length; ++j) {
    const SeedPosition p = normalise_seed_char(pattern[j]);
    pattern[j] = p.written;
    weight += p.bits;
    if (!p.valid) warning("some Invalid chars in the seed : Silently replaced by \\'-\\'");
    const bool at_end = j == 0 || (length >= 2 && j == length - 1);
    if (at_end && !is_weighted_end_char(p.written))
      warning(
          "chars Other than Full Matches ('#'/'1'/'N') or Partial Matches "
          "('@'/'R'/'Y'/'S'/'W'/'M'/'K') at first or last position of the Seeds are Strongly "
          "Discouraged!!");
    ++span;
  }
  gv_motif_bitweight[i] = weight;
  gv_motif_span[i] = span;
  if (span > gv_motif_span_max) gv_motif_span_max = span;
  if (span < gv_motif_span_min) gv_motif_span_min = span;
}

void exchange_seeds(int64_t a, int64_t b) {
  std::swap(gp_motif[a], gp_motif[b]);
  std::swap(gv_motif_bitweight[a], gv_motif_bitweight[b]);
  std::swap(gv_motif_span[a], gv_motif_span[b]);
}

}  // namespace

void read_seed_patterns() {
  gv_motif_span_max = 0;
  gv_motif_span_min = 1056964608;
  for (int64_t i = 0; i < gp_nb_motifs; ++i) read_one_seed(i);
  // An exchange ordering, not a stable sort: seeds of equal span may change their
  // relative order (spans 2, 2, 1 as a, b, c come out c, b, a), and the first seed's
  // weight sets the seed-hit windows, so the exact exchanges matter.
  for (int64_t j = 1; j < gp_nb_motifs; ++j)
    for (int64_t k = 0; k < j; ++k)
      if (gv_motif_span[k] > gv_motif_span[j]) exchange_seeds(k, j);
}
