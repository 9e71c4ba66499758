#include "search/handover.h"

#include <algorithm>

#include "control/feature.h"
#include "control/settings.h"
#include "search/bridge_vector.h"
#include "search/chain_order.h"
#include "search/extend.h"
#include "search/records.h"

namespace {

// Chains a job extends: enough work to pay for handing it over, few enough that a flush
// gives every thread some (a few jobs each).
size_t chains_per_job(size_t chains, int64_t threads) {
  constexpr size_t kFewest = 16, kMost = 256;
  return std::clamp(chains / (2 * static_cast<size_t>(std::max<int64_t>(1, threads))), kFewest, kMost);
}

// A copy of a chain, which the extension may cut up while the original stays for a
// second run, in scratch tuples of this thread (handle 0: no record of the pool, which a
// record freed on the pass's thread would be, its cache line far from this core); the
// alignments made of it take records of their own. The original's records are noted in
// read, for its release.
void copy_chain(const TupleList* cell, std::vector<TupleHandle>& read, std::vector<Tuple>& scratch, TupleList& copy) {
  size_t n = 0;
  for (const Tuple* t = cell->tuples; t != nullptr; t = t->next) ++n;
  if (scratch.size() < n) scratch.resize(n);  // the chain's tuples stay where they are while it is extended
  copy = TupleList{nullptr, nullptr};
  copy.last_end = cell->last_end;
  Tuple** tail = &copy.tuples;
  size_t k = 0;
  for (const Tuple* t = cell->tuples; t != nullptr; t = t->next) {
    read.push_back(t->handle);
    Tuple* c = &scratch[k++];
    *c = Tuple{.next = nullptr, .handle = 0, .pos = t->pos, .diag = t->diag, .size = t->size, .chain = nullptr};
    *tail = c;
    tail = &c->next;
  }
}

// The chain i + k of the job, or nullptr past its end.
const TupleList* chain_after(const ExtensionJob& job, size_t i, size_t k) {
  return i + k < job.cells.size() ? job.cells[i + k] : nullptr;
}

void prefetch_following(const ExtensionJob& job, size_t i) {
  prefetch_chains_ahead(chain_after(job, i, 1), chain_after(job, i, 2), chain_after(job, i, 3), job.s1, job.diag_offset);
}

// At the first chain of each batch: the first bridges of the batch's chains.
void prepare_batch(const ExtensionJob& job, size_t i, Feature* f) {
  if (i % kMaxLaneBridges != 0) return;
  const int n = static_cast<int>(std::min<size_t>(kMaxLaneBridges, job.cells.size() - i));
  prepare_first_bridges(job.cells.data() + i, n, job.s1, job.s2, f);
}

void discard_alignments(ExtensionJob& job) {
  free_MA_list(job.head);
  job.head = job.tail = nullptr;
}

void extend_copies(ExtensionJob& job, Feature* g) {
  thread_local std::vector<Tuple> scratch;
  for (size_t i = 0; i < job.cells.size(); ++i) {
    const TupleList* cell = job.cells[i];
    prefetch_following(job, i);
    TupleList copy;
    copy_chain(cell, job.tuples_read, scratch, copy);
    prepare_batch(job, i, g);
    extend_chain(&copy, job.s1, job.len1, job.s2, job.len2, g);
    // what is left of the copy is scratch
  }
}

// The chains the flush would extend, in its order, taken out of f's list: every chain at
// the final flush; otherwise the chains that no longer grow, up to the fifth growing one,
// the newest never. Borrowed chains are only counted.
void detach_chains(Feature* f, int final, std::vector<TupleList*>& out) {
  TupleList* previous = f->tuple_list;
  if (previous == nullptr) return;
  TupleList* last = f->tuple_list_last;
  const int64_t from = f->scan_pos - gv_border_margin;
  int actives = 0;
  bool borrowed = f->borrowed_last != nullptr;
  f->borrowed_actives = 0;
  ChainWalk walk(f);
  for (TupleList* current = previous->next; current != nullptr;) {
    walk.reach(current);
    if (borrowed) {
      walk.keep(current);
      borrowed = current != f->borrowed_last;
      if (!final && chain_active(current, from)) f->borrowed_actives = ++actives;
      if (actives == 5) break;
      previous = current;
      current = current->next;
      continue;
    }
    if (!final) {
      const bool active = chain_active(current, from);
      if (current == last || active) walk.keep(current);
      if (current == last) break;
      if (active) {
        if (++actives == 5) break;
        previous = current;
        current = current->next;
        continue;
      }
    }
    previous->next = current->next;
    if (current == f->tuple_list_last) f->tuple_list_last = previous;
    if (current->tuples != nullptr)
      out.push_back(current);
    else
      free_tuple_list_cell(current);
    current = previous->next;
  }
  walk.done();
  restart_order_if_empty(f);
}

// The job started from the state the jobs before it left.
bool started_right(const ExtensionJob& job, const Feature* f) {
  return job.ungapped_threshold == f->ungapped_threshold && job.min_score == f->min_score &&
         same_limit_behaviour(job.tu_start, f->TUcount, job.tu_local, job.ungapped_threshold);
}

void start_from(ExtensionJob& job, const Feature* f) {
  job.ungapped_threshold = f->ungapped_threshold;
  job.min_score = f->min_score;
  std::copy(f->TUcount, f->TUcount + kScoreClasses, job.tu_start);
}

// The job's chains extended by the pass itself, in order, from its true state: what the
// flush of the one-thread run does (the alignments keep the second-file chunk of the flush).
void extend_in_place(ExtensionJob& job, Feature* f) {
  discard_alignments(job);
  job.read_whole = false;  // the chains are cut up as they are extended
  job.tuples_read.clear();
  const int64_t chunk = f->chunk;
  f->chunk = job.chunk;
  for (size_t i = 0; i < job.cells.size(); ++i) {
    TupleList* cell = job.cells[i];
    prefetch_following(job, i);
    prepare_batch(job, i, f);
    extend_chain(cell, job.s1, job.len1, job.s2, job.len2, f);
    free_tuple_list_cell(cell);
  }
  job.cells.clear();
  f->chunk = chunk;
}

// Adds a committed job's alignments, counters and state to the pass.
void apply(ExtensionJob& job, Feature* f) {
  append_alignments(f, job.head, job.tail);
  job.head = job.tail = nullptr;
  f->nb_align_detected += job.nb_align_detected;
  for (int k = 0; k < kScoreClasses; ++k) f->TUcount[k] += job.tu_local[k];
  f->ungapped_threshold = job.end_threshold;
  f->min_score = job.end_min_score;
  if (job.ran_elsewhere) f->cpu_align += job.cpu;
  if (job.read_whole) {
    free_read_cells(job.cells, job.tuples_read);
  } else {
    for (TupleList* cell : job.cells) free_tuple_list_cell(cell);
  }
  job.cells.clear();
  job.tuples_read.clear();
}

struct FreeFeature {
  void operator()(Feature* f) const { free_feature(f); }
};

}  // namespace

Feature* job_state() {
  thread_local std::unique_ptr<Feature, FreeFeature> state;
  if (state == nullptr) {
    state.reset(InitFeature());
    release_key_lists(state.get());
  }
  return state.get();
}

void run_extension_job(ExtensionJob& job) {
  if (job.task) {
    job.task();
    return;
  }
  job.messages = MessageBuffer{};
  job.failure = -1;
  job.read_whole = false;
  job.tuples_read.clear();
  discard_alignments(job);
  const uint64_t t0 = processor_time();
  job.failure = run_captured(&job.messages, [&job] {
    Feature* g = job_state();
    g->ungapped_threshold = job.ungapped_threshold;
    g->min_score = job.min_score;
    std::copy(job.tu_start, job.tu_start + kScoreClasses, g->TUcount);
    g->MA_list = g->MA_list_last = nullptr;
    g->diag_offset = job.diag_offset;
    g->chunk = job.chunk;
    g->reverse = job.reverse;
    g->first_chunk = job.first_chunk;
    g->nb_align_detected = 0;
    {
      const BridgeScores bridge_scores;  // this thread's copy of the scores
      extend_copies(job, g);
    }
    job.read_whole = true;
    job.head = g->MA_list;
    job.tail = g->MA_list_last;
    g->MA_list = g->MA_list_last = nullptr;
    for (int k = 0; k < kScoreClasses; ++k) job.tu_local[k] = g->TUcount[k] - job.tu_start[k];
    job.end_threshold = g->ungapped_threshold;
    job.end_min_score = g->min_score;
    job.nb_align_detected = g->nb_align_detected;
  });
  job.cpu = processor_time() - t0;
}

PendingExtensions::~PendingExtensions() {
  for (std::unique_ptr<ExtensionJob>& job : jobs) {
    if (f != nullptr && f->extension_help != nullptr) f->extension_help->withdraw(job.get());
    for (TupleList* cell : job->cells) free_tuple_list_cell(cell);
    discard_alignments(*job);
  }
}

void hand_over_chains(const uint8_t* s1, int64_t len1, const uint8_t* s2, int64_t len2, int final, Feature* f,
                      PendingExtensions& pending) {
  std::vector<TupleList*> cells;
  detach_chains(f, final, cells);
  pending.f = f;
  const size_t per_job = chains_per_job(cells.size(), f->extension_help->threads);
  for (size_t at = 0; at < cells.size(); at += per_job) {
    auto job = std::make_unique<ExtensionJob>();
    const size_t end = std::min(cells.size(), at + per_job);
    job->cells.assign(cells.begin() + static_cast<std::ptrdiff_t>(at), cells.begin() + static_cast<std::ptrdiff_t>(end));
    job->s1 = s1;
    job->s2 = s2;
    job->len1 = len1;
    job->len2 = len2;
    job->chunk = f->chunk;
    job->diag_offset = f->diag_offset;
    job->reverse = f->reverse;
    job->first_chunk = f->first_chunk;
    start_from(*job, f);
    pending.jobs.push_back(std::move(job));
    f->extension_help->submit(pending.jobs.back().get());
  }
}

namespace {

void commit_job(ExtensionJob& job, Feature* f) {
  if (f->extension_help->claim(&job)) {
    extend_in_place(job, f);
    return;
  }
  f->extension_help->settle(&job);
  if (!started_right(job, f)) {
    extend_in_place(job, f);
    return;
  }
  write_messages(job.messages);
  if (job.failure != -1) throw RunFailure{job.failure};
  apply(job, f);
}

}  // namespace

void commit_extensions(PendingExtensions& pending) {
  for (std::unique_ptr<ExtensionJob>& job : pending.jobs) commit_job(*job, pending.f);
  pending.jobs.clear();
}

bool commit_finished_extensions(PendingExtensions& pending) {
  Feature* f = pending.f;
  size_t done = 0;
  while (done < pending.jobs.size() && f->extension_help->finished(pending.jobs[done].get())) {
    commit_job(*pending.jobs[done], f);
    ++done;
  }
  pending.jobs.erase(pending.jobs.begin(), pending.jobs.begin() + static_cast<std::ptrdiff_t>(done));
  return done > 0;
}
