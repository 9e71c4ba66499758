#include "postproc/ma_stats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "control/feature.h"
#include "control/settings.h"
#include "input/letters.h"
#include "output/realign.h"
#include "search/records.h"

namespace {

const RegionNames kStatsNames = {"left_alignment_SG_stats_Border()", "alignment_SG_stats_Border()",
                                 "right_alignment_SG_stats_Border()"};

// The column codes of the region being walked; kept between regions to spare allocations,
// one per thread since passes on other threads compute statistics at the same time.
thread_local std::vector<uint8_t> g_codes;

// A tracker holds the last letters read as two bits each; the six top bits stay set until
// three letters have come in, so that a value of 63 or less is a valid trinucleotide code.
constexpr uint32_t kTrackerEmpty = 0xFC000000u;
constexpr uint32_t kTrackerMask = 0xFC00003Fu;

uint32_t add_letter(uint32_t tracker, uint8_t letter) {
  return ((tracker << 2) | static_cast<uint32_t>(letter_value[letter])) & kTrackerMask;
}
bool valid_code(uint32_t tracker) { return tracker <= 63; }

// Counts one column holding the letters s1[i] and s2[j].
void count_aligned_column(const uint8_t* s1, int64_t i, const uint8_t* s2, int64_t j,
                          StatsTrackers& tr, MA* ma, Feature* f) {
  const uint8_t x = s1[i], y = s2[j];
  const uint8_t fx = folded_code(x), fy = folded_code(y);
  if (fx == fy) {
    tr.match = add_letter(tr.match, x);
    if (valid_code(tr.match)) ++f->tri_count_match[tr.match];
  } else {
    ++ma->mutations1[i % 3];
    ++ma->mutations2[j % 3];
    tr.match = kTrackerEmpty;
    // A transition changes purine for purine or pyrimidine for pyrimidine: the codes
    // differ only in the bit of value 2.
    if ((fx ^ fy) == 2)
      ++ma->ts;
    else
      ++ma->tv;
  }
  tr.first = add_letter(tr.first, x);
  if (valid_code(tr.first)) ++f->tri_count1[tr.first];
  tr.second = add_letter(tr.second, y);
  if (valid_code(tr.second)) ++f->tri_count2[tr.second];
  // AAA (code 0) enters no pair on either side.
  if (valid_code(tr.first) && valid_code(tr.second) && tr.first != 0 && tr.second != 0)
    ++f->tri_pair_count[tr.first][tr.second];
}

// A letter facing a gap enters no trinucleotide: the letters on both sides of the gap
// join into one.
void count_gap_column(uint8_t code, StatsTrackers& tr, MA* ma) {
  tr.match = kTrackerEmpty;
  ++ma->gap_columns;
  if (code == 3 || code == 5) ++ma->gap_columns1;
  if (code == 4 || code == 6) ++ma->gap_columns2;
  if (code == 3) ++ma->gap_opens1;
  if (code == 4) ++ma->gap_opens2;
}

void walk_region(RegionKind kind, const uint8_t* s1, int64_t b1, int64_t k1, const uint8_t* s2,
                 int64_t b2, int64_t k2, StatsTrackers& tr, MA* ma, Feature* f) {
  // Abutting segments leave nothing to realign; overlapping ones (never built by the
  // extension) leave no region either.
  if (k1 < 0 || k2 < 0 || (k1 == 0 && k2 == 0)) return;
  // A traceback that lost its way ends the region where its warning was written.
  realign_region(kind, s1, b1, k1, s2, b2, k2, kStatsNames, g_codes);
  const auto gap = [&](uint8_t code, int64_t) { count_gap_column(code, tr, ma); };
  for_each_region_column(
      g_codes, b1, b2, [&](int64_t i, int64_t j) { count_aligned_column(s1, i, s2, j, tr, ma, f); }, gap, gap);
}

void zero_statistics(MA* ma, Feature* f) {
  ma->mutations1[0] = ma->mutations1[1] = ma->mutations1[2] = 0;
  ma->ts = ma->tv = 0;
  ma->gap_columns = ma->gap_columns1 = ma->gap_columns2 = 0;
  ma->gap_opens1 = ma->gap_opens2 = 0;
  ma->mutations2[0] = ma->mutations2[1] = ma->mutations2[2] = 0;
  std::memset(f->tri_count1, 0, sizeof f->tri_count1);
  std::memset(f->tri_count2, 0, sizeof f->tri_count2);
  std::memset(f->tri_count_match, 0, sizeof f->tri_count_match);
  if (f->tri_pair_count == nullptr) f->tri_pair_count = int_directtable(64, 64, 0);
  // The table's cells are one block after its row addresses.
  std::memset(f->tri_pair_count[0], 0, 64 * 64 * sizeof(int64_t));
}

// Walks the alignment and sets its statistics block, its entropy (the smallest of the
// current one and the three table entropies) and its mutual information.
void walk_and_measure(Feature* f, MA* ma, const uint8_t* s1, const uint8_t* s2) {
  zero_statistics(ma, f);
  stats_walk_MA(s1, s2, ma, f);
  const double lowest =
      std::min({static_cast<double>(ma->entropy), table_entropy(f->tri_count_match),
                table_entropy(f->tri_count1), table_entropy(f->tri_count2)});
  ma->entropy = static_cast<float>(lowest);
  ma->mutual_info = static_cast<float>(trinucleotide_mutual_info(f->tri_pair_count));
}

double background_pair_probability(int i, int j) {
  const size_t cell = static_cast<size_t>(64 * i + j);
  return cell < gv_trinucleotide_pair_freq.size() ? gv_trinucleotide_pair_freq[cell] : 0.0;
}

}  // namespace

void stats_ungapped_segment(const uint8_t* s1, int64_t b1, int64_t k1, const uint8_t* s2,
                            int64_t b2, int64_t, StatsTrackers& tr, MA* ma, Feature* f) {
  for (int64_t k = 0; k < k1; ++k) count_aligned_column(s1, b1 + k, s2, b2 + k, tr, ma, f);
}

void left_alignment_SG_stats_Border(const uint8_t* s1, int64_t b1, int64_t k1, const uint8_t* s2,
                                    int64_t b2, int64_t k2, StatsTrackers& tr, MA* ma, Feature* f) {
  walk_region(RegionKind::Left, s1, b1, k1, s2, b2, k2, tr, ma, f);
}

void alignment_SG_stats_Border(const uint8_t* s1, int64_t b1, int64_t k1, const uint8_t* s2,
                               int64_t b2, int64_t k2, StatsTrackers& tr, MA* ma, Feature* f) {
  walk_region(RegionKind::Between, s1, b1, k1, s2, b2, k2, tr, ma, f);
}

void right_alignment_SG_stats_Border(const uint8_t* s1, int64_t b1, int64_t k1, const uint8_t* s2,
                                     int64_t b2, int64_t k2, StatsTrackers& tr, MA* ma,
                                     Feature* f) {
  walk_region(RegionKind::Right, s1, b1, k1, s2, b2, k2, tr, ma, f);
}

void stats_walk_MA(const uint8_t* s1, const uint8_t* s2, MA* ma, Feature* f) {
  StatsTrackers tr{kTrackerEmpty, kTrackerEmpty, kTrackerEmpty};
  const Tuple* t = ma->tuples;
  if (t == nullptr) return;
  const int64_t start1 = t->pos - t->diag - t->size, start2 = t->pos - t->size;
  if (ma->begin1 < start1 && ma->begin2 < start2)
    left_alignment_SG_stats_Border(s1, ma->begin1, start1 - ma->begin1, s2, ma->begin2,
                                   start2 - ma->begin2, tr, ma, f);
  for (; t != nullptr; t = t->next) {
    const int64_t end1 = t->pos - t->diag, end2 = t->pos;
    stats_ungapped_segment(s1, end1 - t->size, t->size, s2, end2 - t->size, t->size, tr, ma, f);
    if (const Tuple* n = t->next) {
      const int64_t next1 = n->pos - n->diag - n->size, next2 = n->pos - n->size;
      alignment_SG_stats_Border(s1, end1, next1 - end1, s2, end2, next2 - end2, tr, ma, f);
    } else if (end2 < ma->end2 && end1 < ma->end1) {
      right_alignment_SG_stats_Border(s1, end1, ma->end1 - end1, s2, end2, ma->end2 - end2, tr, ma,
                                      f);
    }
  }
}

bool compute_MA_stats(Feature* f, MA* ma, const uint8_t* s1, const uint8_t* s2) {
  // Not above the minimal score: removed at once, at no further cost.
  if (ma->score <= f->min_score) return true;
  walk_and_measure(f, ma, s1, s2);
  // An entropy equal to the threshold survives.
  return gp_entropy > static_cast<double>(ma->entropy);
}

void recompute_MA_stats_after_merge(Feature* f, MA* ma, const uint8_t* s1, const uint8_t* s2) {
  walk_and_measure(f, ma, s1, s2);
}

void measure_MA_stats(Feature* scratch, MA* ma, const uint8_t* s1, const uint8_t* s2) {
  walk_and_measure(scratch, ma, s1, s2);
}

void filter_MA_list(Feature* f, const uint8_t* first_seq, const uint8_t* second_data,
                    const int64_t* second_chunkstart, const std::vector<char>* measured) {
  size_t at = 0;  // the list position of the alignment removed() decides
  auto removed = [&](MA* ma) {
    if (measured != nullptr && (*measured)[at++] != 0) return gp_entropy > static_cast<double>(ma->entropy);
    return compute_MA_stats(f, ma, first_seq, second_data + second_chunkstart[ma->chunk]);
  };
  MA* head = f->MA_list;
  while (head != nullptr && removed(head)) {
    MA* next = head->next;
    free_MA(head);
    head = next;
  }
  f->MA_list = head;
  f->MA_list_last = head;
  if (head == nullptr) return;
  MA* last = head;
  for (MA* ma = head->next; ma != nullptr;) {
    MA* next = ma->next;
    if (removed(ma)) {
      free_MA(ma);
    } else {
      last->next = ma;
      last = ma;
    }
    ma = next;
  }
  last->next = nullptr;
  f->MA_list_last = last;
}

double table_entropy(const uint64_t* counts) {
  uint64_t total = 0;
  for (int c = 0; c < 64; ++c) total += counts[c];
  if (total == 0) return 0.0;
  const double n = static_cast<double>(total);
  double sum = 0.0;
  for (int c = 0; c < 64; ++c) {
    if (counts[c] == 0) continue;
    const double p = static_cast<double>(counts[c]) / n;
    sum -= p * std::log(p);
  }
  return sum / std::log(2.0);
}

double trinucleotide_mutual_info(int64_t* const* tri_pair_count) {
  int64_t total = 0;
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j) total += tri_pair_count[i][j];
  if (total == 0) return 0.0;
  const double n = static_cast<double>(total);
  double sum = 0.0;
  for (int i = 0; i < 64; ++i) {
    for (int j = 0; j < 64; ++j) {
      if (tri_pair_count[i][j] == 0) continue;
      // The observed frequency on the diagonal, the background probability elsewhere; a
      // background of 0 (a pair the file counts never saw) contributes 0, as 0 ln 0 = 0.
      const double p = i == j ? static_cast<double>(tri_pair_count[i][j]) / n
                              : background_pair_probability(i, j);
      if (p > 0.0) sum += p * std::log(p);
    }
  }
  return sum / std::log(2.0);
}
