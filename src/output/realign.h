// The one region realignment and traceback shared by the alignment statistics, the drawn
// alignment and the PSL blocks.
//
// Column codes, in sequence order: 1, 2 an aligned column (from the match or gap state);
// 3 a first-sequence letter facing a gap, opening it, 5 extending it; 4 a second-sequence
// letter facing a gap, opening it, 6 extending it.
#pragma once

#include <cstdint>
#include <vector>

enum class RegionKind {
  Left,     // before the first segment: anchored at (k1, k2), far corner = alignment start
  Between,  // between two segments: anchored at (0, 0) and (k1, k2)
  Right,    // after the last segment: anchored at (0, 0), far corner = alignment end
};

// The names a family of callers gives its three realignments, used in the warnings
// ("<name> 1", "<name> 2", "<name> 3") and the allocation errors of bk.
struct RegionNames {
  const char* left;     // e.g. "left_alignment_SG_stats_Border()"
  const char* between;  // e.g. "alignment_SG_stats_Border()"
  const char* right;    // e.g. "right_alignment_SG_stats_Border()"
  // The function names of the bk allocation errors, where a family names them otherwise
  // than its warnings (nullptr: the same as between and right).
  const char* between_bk = nullptr;
  const char* right_bk = nullptr;
};

// Realigns the region s1[b1 .. b1+k1) x s2[b2 .. b2+k2) and appends its column codes to
// codes in sequence order (codes is cleared first). A letter facing itself at the same
// address scores minus infinity. The left border's first column is always aligned. Letters
// left over when the traceback meets the anchor's row or column form one gap run next to
// the anchor: its column touching the anchor opens it (3 or 4), the others extend it.
// Returns false when the traceback found no consistent predecessor (after its warning,
// which ends the walk); the codes found up to then are kept (for the right border and the
// region between segments, those are the region's last columns).
bool realign_region(RegionKind kind, const uint8_t* s1, int64_t b1, int64_t k1, const uint8_t* s2,
                    int64_t b2, int64_t k2, const RegionNames& names, std::vector<uint8_t>& codes);

// Walks codes in sequence order from the region start (b1, b2): aligned(i, j) for an aligned
// column, first_gap(code, i) for a first-sequence letter facing a gap, second_gap(code, j)
// for a second-sequence letter facing a gap (i and j the positions of those letters).
template <typename Aligned, typename FirstGap, typename SecondGap>
void for_each_region_column(const std::vector<uint8_t>& codes, int64_t b1, int64_t b2, Aligned&& aligned,
                            FirstGap&& first_gap, SecondGap&& second_gap) {
  int64_t i = b1, j = b2;
  for (const uint8_t code : codes) {
    if (code == 1 || code == 2) {
      aligned(i, j);
      ++i;
      ++j;
    } else if (code == 3 || code == 5) {
      first_gap(code, i);
      ++i;
    } else if (code == 4 || code == 6) {
      second_gap(code, j);
      ++j;
    }
  }
}
