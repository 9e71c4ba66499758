#include "output/sort.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "control/feature.h"
#include "control/messages.h"
#include "control/run_data.h"
#include "search/records.h"

namespace {

// trunc() of a single-precision key; a value without an integer (NaN) sorts last and
// an infinite one takes the end of the key range, so the conversion stays defined.
int64_t truncate_key(float value) {
  constexpr float kLimit = 9.2e18f;
  if (std::isnan(value)) return std::numeric_limits<int64_t>::min();
  if (value <= -kLimit) return std::numeric_limits<int64_t>::min();
  if (value >= kLimit) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(value);
}

// 1000 - differences * 1000 / length, in thousandths (integer division toward zero). An
// alignment always has letters; a zero length gives key 0 instead of a division by zero.
int64_t identity_key(uint64_t differences, int64_t length) {
  if (length == 0) return 0;
  return 1000 - (static_cast<int64_t>(differences) * 1000) / length;
}

// One unit of a sort: a single alignment, or a block of consecutive alignments with
// equal chunk key, ordered by the key of its first alignment.
struct SortUnit {
  int64_t key;
  MA* first;
  MA* last;
};

// The next unit starting at ma: ma alone, or ma and the alignments right after it whose
// chunk key equals their predecessor's.
SortUnit next_unit(MA* ma, int block_mode) {
  SortUnit unit{gp_sort_key(ma), ma, ma};
  if (block_mode == 1 && gp_sort_chunk_key != nullptr) {
    while (unit.last->next != nullptr &&
           gp_sort_chunk_key(unit.last->next) == gp_sort_chunk_key(unit.last))
      unit.last = unit.last->next;
  }
  return unit;
}

// Links head..tail lists a and b into one, taking a's head whenever take_a(a, b) holds.
// Warns with corrupted when a merge stopped with both lists left.
template <typename TakeA>
void merge_lists(MA* a, MA* a_tail, MA* b, MA* b_tail, MA** head, MA** tail, TakeA take_a,
                 const char* corrupted) {
  MA sentinel{};
  MA* last = &sentinel;
  while (a != nullptr && b != nullptr) {
    if (take_a(a, b)) {
      last->next = a;
      a = a->next;
    } else {
      last->next = b;
      b = b->next;
    }
    last = last->next;
  }
  if (a != nullptr && b != nullptr) warning(corrupted);
  if (a != nullptr) {
    last->next = a;
    last = a_tail;
  } else if (b != nullptr) {
    last->next = b;
    last = b_tail;
  }
  *head = sentinel.next;
  *tail = last == &sentinel ? nullptr : last;
}

// Ordered by chunk of the second file, then by decreasing key (a first on a strict win).
bool chunk_then_key_first(const MA* a, const MA* b) {
  return a->chunk < b->chunk || (a->chunk == b->chunk && gp_sort_key(a) > gp_sort_key(b));
}

bool key_first(const MA* a, const MA* b) { return gp_sort_key(a) > gp_sort_key(b); }

// Inserts the block head..tail into the result list, ordered by first-file chunk.
void insert_block_by_first_chunk(MA* head, MA* tail, MA** rhead, MA** rtail) {
  if (tail->next != nullptr)
    warning("MergeSort_MALists() : \\\"query chunk sorted\\\" list is corrupted");
  if ((*rtail)->first_chunk < head->first_chunk) {
    (*rtail)->next = head;
    *rtail = tail;
    return;
  }
  if (tail->first_chunk < (*rhead)->first_chunk) {
    tail->next = *rhead;
    *rhead = head;
    return;
  }
  // Right before the first alignment whose first-file chunk is at least the block's;
  // one exists, since the result's tail qualifies.
  MA* before = nullptr;
  MA* at = *rhead;
  while (at != nullptr && at->first_chunk < head->first_chunk) {
    before = at;
    at = at->next;
  }
  tail->next = at;
  if (before == nullptr)
    *rhead = head;
  else
    before->next = head;
  if (at == nullptr) *rtail = tail;
}

}  // namespace

// ---- alignment keys ------------------------------------------------------------------
int64_t key_score(const MA* ma) { return ma->score; }

int64_t key_entropy(const MA* ma) { return truncate_key(ma->entropy * 1000.0f); }

int64_t key_mutual_info(const MA* ma) { return truncate_key(ma->mutual_info * 1000.0f); }

int64_t key_entropy_score(const MA* ma) {
  return truncate_key(static_cast<float>(ma->score) * ma->entropy);
}

// Both strands in increasing order of the forward-strand position where the alignment
// ends on the first sequence: the reverse pass runs on the reverse-complemented chunk.
int64_t key_first_position(const MA* ma) {
  if (ma->reverse) return ma->begin1;
  return first_file.chunksize[ma->first_chunk] - ma->end1;
}

int64_t key_second_position(const MA* ma) { return 2147483647 - ma->begin2; }

int64_t key_alignment_id(const MA* ma) {
  return identity_key(ma->ts + ma->tv + ma->gap_columns,
                      ma->end2 - ma->begin2 + static_cast<int64_t>(ma->gap_columns1));
}

int64_t key_first_id(const MA* ma) {
  const int64_t length = ma->end1 - ma->begin1;
  return identity_key(ma->ts + ma->tv + ma->gap_columns1, length < 0 ? -length : length);
}

int64_t key_second_id(const MA* ma) {
  return identity_key(ma->ts + ma->tv + ma->gap_columns2, ma->end2 - ma->begin2);
}

// ---- chunk keys ----------------------------------------------------------------------
int64_t key_first_chunk(const MA* ma) { return ma->first_chunk; }

int64_t key_second_chunk(const MA* ma) { return ma->chunk; }

int64_t key_chunk_pair(const MA* ma) { return second_file.nbchunks * ma->chunk + ma->first_chunk; }

SortKeyFunction alignment_key_of_digit(int64_t digit) {
  static const SortKeyFunction keys[9] = {key_score,          key_entropy,         key_mutual_info,
                                          key_entropy_score,  key_first_position,  key_second_position,
                                          key_alignment_id,   key_first_id,        key_second_id};
  return digit >= 0 && digit <= 8 ? keys[digit] : key_score;
}

SortKeyFunction chunk_key_of_digit(int64_t digit) {
  if (digit == 4) return key_first_chunk;
  if (digit >= 5 && digit <= 7) return key_second_chunk;
  if (digit == 8) return key_chunk_pair;
  return nullptr;
}

// ---- sorts ---------------------------------------------------------------------------
// Decreasing key over the whole signed 64-bit value, stable: equal keys, and units whose
// first alignments have equal keys, keep their order. The starting bit of the callers
// stays in the interface; no bit of the key is ignored.
void sort_MA_list(MA** head, MA** tail, int64_t start_bit, int block_mode) {
  (void)start_bit;
  if (*head == nullptr) {
    *tail = nullptr;
    return;
  }
  std::vector<SortUnit> units;
  for (MA* ma = *head; ma != nullptr; ma = units.back().last->next)
    units.push_back(next_unit(ma, block_mode));
  std::stable_sort(units.begin(), units.end(),
                   [](const SortUnit& a, const SortUnit& b) { return a.key > b.key; });
  for (size_t i = 0; i + 1 < units.size(); ++i) units[i].last->next = units[i + 1].first;
  units.back().last->next = nullptr;
  *head = units.front().first;
  *tail = units.back().last;
}

void sort_strand_MA_list(Feature* f) {
  if (gp_sort < 20) {
    sort_MA_list(&f->MA_list, &f->MA_list_last, 1073741824, 0);
    return;
  }
  // Each run of alignments of one second-file chunk is sorted by itself, in place.
  MA* head = nullptr;
  MA* tail = nullptr;
  MA* run = f->MA_list;
  while (run != nullptr) {
    MA* run_last = run;
    while (run_last->next != nullptr && run_last->next->chunk == run->chunk)
      run_last = run_last->next;
    MA* rest = run_last->next;
    run_last->next = nullptr;
    MA* run_head = run;
    if (run_head != run_last) sort_MA_list(&run_head, &run_last, 1073741824, 0);
    if (tail == nullptr)
      head = run_head;
    else
      tail->next = run_head;
    tail = run_last;
    run = rest;
  }
  f->MA_list = head;
  f->MA_list_last = tail;
}

// ---- merges --------------------------------------------------------------------------
void MergeSort_forward_reverse(Feature* fwd, Feature* rev, MA** head, MA** tail) {
  if (gp_sort < 20)
    merge_lists(fwd->MA_list, fwd->MA_list_last, rev->MA_list, rev->MA_list_last, head, tail,
                key_first,
                "MergeSort_forward_reverse() : \\\"non text chunk sorted\\\" list is corrupted");
  else
    merge_lists(fwd->MA_list, fwd->MA_list_last, rev->MA_list, rev->MA_list_last, head, tail,
                chunk_then_key_first,
                "MergeSort_forward_reverse() : \\\"text chunk sorted\\\" list is corrupted");
  // The merged list owns the alignments now.
  fwd->MA_list = fwd->MA_list_last = nullptr;
  rev->MA_list = rev->MA_list_last = nullptr;
}

void MergeSort_MALists(MA* head, MA* tail, MA** rhead, MA** rtail) {
  if (head == nullptr) return;
  if (*rhead == nullptr) {
    *rhead = head;
    *rtail = tail;
    return;
  }
  switch (gp_sort_chunk_mode) {
    case 0:
      // The chunk's alignment goes first only on a strictly greater key.
      merge_lists(head, tail, *rhead, *rtail, rhead, rtail, key_first,
                  "MergeSort_MALists() : \\\"non chunk sorted\\\" list is corrupted");
      break;
    case 2:
    case 5:
      merge_lists(head, tail, *rhead, *rtail, rhead, rtail, chunk_then_key_first,
                  "MergeSort_MALists() : \\\"text chunk sorted\\\" list is corrupted");
      break;
    default:
      insert_block_by_first_chunk(head, tail, rhead, rtail);
      break;
  }
}
