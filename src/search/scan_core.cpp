#include "search/scan_core.h"

#include <algorithm>
#include <new>

#include "control/feature.h"
#include "control/messages.h"
#include "search/records.h"
#include "seeds/key_index.h"

namespace {

// Writes the position of a slot; Assemble remembers the slot for the next chunk's reset.
inline void write_slot_position(ScanState& st, int64_t slot, int64_t position) {
  st.last_tuple_pos_with_diag[slot] = position;
  if (st.last_chunk_diag_used != nullptr && st.nb_diag_used < kTouchedSlotCapacity)
    st.last_chunk_diag_used[st.nb_diag_used++] = slot;
}

// Clamps a shifted diagonal into the range the variant can reach at window start p,
// window end e.
inline int64_t clamp_diagonal(const ScanState& st, int64_t d, int64_t p, int64_t e) {
  if (st.variant == ScanVariant::kSelf) {
    d = std::min(d, p);
    return d <= 0 ? 0 : d;
  }
  if (d < e) return e;
  if (d > p + st.len1) return p + st.len1;
  return d;
}

// Appends a new chain cell holding t after the feature's last chain.
void append_chain(Feature* f, Tuple* t) {
  TupleList* _tl_tmp = CreateTupleList("_tl_tmp");
  _tl_tmp->tuples = t;
  f->tuple_list_last->next = _tl_tmp;
  f->tuple_list_last = _tl_tmp;
  f->nb_chains_built++;
}

// The one-hit ungapped test from the hit (i on the first sequence, e on the second):
// best rightward score from (i, e) plus best leftward score from (i - 1, e - 1). Returns
// the sum and the segment's bounds on the second sequence.
int64_t one_hit_score(const ScanState& st, int64_t i, int64_t e, int64_t& right_end, int64_t& left_begin) {
  int64_t* const* matrix = gv_score_matrix;
  const int64_t X = gp_xdrop;
  int64_t best_right = 0, sum = 0;
  right_end = e;
  for (int64_t a = i, b = e; a < st.len1 && b < st.len2; ++a, ++b) {
    sum += matrix[st.s1[a]][st.s2[b]];
    if (sum > best_right) {  // strict improvement only
      best_right = sum;
      right_end = b + 1;
    } else if (sum < -(X + best_right)) {  // below -(X + best), not below best - X
      break;
    }
  }
  int64_t best_left = 0;
  sum = 0;
  left_begin = e;
  for (int64_t a = i - 1, b = e - 1; a >= 0 && b >= 0; --a, --b) {
    sum += matrix[st.s1[a]][st.s2[b]];
    if (sum > best_left) {
      best_left = sum;
      left_begin = b;
    } else if (sum < -(X + best_left)) {
      break;
    }
  }
  return best_left + best_right;
}

}  // namespace

void allocate_diagonal_tables(ScanState& st) {
  const size_t slots = static_cast<size_t>(st.mask + 1);
  int64_t* last_tuple_pos_with_diag = new (std::nothrow) int64_t[slots];
  KIVO_CHECK_ALLOC(last_tuple_pos_with_diag, "errmessage()");
  Tuple** last_tuple_ptr_with_diag = new (std::nothrow) Tuple*[slots];
  KIVO_CHECK_ALLOC(last_tuple_ptr_with_diag, "errmessage()");
  std::fill(last_tuple_pos_with_diag, last_tuple_pos_with_diag + slots, -1);
  std::fill(last_tuple_ptr_with_diag, last_tuple_ptr_with_diag + slots, nullptr);
  st.last_tuple_pos_with_diag = last_tuple_pos_with_diag;
  st.last_tuple_ptr_with_diag = last_tuple_ptr_with_diag;
  if (st.variant == ScanVariant::kAssemble) {
    int64_t* last_chunk_diag_used = new (std::nothrow) int64_t[kTouchedSlotCapacity];
    KIVO_CHECK_ALLOC(last_chunk_diag_used, "\"Assemble\"()");
    st.last_chunk_diag_used = last_chunk_diag_used;
    st.nb_diag_used = 0;
  }
}

void release_diagonal_tables(ScanState& st) {
  delete[] st.last_tuple_pos_with_diag;
  delete[] st.last_tuple_ptr_with_diag;
  delete[] st.last_chunk_diag_used;
  st.last_tuple_pos_with_diag = nullptr;
  st.last_tuple_ptr_with_diag = nullptr;
  st.last_chunk_diag_used = nullptr;
  st.nb_diag_used = 0;
}

void reset_touched_diagonals(ScanState& st) {
  if (st.nb_diag_used >= kTouchedSlotCapacity) {
    const size_t slots = static_cast<size_t>(st.mask + 1);
    std::fill(st.last_tuple_pos_with_diag, st.last_tuple_pos_with_diag + slots, -1);
    std::fill(st.last_tuple_ptr_with_diag, st.last_tuple_ptr_with_diag + slots, nullptr);
  } else {
    // Many slots: clear them in increasing order so that the sweep walks memory forward.
    if (st.nb_diag_used >= 256) std::sort(st.last_chunk_diag_used, st.last_chunk_diag_used + st.nb_diag_used);
    for (int64_t u = 0; u < st.nb_diag_used; ++u) {
      st.last_tuple_pos_with_diag[st.last_chunk_diag_used[u]] = -1;
      st.last_tuple_ptr_with_diag[st.last_chunk_diag_used[u]] = nullptr;
    }
  }
  st.nb_diag_used = 0;
}

void scan_position(ScanState& st, int64_t p) {
  Feature* f = st.f;
  for (int64_t s = 0; s < gp_nb_motifs; ++s) {
    const int64_t w = gv_motif_span[s];
    if (p > st.len2 - w) continue;
    const int64_t key = seed_key_coded(seed_code(s), st.s2, p);
    if (key == kNoKey) continue;
    const int64_t e = p + w;
    const int64_t* first = f->keycode_first[s].data();
    const int64_t o = first[key];
    const int64_t o_next = first[key + 1];
    if (o < 0 || o == o_next) continue;
    // The range ends at the block's -1, or at the next key's offset when that lies above o.
    const int64_t stop = o_next > o ? o_next : INT64_MAX;
    const int64_t* occ = st.occurrences[s];
    for (int64_t idx = o; idx < stop; ++idx) {
      const int64_t i = occ[idx];
      if (i < 0) break;
      if (st.variant == ScanVariant::kSelf && !(i < e - gp_tandem_distance)) break;
      if (st.variant == ScanVariant::kReverse && !(i < st.len1 - e)) break;
      process_hit(st, i, e, p, w);
      f->nb_single_hits++;
    }
  }
}

void process_hit(ScanState& st, int64_t i, int64_t e, int64_t p, int64_t w) {
  Feature* f = st.f;
  const int64_t mask = st.mask;
  const int64_t rho = gv_rho;
  int64_t* const pos = st.last_tuple_pos_with_diag;
  Tuple** const ptr = st.last_tuple_ptr_with_diag;
  const int64_t d = e - i + f->diag_offset;
  const int64_t k = d & mask;

  // Neighbour search: d itself, then d - 1, d + 1, d - 2, ... within delta.
  const int64_t probes = 2 * gv_delta + 1;
  bool neighbour = false;
  int64_t found = 0;
  for (int64_t j = 0; j < probes; ++j) {
    const int64_t dj = j == 0 ? d : clamp_diagonal(st, d + gv_delta_shift[static_cast<size_t>(j)], p, e);
    const int64_t q = pos[dj & mask];
    // The last hit on dj ended at most rho before this one on both sequences.
    if (q >= 0 && q >= e - rho && q - dj >= (e - d) - rho) {
      found = dj;
      neighbour = true;
      break;
    }
  }

  if (neighbour) {
    const int64_t kf = found & mask;
    if (ptr[kf] == nullptr) {
      // The pending hit on the neighbour becomes the first tuple of a new chain.
      Tuple* t = CreateTuple(pos[kf], found, gv_motif_span_min);
      append_chain(f, t);
      ptr[kf] = t;
    }
    Tuple* last = nullptr;
    for (Tuple* t = ptr[kf]; t != nullptr; t = t->next) {
      last = t;
      if (t->diag == d && e - t->pos <= w + 1) {
        const int64_t grow = e - t->pos;
        if (grow >= 0) {  // a hit inside the tuple changes nothing
          t->size += grow;
          t->pos = e;
          write_slot_position(st, k, e);
        }
        return;
      }
    }
    Tuple* t = CreateTuple(e, d, w);
    last->next = t;
    ptr[k] = t;
    write_slot_position(st, k, e);
    return;
  }

  const int64_t q = pos[k];
  const int64_t recent_from = (st.variant == ScanVariant::kAssemble ? e : p) - rho;
  if (gp_hit_criterion != 1 || (q >= 0 && q >= recent_from)) {
    write_slot_position(st, k, e);  // pending hit
    ptr[k] = nullptr;
    return;
  }

  f->nb_single_hit_tests++;
  int64_t right_end = 0, left_begin = 0;
  if (one_hit_score(st, i, e, right_end, left_begin) > f->ungapped_threshold) {
    f->nb_single_hit_exts++;
    Tuple* t = CreateTuple(right_end, d, right_end - left_begin);
    ptr[k] = t;
    write_slot_position(st, k, right_end);
    append_chain(f, t);
    return;
  }
  write_slot_position(st, k, e);
  ptr[k] = nullptr;
}
