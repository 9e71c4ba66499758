#include "search/extend.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "control/feature.h"
#include "control/messages.h"
#include "control/settings.h"
#include "input/letters.h"
#include "search/bridge_vector.h"
#include "search/chain_order.h"
#include "search/kernels.h"
#include "search/records.h"

namespace {

// The two sequences of a chain reading and the pass offset.
struct ChainContext {
  TupleList* cell;
  const uint8_t* s1;
  int64_t len1;
  const uint8_t* s2;
  int64_t len2;
  Feature* f;
  int64_t off;
  const struct FirstLink* first = nullptr;  // what was computed ahead for the first reading
};

inline int64_t end2(const Tuple* t) { return t->pos; }
inline int64_t begin2(const Tuple* t) { return t->pos - t->size; }
inline int64_t end1(const ChainContext& c, const Tuple* t) { return t->pos - t->diag + c.off; }
inline int64_t begin1(const ChainContext& c, const Tuple* t) { return end1(c, t) - t->size; }

int64_t tuple_score(const ChainContext& c, const Tuple* t) {
  return segment_score(c.s1, begin1(c, t), c.s2, begin2(t), t->size);
}

// Whether b starts at most rho letters after a ends, on both sequences.
bool within_rho(const ChainContext& c, const Tuple* a, const Tuple* b) {
  return begin1(c, b) - end1(c, a) <= gv_rho && begin2(b) - end2(a) <= gv_rho;
}

// The start of a chain's first reading, computed ahead with the chains read after it
// (prepare_first_bridges): the scores of its head and of the tuple after it, and the bridge
// between them, bounded by the latter's score. A bridge's score follows from its letters,
// gaps and bound alone (the letters stay put for the whole run), and a tuple's from its
// letters, so the reading takes them from here as long as the chain is as it was then.
// Only a cache: it changes no result, and each thread keeps its own.
struct FirstLink {
  const uint8_t* s1;
  const uint8_t* s2;
  int64_t off;
  int64_t head[3], second[3];  // pos, diag, size of the two tuples
  int64_t head_score, second_score;
  BridgeQuery query;
  int64_t bridge_score;
};

struct BridgeMemo {
  FirstLink links[kMaxLaneBridges];
  int count = 0;  // entries, in the order of the readings
  int next = 0;   // the entry the next reading may take
};
thread_local BridgeMemo bridge_memo;

void keep_coords(const Tuple* t, int64_t* coords) {
  coords[0] = t->pos;
  coords[1] = t->diag;
  coords[2] = t->size;
}

bool same_tuple(const Tuple* t, const int64_t* coords) {
  return t->pos == coords[0] && t->diag == coords[1] && t->size == coords[2];
}

// Score of the bridge from a (earlier) to b (later); V bounds the banded bridge.
int64_t link_score(const ChainContext& c, const Tuple* a, const Tuple* b, int64_t V) {
  const int64_t gap1 = begin1(c, b) - end1(c, a);
  const int64_t gap2 = begin2(b) - end2(a);
  if (gap1 < 0 || gap2 < 0)  // overlapping tuples: a penalty growing with the overlap
    return gp_gap_open + std::llabs(gap1 - gap2) * gp_gap_extend + 2 * std::min(gap1, gap2) * gv_max_abs_score;
  if (c.first != nullptr && c.first->query == BridgeQuery{c.s1, end1(c, a), gap1, c.s2, end2(a), gap2, V})
    return c.first->bridge_score;
  return bridge_banded(c.s1, end1(c, a), gap1, c.s2, end2(a), gap2, V, c.f);
}

// The start of the first reading of cell, when it keeps its head (a positive score) and
// bridges the gap after it. False when there is none.
bool first_link(const ChainContext& c, const TupleList* cell, FirstLink& link) {
  const Tuple* a = cell->tuples;
  if (a == nullptr || a->next == nullptr) return false;
  const Tuple* b = a->next;
  const int64_t gap1 = begin1(c, b) - end1(c, a);
  const int64_t gap2 = begin2(b) - end2(a);
  if (gap1 < 0 || gap2 < 0) return false;
  link.head_score = tuple_score(c, a);
  if (link.head_score < 1) return false;
  link.second_score = tuple_score(c, b);
  link.query = BridgeQuery{c.s1, end1(c, a), gap1, c.s2, end2(a), gap2, gp_xdrop + link.second_score};
  link.s1 = c.s1;
  link.s2 = c.s2;
  link.off = c.off;
  keep_coords(a, link.head);
  keep_coords(b, link.second);
  return true;
}

// The entry of the chain about to be read, if the batch holds its start: the same two
// tuples on the same sequences, which score the same.
const FirstLink* take_first_link(const ChainContext& c) {
  BridgeMemo& m = bridge_memo;
  if (m.next == m.count) return nullptr;
  const FirstLink& link = m.links[m.next];
  const Tuple* a = c.cell->tuples;
  if (a == nullptr || a->next == nullptr || link.s1 != c.s1 || link.s2 != c.s2 || link.off != c.off ||
      !same_tuple(a, link.head) || !same_tuple(a->next, link.second))
    return nullptr;
  ++m.next;
  return &link;
}

bool resolve_overlaps_in(const ChainContext& c, Tuple* a, Tuple* b) { return resolve_overlaps(a, b, c.off); }

// The negative-gap warning with the two tuples of the failed check.
void report_negative_gap(const Tuple* a, const Tuple* b) {
  warning("negative gap size in RESOLVE_OVERLAPS");
  display_tuple(a);
  display_tuple(b);
  message_flush();
}

// Unlinks t (preceded by pred, or the chain's first tuple when pred is nullptr) and frees it.
void drop_tuple(TupleList* cell, Tuple* pred, Tuple* t) {
  if (pred != nullptr)
    pred->next = t->next;
  else
    cell->tuples = t->next;
  free_tuple(t);
}

// Frees the tuples from first up to (not including) stop, linking pred to stop.
void drop_tuples_until(Tuple* pred, Tuple* first, Tuple* stop) {
  while (first != stop) {
    Tuple* next = first->next;
    free_tuple(first);
    first = next;
  }
  pred->next = stop;
}

// One reading of the chain from its head. Returns false when a negative gap removed a
// tuple and the reading must start again.
bool read_chain(const ChainContext& c) {
  TupleList* cell = c.cell;
  Feature* f = c.f;
  const int64_t X = gp_xdrop;

  // Head tuples without a positive score are dropped; the score of the head that stays
  // is the chain's first.
  int64_t head_score = c.first != nullptr ? c.first->head_score : 0;
  while (c.first == nullptr && cell->tuples != nullptr && (head_score = tuple_score(c, cell->tuples)) < 1)
    drop_tuple(cell, nullptr, cell->tuples);
  if (cell->tuples == nullptr) return true;
  if (cell->tuples->next == nullptr) {
    Tuple* only = cell->tuples;
    emit_alignment(cell, only, only, nullptr, head_score, c.s1, c.len1, c.s2, c.len2, f);
    return true;
  }

  Tuple* start = cell->tuples;
  Tuple* cur = start;
  Tuple* prev = nullptr;
  int64_t acc = head_score;
  int64_t acc_prev = 0;
  // Which tuple a failed order check removes, when the later tuple b is at least as long
  // as cur and a tuple precedes cur: cur; otherwise nxt.
  auto fail = [&](Tuple* nxt, const Tuple* a, const Tuple* b) {
    report_negative_gap(a, b);
    if (prev != nullptr && b->size >= cur->size)
      drop_tuple(cell, prev, cur);
    else
      drop_tuple(cell, cur, nxt);
    return false;
  };

  bool first_round = c.first != nullptr;
  while (cur->next != nullptr) {
    Tuple* nxt = cur->next;
    const int64_t thr = f->ungapped_threshold;
    // the first round of a reading computed ahead: nxt is the tuple after the head
    const int64_t s_n = first_round ? c.first->second_score : tuple_score(c, nxt);
    first_round = false;
    const int64_t L = link_score(c, cur, nxt, X + s_n);

    if (acc + L + s_n > std::max(acc, s_n)) {
      // Look-ahead: a later, stronger tuple within rho that links better directly.
      Tuple* replacement = nullptr;
      for (Tuple* t = nxt->next; t != nullptr && within_rho(c, cur, t); t = t->next) {
        const int64_t s_t = tuple_score(c, t);
        if (s_t <= s_n) continue;
        const int64_t D = link_score(c, cur, t, X + s_t);
        if (D + s_t > 0 && L + s_n + link_score(c, nxt, t, X + s_t) + s_t < D + s_t) {
          replacement = t;
          break;
        }
      }
      if (replacement != nullptr) {
        if (!resolve_overlaps_in(c, cur, replacement)) return fail(nxt, cur, replacement);
        drop_tuples_until(cur, nxt, replacement);
        continue;  // the replacement is now cur's successor; acc unchanged
      }
      if (!resolve_overlaps_in(c, cur, nxt)) return fail(nxt, cur, nxt);
      acc_prev = acc;
      prev = cur;
      cur = nxt;
      acc = acc + L + s_n;
      continue;
    }

    // Bypass cur: prev links to nxt directly.
    if (prev != nullptr && within_rho(c, prev, nxt)) {
      const int64_t E = acc_prev + link_score(c, prev, nxt, X + s_n) + s_n;
      if (E >= std::max(acc, s_n)) {
        if (!resolve_overlaps_in(c, prev, nxt)) {
          report_negative_gap(prev, nxt);
          drop_tuple(cell, prev, cur);
          return false;
        }
        drop_tuple(cell, prev, cur);
        cur = nxt;
        acc = E;
        continue;
      }
    }

    // Bypass nxt: cur links to the tuple after it (bounded with nxt's score).
    Tuple* n2 = nxt->next;
    if (n2 != nullptr && within_rho(c, cur, n2)) {
      const int64_t s_2 = tuple_score(c, n2);
      const int64_t E = acc + link_score(c, cur, n2, X + s_n) + s_2;
      if (E >= std::max(acc, s_2)) {
        if (!resolve_overlaps_in(c, cur, n2)) return fail(nxt, cur, n2);
        drop_tuple(cell, cur, nxt);
        acc_prev = acc;
        prev = cur;
        cur = n2;
        acc = E;
        continue;
      }
    }

    // Decide on the run so far.
    if (s_n < acc) {
      // nxt leaves the chain, alone as an alignment or freed.
      if (s_n > thr)
        emit_alignment(cell, nxt, nxt, cur, s_n, c.s1, c.len1, c.s2, c.len2, f);
      else
        drop_tuple(cell, cur, nxt);
      continue;
    }
    if (acc > thr)
      emit_alignment(cell, start, cur, nullptr, acc, c.s1, c.len1, c.s2, c.len2, f);
    else
      release_tuples(cell, nullptr, start, cur);
    start = cur = nxt;
    acc = s_n;
    prev = nullptr;
  }
  emit_alignment(cell, start, cur, nullptr, acc, c.s1, c.len1, c.s2, c.len2, f);
  return true;
}

}  // namespace

bool resolve_overlaps(Tuple* a, Tuple* b, int64_t off) {
  const int64_t a_end1 = a->pos - a->diag + off, a_begin1 = a_end1 - a->size;
  const int64_t b_end1 = b->pos - b->diag + off, b_begin1 = b_end1 - b->size;
  const int64_t a_begin2 = a->pos - a->size, b_begin2 = b->pos - b->size;
  if (b->pos < a_begin2 || b_end1 < a_begin1) return false;
  if (b_begin1 < a_end1 || b_begin2 < a->pos) {
    int64_t ov = std::max(a_end1 - b_begin1, a->pos - b_begin2);
    if (ov < gv_motif_span_min) ov = gv_motif_span_min;
    b->size = std::max<int64_t>(0, b->size - ov);  // its end stays
    a->size -= ov;                                 // its begin stays
    a->pos -= ov;
    if (a->size < 0) {
      a->pos = a_begin2;
      a->size = 0;
    }
  }
  return true;
}

namespace {

// Computes the first bridges of current and of the chains the flush extends after it, up
// to a batch: at the final flush (last nullptr) every chain with tuples; otherwise the
// chains that no longer grow before last, up to the fifth growing one (actives: the growing
// ones met so far). Returns the chains of the batch.
int prepare_flush_batch(const TupleList* current, const TupleList* last, int64_t from, int actives,
                        const uint8_t* s1, const uint8_t* s2, Feature* f) {
  const TupleList* batch[kMaxLaneBridges];
  int n = 0;
  batch[n++] = current;
  for (const TupleList* t = current->next; t != nullptr && n < kMaxLaneBridges; t = t->next) {
    if (last == nullptr) {
      if (t->tuples != nullptr) batch[n++] = t;
      continue;
    }
    if (t == last) break;
    if (!chain_active(t, from))
      batch[n++] = t;
    else if (++actives == 5)
      break;
  }
  prepare_first_bridges(batch, n, s1, s2, f);
  return n;
}

}  // namespace

void flush_chains(const uint8_t* s1, int64_t len1, const uint8_t* s2, int64_t len2, int final, Feature* f) {
  TupleList* previous = f->tuple_list;
  if (previous == nullptr) return;
  TupleList* current = previous->next;
  ChainWalk walk(f);
  if (final) {
    int batch = 0;  // chains left in the batch of first bridges
    while (current != nullptr) {
      walk.reach(current);
      prefetch_chains_after(current, s1, f->diag_offset);
      if (current->tuples != nullptr) {
        if (batch == 0) batch = prepare_flush_batch(current, nullptr, 0, 0, s1, s2, f);
        --batch;
        extend_chain(current, s1, len1, s2, len2, f);
      }
      remove_tuple_list_cell(current, previous, f->tuple_list_last);
    }
    walk.done();
    restart_order_if_empty(f);
    return;
  }
  if (current == nullptr) return;
  // The newest chain is never flushed here; at the fifth active chain the flush stops.
  TupleList* last = f->tuple_list_last;
  const int64_t from = f->scan_pos - gv_border_margin;
  int actives = 0;
  int batch = 0;
  while (current != nullptr && current != last) {
    walk.reach(current);
    if (chain_active(current, from)) {
      walk.keep(current);
      if (++actives == 5) break;
      previous = current;
      current = current->next;
      continue;
    }
    prefetch_chains_after(current, s1, f->diag_offset);
    if (batch == 0) batch = prepare_flush_batch(current, last, from, actives, s1, s2, f);
    --batch;
    extend_chain(current, s1, len1, s2, len2, f);
    remove_tuple_list_cell(current, previous, last);
  }
  walk.done();
}

void extend_chain(TupleList* cell, const uint8_t* s1, int64_t len1, const uint8_t* s2, int64_t len2, Feature* f) {
  ChainContext c{cell, s1, len1, s2, len2, f, f->diag_offset};
  c.first = take_first_link(c);
  while (!read_chain(c)) c.first = nullptr;  // read again: the chain has changed
}

void prepare_first_bridges(const TupleList* const* cells, int count, const uint8_t* s1, const uint8_t* s2,
                           Feature* f) {
  BridgeMemo& m = bridge_memo;
  m.count = m.next = 0;
  const ChainContext c{nullptr, s1, 0, s2, 0, f, f->diag_offset};
  count = std::min(count, kMaxLaneBridges);
  // the heads, then the tuples after them and the letters of the heads, then the letters
  // of the tuples after them, are asked for before they are read
  for (int i = 0; i < count; ++i)
    if (cells[i]->tuples != nullptr) prefetch_line(cells[i]->tuples);
  for (int i = 0; i < count; ++i) {
    const Tuple* t = cells[i]->tuples;
    if (t == nullptr) continue;
    if (t->next != nullptr) prefetch_line(t->next);
    prefetch_line(s1 + begin1(c, t));
    prefetch_line(s2 + begin2(t));
  }
  for (int i = 0; i < count; ++i) {
    const Tuple* t = cells[i]->tuples;
    if (t == nullptr || t->next == nullptr) continue;
    prefetch_line(s1 + begin1(c, t->next));
    prefetch_line(s2 + begin2(t->next));
  }
  FirstLink links[kMaxLaneBridges];
  BridgeQuery q[kMaxLaneBridges];
  int n = 0;
  for (int i = 0; i < count; ++i)
    if (first_link(c, cells[i], links[n])) {
      q[n] = links[n].query;
      ++n;
    }
  if (n < 2) return;  // one bridge gains nothing beside none
  int64_t score[kMaxLaneBridges];
  bool done[kMaxLaneBridges];
  bridge_banded_lanes(q, n, score, done);
  for (int i = 0; i < n; ++i)
    if (done[i]) {
      m.links[m.count] = links[i];
      m.links[m.count++].bridge_score = score[i];
    }
}

void emit_alignment(TupleList* cell, Tuple* first, Tuple* last, Tuple* before, int64_t acc, const uint8_t* s1,
                    int64_t len1, const uint8_t* s2, int64_t len2, Feature* f) {
  const int64_t off = f->diag_offset;
  const int64_t margin = gv_border_margin;
  const int64_t X = gp_xdrop;
  const int64_t b1 = first->pos - first->diag + off - first->size;
  const int64_t b2 = first->pos - first->size;
  const int64_t e1 = last->pos - last->diag + off;
  const int64_t e2 = last->pos;
  const int64_t r1 = std::max<int64_t>(0, len1 - e1);
  const int64_t r2 = std::max<int64_t>(0, len2 - e2);
  const int64_t left1 = std::min(margin, b1), left2 = std::min(margin, b2);
  const int64_t right1 = std::min(margin, r1), right2 = std::min(margin, r2);
  const bool near = b1 < margin || b2 < margin || r1 < margin || r2 < margin;

  int64_t begin1 = b1, begin2 = b2, end1 = e1, end2 = e2;
  int64_t left = 0, right = 0;
  if (near) {
    left_extend_banded(s1, begin1, left1, s2, begin2, left2, X, left, begin1, begin2, f);
    right_extend_banded(s1, end1, right1, s2, end2, right2, X, right, end1, end2, f);
  } else {  // the cheap estimate first
    left_extend_shift(s1, begin1, left1, s2, begin2, left2, X, left, begin1, begin2);
    right_extend_shift(s1, end1, right1, s2, end2, right2, X, right, end1, end2);
  }
  int64_t total = left + acc + right;
  check_O_limit(f, total);

  double entropy1 = 0.0, entropy2 = 0.0;
  bool accepted = total > f->ungapped_threshold;
  if (accepted) accepted = (entropy1 = trinucleotide_entropy(s1, begin1, end1 - begin1)) > gp_entropy;
  if (accepted) accepted = (entropy2 = trinucleotide_entropy(s2, begin2, end2 - begin2)) > gp_entropy;
  if (!accepted) {
    release_tuples(cell, before, first, last);
    return;
  }

  if (!near) {  // the banded extension redone from the run's ends
    begin1 = b1, begin2 = b2, end1 = e1, end2 = e2;
    left = right = 0;
    left_extend_banded(s1, begin1, left1, s2, begin2, left2, X, left, begin1, begin2, f);
    right_extend_banded(s1, end1, right1, s2, end2, right2, X, right, end1, end2, f);
    total = left + acc + right;
  }
  // Near a sequence end the stored score is the chain score alone.
  const int64_t stored = near ? acc : total;
  CreateMA(begin1, begin2, end1, end2, left, right, std::min(entropy1, entropy2), cell, before, first, last, stored,
           f);
}

void check_O_limit(Feature* f, int64_t score) {
  const int k = score > 0 ? std::bit_width(static_cast<uint64_t>(score)) : 0;  // at most 63
  const int64_t b = k >= 63 ? INT64_MAX : (int64_t{1} << k) - 1;
  const int64_t old = f->TUcount[k]++;
  if (old >= gp_ungapped_limit && f->ungapped_threshold < b) {
    message_write("\n");
    warning("-O limit reached => increasing score threshold");
    f->ungapped_threshold = b;
    f->min_score = std::max(f->min_score, b);
    message_printf("  the ungapped score threshold is now set to %ld, the minimal alignment score is %ld\n",
                 static_cast<long>(b), static_cast<long>(f->min_score));
  }
}

bool same_limit_behaviour(const int64_t* ran_from, const int64_t* true_from, const int64_t* local, int64_t threshold) {
  const int64_t L = gp_ungapped_limit;
  for (int k = 0; k < 64; ++k) {
    const int64_t n = local[k];
    if (n == 0) continue;
    const int64_t bound = k >= 63 ? INT64_MAX : (int64_t{1} << k) - 1;
    if (bound <= threshold) continue;
    const int64_t ran = std::min(std::max<int64_t>(0, L - ran_from[k]), n);
    const int64_t truth = std::min(std::max<int64_t>(0, L - true_from[k]), n);
    if (ran != truth) return false;
  }
  return true;
}

double trinucleotide_entropy(const uint8_t* seq, int64_t begin, int64_t n) {
  if (n < 3) return 0.0;
  int64_t counts[64] = {};
  for (int64_t i = begin; i + 2 < begin + n; ++i)
    counts[(letter_value[seq[i]] << 4) | (letter_value[seq[i + 1]] << 2) | letter_value[seq[i + 2]]]++;
  const double total = static_cast<double>(n - 2);
  double sum = 0.0;
  for (int c = 0; c < 64; ++c) {
    if (counts[c] == 0) continue;
    const double freq = static_cast<double>(counts[c]) / total;
    sum += -freq * std::log(freq);
  }
  return sum / std::log(2.0);
}
