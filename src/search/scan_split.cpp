#include "search/scan_split.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "control/feature.h"
#include "control/messages.h"
#include "control/settings.h"
#include "search/bridge_vector.h"
#include "search/extend.h"
#include "search/handover.h"
#include "search/records.h"
#include "search/scan.h"
#include "search/scan_core.h"
#include "search/search_scratch.h"

namespace {

// Second sequences from this length on are split, when the pass has helpers, in at most
// kMaxParts parts.
constexpr int64_t kSplitLength = int64_t{1} << 20;
constexpr int64_t kMaxParts = 3;
// Positions the later part scans before its own first one: many times rho, so that every
// chain growing at the split has been met again.
constexpr int64_t kWarmUp = 16384;

// The later part was called off.
struct PartStopped {};

// One flush of the later part: what its own chains gave.
struct LaterFlush {
  int64_t at = 0;        // the flush position
  int64_t progress = 0;  // the position its progress dots stand for
  bool final = false;
  bool own_chains = false;  // the later part had made chains of its own by then
  int64_t actives = 0;      // borrowed chains it found growing, at most 5
  MessageBuffer messages;   // what committing its extensions wrote
  MA* head = nullptr;       // their alignments, a run of the later part's list
  MA* tail = nullptr;
  int64_t tu_local[kScoreClasses] = {};
  int64_t nb_align_detected = 0;
};

// A recent slot of the later part at the split, and its tuple as it was then.
struct SlotAtSplit {
  RecentSlot slot;
  Tuple* tuple = nullptr;
  int64_t pos = 0, diag = 0, size = 0;
};

struct TupleAtSplit {
  Tuple* tuple;
  int64_t pos, size;
};

}  // namespace

struct LaterPart {
  ScanState st;  // the later part's scan (its own tables, the pass's index)
  Feature* f = nullptr;
  const ExtensionHelp* help = nullptr;
  std::unique_ptr<PendingExtensions> pending = std::make_unique<PendingExtensions>();
  ExtensionJob job;  // how a helper runs it
  int64_t split = 0, warm_from = 0;
  // where it stops: the sequence's end, or the next part's split (one past a flush), from
  // which the pass goes on with its state
  int64_t stop_at = 0;
  // a record part's records of the second file, one after the other (a part split at the
  // first one's first position): it starts from what every record starts from, cleared
  // slots and no chain; none for a later part of one sequence
  std::vector<PartRecord> records;
  const uint8_t* data2 = nullptr;  // the letters the records' starts count from
  int64_t total = 0;               // the positions it scans, warm-up aside
  bool groups = false;  // the pass's scan keeps slot-group bounds
  int64_t ungapped_threshold = 0, min_score = 0;  // the pass's at the start
  std::atomic<int64_t> reached{0};  // of total
  std::atomic<bool> stop{false};
  int failure = -1;  // the later part did not run to its end
  MessageBuffer messages;
  // its state at the split
  std::vector<SlotAtSplit> slots;
  std::vector<std::pair<TupleList*, Tuple*>> borrowed_ends;  // each borrowed chain, its last tuple
  std::vector<TupleAtSplit> borrowed_tuples;
  int64_t hits = 0, tests = 0, exts = 0, chains = 0;
  std::vector<LaterFlush> flushes;
  // a record part's share of the memory the run's record parts may hold, given back once
  // its scan is over (its results take little beside its tables)
  std::atomic<int64_t> reserved{0};
  std::atomic<int64_t>* held = nullptr;
};

namespace {

bool record_part(const LaterPart& g) { return !g.records.empty(); }

void give_back_reservation(std::atomic<int64_t>* held, int64_t bytes) {
  if (held != nullptr && bytes != 0) held->fetch_sub(bytes, std::memory_order_relaxed);
}
void give_back_reservation(LaterPart& g) { give_back_reservation(g.held, g.reserved.exchange(0)); }

// A later part that stopped at the next part's split: the pass takes over its tables.
bool stops_early(const LaterPart& g) { return !record_part(g) && g.stop_at < g.st.len2; }

// Commits the extensions handed over at the later part's last flush into that flush's
// record: all of them, or those already done (early).
void commit_into_last(LaterPart& g, bool early = false) {
  if (g.flushes.empty() || g.pending->jobs.empty()) return;
  LaterFlush& rec = g.flushes.back();
  Feature* f = g.f;
  MA* const before = f->MA_list_last;
  int64_t tu[kScoreClasses];
  std::copy(f->TUcount, f->TUcount + kScoreClasses, tu);
  const int64_t detected = f->nb_align_detected;
  add_elapsed(f, f->cpu_chain);
  {
    const MessageCapture capture(&rec.messages);
    if (early)
      commit_finished_extensions(*g.pending);
    else
      commit_extensions(*g.pending);
  }
  add_elapsed(f, f->cpu_align);
  if (f->MA_list_last != before) {
    if (rec.head == nullptr) rec.head = before != nullptr ? before->next : f->MA_list;
    rec.tail = f->MA_list_last;
  }
  for (int k = 0; k < kScoreClasses; ++k) rec.tu_local[k] += f->TUcount[k] - tu[k];
  rec.nb_align_detected += f->nb_align_detected - detected;
}

void later_flush(LaterPart& g, int64_t progress, int final) {
  Feature* f = g.f;
  if (g.stop.load(std::memory_order_relaxed) || (f->cancel != nullptr && f->cancel->load(std::memory_order_relaxed)))
    throw PartStopped{};
  // a -O raise of its own: it cannot be joined
  if (f->ungapped_threshold != g.ungapped_threshold || f->min_score != g.min_score) throw PartStopped{};
  commit_into_last(g);
  LaterFlush& rec = g.flushes.emplace_back();
  rec.at = f->scan_pos;
  rec.progress = progress;
  rec.final = final != 0;
  rec.own_chains = f->nb_chains_built > g.chains;
  add_elapsed(f, f->cpu_chain);
  hand_over_chains(g.st.s1, g.st.len1, g.st.s2, g.st.len2, final, f, *g.pending);
  add_elapsed(f, f->cpu_align);
  rec.actives = f->borrowed_actives;
}

void take_state_at_split(LaterPart& g) {
  Feature* f = g.f;
  std::vector<RecentSlot> recent;
  if (!record_part(g)) recent_slots(g.st, g.split - recent_horizon(), recent);
  g.slots.reserve(recent.size());
  for (const RecentSlot& r : recent) {
    SlotAtSplit s{r};
    if (r.tuple != 0) {
      s.tuple = tuple_of(r.tuple);
      s.pos = s.tuple->pos;
      s.diag = s.tuple->diag;
      s.size = s.tuple->size;
    }
    g.slots.push_back(s);
  }
  for (TupleList* c = f->tuple_list->next; c != nullptr; c = c->next) {
    Tuple* last = nullptr;
    for (Tuple* t = c->tuples; t != nullptr; t = t->next) {
      g.borrowed_tuples.push_back({t, t->pos, t->size});
      last = t;
    }
    g.borrowed_ends.push_back({c, last});
  }
  f->borrowed_last = f->tuple_list_last == f->tuple_list ? nullptr : f->tuple_list_last;
  g.hits = f->nb_single_hits;
  g.tests = f->nb_single_hit_tests;
  g.exts = f->nb_single_hit_exts;
  g.chains = f->nb_chains_built;
}

// Scans the positions from .. to - 1 of the current second sequence, with its final flush
// when to is its end; the progress positions are progress_base + p, and done + p - from the
// positions reached.
void scan_until(LaterPart& g, int64_t from, int64_t to, int64_t progress_base, int64_t done) {
  Feature* f = g.f;
  ScanState& st = g.st;
  for (int64_t p = from; p < to;) {
    const int64_t flush_at = flush_after(p);
    const int64_t end = std::min(flush_at + 1, to);
    for (int64_t q = p; q < end;) {
      const int64_t piece = std::min(end, q + kCommitPeriod);
      scan_positions(st, q, piece);
      q = piece;
      commit_into_last(g, true);
    }
    f->scan_pos = end - 1;
    if (end - 1 == flush_at) later_flush(g, progress_base + flush_at, 0);
    p = end;
    g.reached.store(done + p - from, std::memory_order_relaxed);
  }
  if (to == st.len2) later_flush(g, progress_base + st.len2, 1);
}

// A record part's records, as the pass would scan them.
void scan_records(LaterPart& g) {
  ScanState& st = g.st;
  int64_t done = 0;
  for (size_t r = 0; r < g.records.size(); ++r) {
    const PartRecord& rec = g.records[r];
    if (r > 0) reset_touched_diagonals(st);
    point_window_keys(st, rec.start);
    st.s2 = g.data2 + rec.start;
    st.len2 = rec.length;
    if (g.groups) select_group_bounds(st);
    g.f->chunk = rec.chunk;
    scan_until(g, 0, rec.length, rec.start - g.records.front().start, done);
    done += rec.length;
  }
}

void scan_later_part(LaterPart& g) {
  Feature* f = g.f;
  ScanState& st = g.st;
  const BridgeScores bridge_scores;  // this thread's copy of the scores
  f->clock_mark = processor_time();
  f->tuple_list = f->tuple_list_last = CreateTupleList("tl");
  allocate_diagonal_tables(st);
  if (!g.groups) st.group_max = nullptr;
  if (record_part(g)) {
    take_state_at_split(g);
    scan_records(g);
  } else {
    scan_positions(st, g.warm_from, g.split);
    take_state_at_split(g);
    scan_until(g, g.split, g.stop_at, 0, 0);
  }
  commit_into_last(g);
  add_elapsed(f, f->cpu_align);
}

// The later part on a helper thread.
void run_later_part(LaterPart& g) {
  try {
    g.failure = run_captured(&g.messages, [&g] { scan_later_part(g); });
  } catch (const PartStopped&) {
    g.failure = kExitFailure;
  } catch (const PassCancelled&) {
    g.failure = kExitFailure;
  }
  // the pass takes over the tables of a part that stopped before the end
  if (g.failure != -1 || !stops_early(g)) release_diagonal_tables(g.st);
  give_back_reservation(g);
}

// ---- the join ------------------------------------------------------------------------

// How the two parts' chains correspond, and what the earlier part's flushes do in the
// later part.
struct JoinPlan {
  std::unordered_map<TupleList*, TupleList*> to_later, to_earlier;
  struct Head {
    Tuple* earlier;
    Tuple* later;
    int64_t size_at_split;
  };
  std::vector<Head> heads;
  std::unordered_map<const Tuple*, const Tuple*> head_pairs;
  std::vector<TupleList*> cells;              // the earlier part's chains, in list order
  std::unordered_map<TupleList*, size_t> flush_of;  // the later flush that extends each
};

bool same_chain_pairing(JoinPlan& plan, TupleList* earlier, TupleList* later) {
  if (earlier == nullptr || later == nullptr) return false;
  const auto [a, new_a] = plan.to_later.emplace(earlier, later);
  const auto [b, new_b] = plan.to_earlier.emplace(later, earlier);
  return a->second == later && b->second == earlier;
}

// The recent slots agree, their tuples stand at the same places, and the chains of those
// tuples pair off one to one.
bool same_state_at_split(const ScanState& st, const LaterPart& g, JoinPlan& plan) {
  if (record_part(g)) return st.f->tuple_list->next == nullptr;
  std::vector<RecentSlot> mine;
  recent_slots(st, g.split - recent_horizon(), mine);
  if (mine.size() != g.slots.size()) return false;
  for (size_t i = 0; i < mine.size(); ++i) {
    const RecentSlot& a = mine[i];
    const SlotAtSplit& b = g.slots[i];
    if (a.slot != b.slot.slot || a.position != b.slot.position || (a.tuple == 0) != (b.slot.tuple == 0)) return false;
    if (a.tuple == 0) continue;
    Tuple* t = tuple_of(a.tuple);
    if (t->pos != b.pos || t->diag != b.diag || t->pos != a.position) return false;
    if (!same_chain_pairing(plan, t->chain, b.tuple->chain)) return false;
    const auto [head, added] = plan.head_pairs.emplace(t, b.tuple);
    if (!added && head->second != b.tuple) return false;
    if (added) plan.heads.push_back({t, b.tuple, b.size});
  }
  // Only the tuples of those slots may have grown after the split, and only the chains
  // paired off may have gained tuples.
  std::unordered_set<const Tuple*> heads;
  for (const JoinPlan::Head& h : plan.heads) heads.insert(h.later);
  for (const TupleAtSplit& t : g.borrowed_tuples)
    if ((t.tuple->pos != t.pos || t.tuple->size != t.size) && heads.count(t.tuple) == 0) return false;
  for (const auto& [cell, last] : g.borrowed_ends)
    if (last->next != nullptr && plan.to_earlier.count(cell) == 0) return false;
  return true;
}

int64_t effective_last_end(const JoinPlan& plan, TupleList* cell) {
  const auto it = plan.to_later.find(cell);
  return it == plan.to_later.end() ? cell->last_end : std::max(cell->last_end, it->second->last_end);
}

// Which of the later flushes extends each chain of the earlier part, as the one-thread
// flushes walk the list: the earlier part's chains first, the later part's own after them.
// The later part counted the growing chains ahead of its own from the chains it borrowed:
// the count must be the true one.
bool plan_flushes(const Feature* f, const LaterPart& g, JoinPlan& plan) {
  for (TupleList* c = f->tuple_list->next; c != nullptr; c = c->next) plan.cells.push_back(c);
  std::unordered_set<const TupleList*> listed(plan.cells.begin(), plan.cells.end());
  for (const auto& [cell, later] : plan.to_later)
    if (listed.count(cell) == 0) return false;
  std::vector<int64_t> last_end(plan.cells.size());
  for (size_t i = 0; i < plan.cells.size(); ++i) last_end[i] = effective_last_end(plan, plan.cells[i]);
  std::vector<bool> alive(plan.cells.size(), true);
  for (size_t m = 0; m < g.flushes.size(); ++m) {
    const LaterFlush& rec = g.flushes[m];
    size_t last_alive = plan.cells.size();
    for (size_t i = plan.cells.size(); i-- > 0;)
      if (alive[i]) {
        last_alive = i;
        break;
      }
    const int64_t from = rec.at - gv_border_margin;
    int64_t actives = 0;
    for (size_t i = 0; i < plan.cells.size(); ++i) {
      if (!alive[i]) continue;
      if (!rec.final) {
        if (!rec.own_chains && i == last_alive) break;
        if (last_end[i] >= from) {
          if (++actives == 5) break;
          continue;
        }
      }
      alive[i] = false;
      plan.flush_of[plan.cells[i]] = m;
    }
    if (!rec.final && rec.own_chains && actives != rec.actives) return false;
  }
  return true;
}

// No -O raise can happen from the split on: every class that could raise the threshold
// stays within the limit even if every tuple left to the earlier part's chains became a
// candidate. A class beyond the limit raises it only at a candidate of its own: with none
// to come, it cannot.
bool limit_untouched(const Feature* f, const LaterPart& g, const JoinPlan& plan) {
  if (f->ungapped_threshold != g.ungapped_threshold || f->min_score != g.min_score) return false;
  if (g.f->ungapped_threshold != g.ungapped_threshold || g.f->min_score != g.min_score) return false;
  int64_t tuples = 0;
  for (const TupleList* c : plan.cells)
    for (const Tuple* t = c->tuples; t != nullptr; t = t->next) ++tuples;
  for (const auto& [cell, last] : g.borrowed_ends)
    for (const Tuple* t = last->next; t != nullptr; t = t->next) ++tuples;
  for (int k = 0; k < kScoreClasses; ++k) {
    const int64_t bound = k >= 63 ? INT64_MAX : (int64_t{1} << k) - 1;
    if (bound <= f->ungapped_threshold) continue;
    int64_t later = 0;
    for (const LaterFlush& rec : g.flushes) later += rec.tu_local[k];
    if (tuples + later > 0 && f->TUcount[k] + tuples + later > gp_ungapped_limit) return false;
  }
  return true;
}

// The chains of the later part's own that it still held when it stopped (none when it ran
// to the end, where the final flush took them all), in list order.
void own_chains_left(const LaterPart& g, std::vector<TupleList*>& own) {
  const Feature* lf = g.f;
  const TupleList* last_borrowed = lf->borrowed_last != nullptr ? lf->borrowed_last : lf->tuple_list;
  for (TupleList* c = last_borrowed->next; c != nullptr; c = c->next) own.push_back(c);
}

// A slot of the later part's tables whose tuple is a borrowed one that grew after the
// split, and the earlier part's tuple that stands for it.
struct SlotOfHead {
  int64_t slot;
  TupleHandle earlier;
};

void slots_of_heads(const LaterPart& g, const JoinPlan& plan, std::vector<SlotOfHead>& out) {
  for (const JoinPlan::Head& h : plan.heads) {
    const int64_t k = h.later->diag % g.st.slots;  // every diagonal is at least 0
    if (tuple_of_slot(g.st, k) == h.later->handle) out.push_back({k, h.earlier->handle});
  }
}

// The later part's growth and tuples go to the earlier part's chains; its borrowed chains
// are freed, and its own chains still growing (own_chains_left) leave its list.
void graft(LaterPart& g, const JoinPlan& plan, size_t own) {
  Feature* lf = g.f;
  if (own > 0) {
    TupleList* last_borrowed = lf->borrowed_last != nullptr ? lf->borrowed_last : lf->tuple_list;
    last_borrowed->next = nullptr;
    lf->tuple_list_last = last_borrowed;
  }
  for (const JoinPlan::Head& h : plan.heads) {
    h.earlier->size += h.later->size - h.size_at_split;
    h.earlier->pos = h.later->pos;
  }
  for (const auto& [cell, last] : g.borrowed_ends) {
    const auto it = plan.to_earlier.find(cell);
    if (it == plan.to_earlier.end()) continue;
    TupleList* earlier = it->second;
    earlier->last_end = std::max(earlier->last_end, cell->last_end);
    if (last->next == nullptr) continue;
    Tuple* tail = earlier->tuples;
    while (tail->next != nullptr) tail = tail->next;
    tail->next = last->next;
    last->next = nullptr;
    for (Tuple* t = tail->next; t != nullptr; t = t->next) t->chain = earlier;
  }
  drop_chains(g.f);
  g.f->borrowed_last = nullptr;
}

// The flushes of the later part, in order: the dots, the earlier part's chains this flush
// extends, then the later part's own.
void commit_flushes(ScanState& st, LaterPart& g, const JoinPlan& plan, int64_t progress_base,
                    int64_t progress_total) {
  Feature* f = st.f;
  for (LaterFlush& rec : g.flushes)
    if (rec.tail != nullptr) rec.tail->next = nullptr;
  g.f->MA_list = g.f->MA_list_last = nullptr;
  for (size_t m = 0; m < g.flushes.size(); ++m) {
    LaterFlush& rec = g.flushes[m];
    f->scan_pos = rec.at;
    show_progress(progress_base + rec.progress, progress_total, f);
    for (TupleList *previous = f->tuple_list, *current = previous->next; current != nullptr;) {
      const auto flushed = plan.flush_of.find(current);  // a chain growing where the part stopped: none
      if (flushed == plan.flush_of.end() || flushed->second != m) {
        previous = current;
        current = current->next;
        continue;
      }
      if (current->tuples != nullptr) extend_chain(current, st.s1, st.len1, st.s2, st.len2, f);
      remove_tuple_list_cell(current, previous, f->tuple_list_last);
    }
    write_messages(rec.messages);
    append_alignments(f, rec.head, rec.tail);
    rec.head = rec.tail = nullptr;
    for (int k = 0; k < kScoreClasses; ++k) f->TUcount[k] += rec.tu_local[k];
    f->nb_align_detected += rec.nb_align_detected;
  }
}

void add_counters(Feature* f, const LaterPart& g) {
  const Feature* lf = g.f;
  f->nb_single_hits += lf->nb_single_hits - g.hits;
  f->nb_single_hit_tests += lf->nb_single_hit_tests - g.tests;
  f->nb_single_hit_exts += lf->nb_single_hit_exts - g.exts;
  f->nb_chains_built += lf->nb_chains_built - g.chains;
  f->cpu_chain += lf->cpu_chain;
  f->cpu_align += lf->cpu_align;
}

// The later part stopped at the next part's split: the pass goes on from there with its
// state. Its chains still growing come after the pass's own, as they were made after them,
// and its diagonal tables become the pass's, each slot of a borrowed tuple holding the
// pass's tuple instead.
void take_over_state(ScanState& st, LaterPart& g, const std::vector<TupleList*>& own,
                     const std::vector<SlotOfHead>& heads) {
  Feature* f = st.f;
  for (TupleList* cell : own) {
    cell->next = nullptr;
    f->tuple_list_last->next = cell;
    f->tuple_list_last = cell;
  }
  std::swap(search_scratch(f).diagonals, search_scratch(g.f).diagonals);
  st.last_tuple_pos_with_diag = g.st.last_tuple_pos_with_diag;
  st.narrow_positions = g.st.narrow_positions;
  st.short_positions = g.st.short_positions;
  st.short_top = g.st.short_top;
  st.last_tuple_ptr_with_diag = g.st.last_tuple_ptr_with_diag;
  // the compact table is a member of the tables the swap gave the pass
  st.slot_tuples = g.st.slot_tuples != nullptr ? &search_scratch(f).diagonals.recent_tuples : nullptr;
  st.slot_base = g.st.slot_base;
  st.group_max = g.st.group_max;
  st.group_table = g.st.group_table;
  st.groups_written = g.st.groups_written;
  st.group_scale = g.st.group_scale;
  g.st.last_tuple_pos_with_diag = nullptr;
  g.st.narrow_positions = nullptr;
  g.st.short_positions = nullptr;
  g.st.last_tuple_ptr_with_diag = nullptr;
  g.st.slot_tuples = nullptr;
  g.st.group_max = g.st.group_table = nullptr;
  for (const SlotOfHead& h : heads) replace_tuple_of_slot(st, h.slot, h.earlier);
}

}  // namespace

void LaterPartRelease::operator()(LaterPart* g) const {
  g->stop.store(true);
  if (g->help != nullptr) g->help->withdraw(&g->job);
  give_back_reservation(*g);  // a part that never ran
  Feature* lf = g->f;
  if (lf != nullptr) {
    g->pending.reset();  // withdraws its jobs
    free_MA_list(lf->MA_list);
    lf->MA_list = lf->MA_list_last = nullptr;
    drop_chains(lf);
    if (lf->tuple_list != nullptr) free_tuple_list_cell(lf->tuple_list);
    free_feature(lf);
  }
  delete g;
}

bool may_split(const ScanState& st, int64_t longest) {
  return longest >= kSplitLength && fast_scan(st) && gp_hit_criterion != 1 && st.f->extension_help != nullptr;
}

std::vector<int64_t> split_points(const ScanState& st) {
  if (!may_split(st, st.len2)) return {};
  // The extensions take about twice the scans' processor time: each further scan of a pass
  // pays when, besides the scans, two threads per pass are left to extend (measured on a
  // pair of bacterial genomes: two parts gave 0.72 of the time at 8 threads for two
  // passes, 0.97 at 6). Each part is half a split length at least.
  const ExtensionHelp* help = st.f->extension_help;
  const int64_t by_threads = help->threads / std::max<int64_t>(1, help->passes_running()) - 2;
  int64_t parts = std::min({kMaxParts, by_threads, 2 * st.len2 / kSplitLength});
  // Every part holds diagonal tables of 4 bytes a letter of the first sequence, its slots'
  // tuples kept compact (may_split): two complete genomes of 2.9 Mb in three parts a strand
  // took 264 MB at 15 threads, against 134 MB on one, in 0.83 of the time of two parts
  // (with a handle a slot, three parts took 310-330 MB).
  if (parts < 2) return {};
  // Every later part scans a warm-up besides its own positions: the parts even out.
  const int64_t share = (st.len2 + (parts - 1) * kWarmUp) / parts;
  std::vector<int64_t> splits;
  for (int64_t k = 1; k < parts; ++k) {
    const int64_t at = k * share - (k - 1) * kWarmUp;
    splits.push_back((at / kFlushPeriod) * kFlushPeriod + 1);
  }
  return splits;
}

namespace {

// A later part from split on, or with records (split 0), a record part.
LaterPartHandle start_part(const ScanState& st, int64_t split, int64_t stop, const uint8_t* data2,
                           std::vector<PartRecord> records, int64_t reserved = 0) {
  LaterPartHandle g(new (std::nothrow) LaterPart());
  if (g == nullptr) return nullptr;
  const Feature* f = st.f;
  MessageBuffer unused;  // a lack of memory here only means scanning on one thread
  if (run_captured(&unused, [&g] { g->f = InitFeature(); }) != -1) return nullptr;
  release_key_lists(g->f);
  Feature* lf = g->f;
  prepare_feature_for_pass(lf, f->first_seq, f->first_len, f->reverse, f->first_chunk, f->ungapped_threshold,
                           f->min_score);
  std::copy(f->TUcount, f->TUcount + kScoreClasses, lf->TUcount);
  lf->diag_offset = f->diag_offset;
  lf->chunk = records.empty() ? f->chunk : records.front().chunk;
  lf->pass_ordinal = f->pass_ordinal;
  lf->keep_tables = false;
  lf->cancel = f->cancel;
  lf->extension_help = f->extension_help;
  g->help = f->extension_help;
  g->ungapped_threshold = f->ungapped_threshold;
  g->min_score = f->min_score;
  g->split = split;
  g->records = std::move(records);
  g->warm_from = record_part(*g) ? 0 : std::max<int64_t>(0, split - kWarmUp);
  g->stop_at = stop;
  g->total = stop - split;
  for (const PartRecord& r : g->records) g->total += r.length;  // split and stop 0
  g->data2 = data2;
  g->st = st;
  g->st.f = lf;
  // Its slots' tuples compact, like a split scan's: a handle a slot would be as large as
  // its positions, and every part holds its own tables.
  if (record_part(*g)) g->st.compact_slots = true;
  g->st.pending = g->pending.get();
  g->st.last_tuple_pos_with_diag = nullptr;
  g->st.narrow_positions = nullptr;
  g->st.short_positions = nullptr;
  g->st.last_tuple_ptr_with_diag = nullptr;
  g->st.slot_tuples = nullptr;
  g->st.last_chunk_diag_used = nullptr;
  g->st.group_max = g->st.group_table = nullptr;
  g->groups = record_part(*g) ? st.group_table != nullptr : st.group_max != nullptr;
  LaterPart* part = g.get();
  g->job.task = [part] { run_later_part(*part); };
  g->job.long_task = true;
  g->held = g->help->record_part_bytes;  // the part's from now on, the caller's before
  g->reserved.store(reserved);
  g->help->submit(&g->job);
  return g;
}

// A record part repays its own diagonal tables (as many slots as the first sequence has
// letters, about) when its records hold at least this many letters and an eighth of the
// slots.
constexpr int64_t kRecordPartLength = 65536;

// What a record part's scan takes while it runs: its positions (an entry a diagonal slot,
// of the pass's size), and some 4 MB for the tuples and chains of a flush period and the
// slots' tuples read lately (measured: 4.4 MB beside the positions on a 2.9-Mb first
// sequence against a draft genome, 3.5 MB on a 714-kb one).
int64_t record_part_bytes(const ScanState& st) { return slot_entry_bytes(st) * st.slots + (int64_t{4} << 20); }

// The record parts running at once may hold together about what the one-thread run takes
// for its inputs and one pass's scan: the second file's letters and cached keys (4 bytes a
// seed), the first sequence and its reverse complement, and the pass's diagonal tables
// and index (about 12 bytes a slot beside the positions). The run then keeps within about
// twice the memory of one thread, at some of the speed the idle threads could give it.
int64_t record_parts_budget(const ScanState& st, int64_t size2) {
  return size2 * (1 + 4 * gp_nb_motifs) + 2 * st.len1 + (12 + slot_entry_bytes(st)) * st.slots;
}

}  // namespace

LaterPartHandle start_later_part(const ScanState& st, int64_t split, int64_t stop) {
  return start_part(st, split, stop, nullptr, {});
}

int64_t record_part_length(const ScanState& st) {
  if (!fast_scan(st) || gp_hit_criterion == 1) return 0;
  return std::max(kRecordPartLength, st.slots / 8);
}

int64_t reserve_record_part(const ScanState& st, int64_t size2) {
  const int64_t bytes = record_part_bytes(st);
  std::atomic<int64_t>* held = st.f->extension_help->record_part_bytes;
  if (held == nullptr) return bytes;
  const int64_t budget = record_parts_budget(st, size2);
  int64_t now = held->load(std::memory_order_relaxed);
  do {
    if (now > 0 && now + bytes > budget) return 0;  // one part may always run
  } while (!held->compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
  return bytes;
}

LaterPartHandle start_record_part(const ScanState& st, const uint8_t* data2, std::vector<PartRecord> records,
                                  int64_t reserved) {
  LaterPartHandle part = records.empty() ? nullptr : start_part(st, 0, 0, data2, std::move(records), reserved);
  if (part == nullptr) give_back_reservation(st.f->extension_help->record_part_bytes, reserved);
  return part;
}

int64_t records_joined(const LaterPart& part) {
  return record_part(part) ? static_cast<int64_t>(part.records.size()) : 1;
}

bool join_later_part(ScanState& st, LaterPart& g, int64_t progress_base, int64_t progress_total) {
  Feature* f = st.f;
  if (g.help->claim(&g.job)) return false;  // no helper was free: scanning on is faster
  // After a -O raise the later part ran from the wrong thresholds: its release calls it off.
  if (f->ungapped_threshold != g.ungapped_threshold || f->min_score != g.min_score) return false;
  // A later part that started late would keep this thread waiting longer than scanning on.
  const int64_t left = g.total - g.reached.load(std::memory_order_relaxed);
  if (4 * left > 3 * g.total) g.stop.store(true);
  add_elapsed(f, f->cpu_chain);
  // the jobs run meanwhile count for their own passes
  f->clock_mark += g.help->await(&g.job);
  if (g.failure != -1) return false;
  JoinPlan plan;
  std::vector<TupleList*> own;
  std::vector<SlotOfHead> heads;
  const bool stopped_early = stops_early(g);
  try {
    if (!same_state_at_split(st, g, plan) || !plan_flushes(f, g, plan) || !limit_untouched(f, g, plan)) return false;
    if (stopped_early) {
      own_chains_left(g, own);
      slots_of_heads(g, plan, heads);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  graft(g, plan, own.size());
  add_elapsed(f, f->cpu_chain);
  commit_flushes(st, g, plan, progress_base, progress_total);
  add_elapsed(f, f->cpu_align);
  add_counters(f, g);
  if (stopped_early) take_over_state(st, g, own, heads);
  f->scan_pos = (record_part(g) ? g.records.back().length : g.stop_at) - 1;
  return true;
}
