#include "control/pass_units.h"

#include <sched.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "control/feature.h"
#include "control/messages.h"
#include "control/settings.h"
#include "search/extend.h"
#include "search/handover.h"
#include "search/records.h"
#include "seeds/key_index.h"

// Whether a sanitizer's allocator stands in for the C library's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KIVO_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KIVO_SANITIZED_ALLOCATOR 1
#endif
#endif
#ifndef KIVO_SANITIZED_ALLOCATOR
#define KIVO_SANITIZED_ALLOCATOR 0
#endif

namespace {

constexpr int kCounterClasses = 64;
// How far ahead of the first unit not started a thread may look for a longer one, in
// units per thread.
constexpr size_t kWindow = 4;
constexpr int kCancelled = -2;  // a run called off: never committed

// The environment variable that sets the number of threads.
constexpr const char* kThreadVariable = "KIVO_THREADS";

// What one run of a unit gave, kept until it is committed.
struct UnitRun {
  bool live = false;  // ran with every earlier unit committed: its messages went out at once
  bool done = false;
  bool started = false;
  bool carry_ready = false;  // its index state has been handed on
  IndexCarry carry_in[kMaxSeeds];  // the index state it started from
  bool sparse[kMaxSeeds] = {};     // its index call of the seed used the sparse layout
  int failure = -1;          // the exit status of the error that ended it, or kCancelled
  MessageBuffer messages;
  int64_t tu_start[kCounterClasses] = {};  // the candidate counters it started from
  int64_t tu_local[kCounterClasses] = {};  // the candidates it counted itself
  PassTotals totals;
  IndexCarry carry_out[kMaxSeeds];
  MA* head = nullptr;
  MA* tail = nullptr;
};

// The sets of key tables the threads lend each other: at most limit of them are made, and
// a thread that finds none free waits for one (it holds a set only for its index calls).
struct KeyTablePool {
  std::mutex mutex;
  std::condition_variable returned;
  std::vector<KeyTableSet> free_sets;
  int64_t made = 0;
  int64_t limit = 1;
};

void take_key_tables(KeyTablePool& pool, Feature* w) {
  KeyTableSet set;
  {
    std::unique_lock<std::mutex> lock(pool.mutex);
    pool.returned.wait(lock, [&pool] { return !pool.free_sets.empty() || pool.made < pool.limit; });
    if (pool.free_sets.empty()) {
      ++pool.made;
    } else {
      set = std::move(pool.free_sets.back());
      pool.free_sets.pop_back();
    }
  }
  swap_key_tables(w, set);
}

// A set given back once every unit has started goes back to the system: only a unit run
// again could still want one, and it makes its own. So does one given back while the pool
// holds more sets than limit, the number it may hold from now on.
void give_key_tables(KeyTablePool& pool, Feature* w, bool keep, int64_t limit) {
  KeyTableSet set;
  swap_key_tables(w, set);
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.limit = limit;
    if (keep && pool.made <= limit)
      pool.free_sets.push_back(std::move(set));
    else
      --pool.made;
  }
  pool.returned.notify_one();
}

// Index calls are short beside a pass, and a pass holds a set only for them. When every
// unit starts at once, a set for every five threads keeps them waiting little, and the
// sets go back to the system as soon as the last unit has started. When the units
// outnumber the threads, a set is kept for the units to come as long as any is waiting,
// beside every running pass's tables: one set, and the calls take turns (the run takes no
// longer for it) - except while the first units start, when every thread makes its index
// at the same time: on one set, fifteen threads took turns for a quarter of a second on
// the Klebsiella pair. They then share a set for every five threads as well, as long as
// those sets stay small beside what the passes will hold later (heavier seeds take turns).
// started: the units started so far.
int64_t key_table_sets(int64_t threads, size_t units, size_t started) {
  const int64_t shared = std::max<int64_t>(1, (threads + 4) / 5);
  if (units <= static_cast<size_t>(threads)) return shared;
  if (started >= static_cast<size_t>(threads)) return 1;
  constexpr double kStartBytes = 64.0 * 1048576.0;  // what the sets may take at the start
  double set_bytes = 0.0;
  for (int64_t s = 0; s < gp_nb_motifs; ++s)
    if (gv_motif_bitweight[s] <= kHashedKeyWeight)
      set_bytes += (3.0 * std::ldexp(1.0, static_cast<int>(gv_motif_bitweight[s])) + 1.0) * 8.0;
  if (set_bytes <= 0.0) return shared;
  return std::max<int64_t>(1, std::min(shared, static_cast<int64_t>(kStartBytes / set_bytes)));
}

// Candidates of the -O limit that a strand's done units counted, and their first-sequence
// letters: the rate at which the units not done yet are guessed to count.
struct StrandCounts {
  int64_t counts[kCounterClasses] = {};
  int64_t letters = 0;
};

struct Scheduler {
  Scheduler(std::vector<PassUnit>& all, Feature* forward, Feature* reverse)
      : units(all), runs(all.size()), strand{forward, reverse}, by_length(all.size()) {
    for (size_t u = 0; u < all.size(); ++u) {
      by_length[u] = u;
      letters_waiting += all[u].first_len;
      strand_letters[all[u].reverse != 0 ? 1 : 0] += all[u].first_len;
    }
    std::stable_sort(by_length.begin(), by_length.end(),
                     [&all](size_t a, size_t b) { return all[a].first_len > all[b].first_len; });
  }
  std::vector<PassUnit>& units;
  std::vector<UnitRun> runs;
  Feature* strand[2];
  std::mutex mutex;
  std::condition_variable changed;  // a unit was done, committed or handed its index on
  size_t next = 0;    // the first unit not started yet
  size_t started = 0; // the units started, in any order
  size_t cursor = 0;  // the next unit to commit
  std::atomic<bool> cancel{false};
  int failure = 0;
  bool helped = false;                 // more than one thread: passes hand chains over
  int64_t threads = 1;
  KeyTablePool key_tables;             // lent to the passes when there is more than one thread
  std::deque<ExtensionJob*> jobs;      // handed-over chains waiting for a thread
  std::condition_variable job_done;    // a handed-over job has run
  int64_t passes_running = 0;          // units being run now, by all threads
  int64_t idle = 0;                    // threads waiting for a unit or a job
  std::atomic<int64_t> record_part_bytes{0};  // held by the record parts running now
  StrandCounts known[2];               // each strand's units that are done, committed or not
  std::vector<size_t> by_length;       // the units, longest first sequence first
  size_t by_length_next = 0;           // where the first of them not started may be
  int64_t letters_waiting = 0;         // first-sequence letters of the units not started
  int64_t strand_letters[2] = {0, 0};  // first-sequence letters of each strand's units
};

// The states of a handed-over job.
enum JobState { kJobQueued = 0, kJobRunning = 1, kJobDone = 2 };

void submit_job(Scheduler& sc, ExtensionJob* job) {
  {
    std::lock_guard<std::mutex> lock(sc.mutex);
    job->state = kJobQueued;
    sc.jobs.push_back(job);
  }
  sc.changed.notify_one();
}

// Takes job out of the queue when it is still there (the lock held).
bool unqueue_job(Scheduler& sc, ExtensionJob* job) {
  if (job->state != kJobQueued) return false;
  sc.jobs.erase(std::find(sc.jobs.begin(), sc.jobs.end(), job));
  return true;
}

// The pass's own thread needs the job now: it takes it back when nobody has taken it.
bool claim_job(Scheduler& sc, ExtensionJob* job) {
  std::lock_guard<std::mutex> lock(sc.mutex);
  if (!unqueue_job(sc, job)) return false;
  job->state = kJobDone;
  return true;
}

void settle_job(Scheduler& sc, ExtensionJob* job) {
  std::unique_lock<std::mutex> lock(sc.mutex);
  sc.job_done.wait(lock, [job] { return job->state == kJobDone; });
}

int64_t passes_running(Scheduler& sc) {
  std::lock_guard<std::mutex> lock(sc.mutex);
  return sc.passes_running;
}

// The extension jobs queued at a look are mostly those the asking pass's flush has just
// handed over, which the idle threads clear in a moment; only the long tasks waiting (the
// record parts and later parts not taken yet) will keep a thread. Counting every job
// against the idle threads kept most records of a file from being handed over: a
// complete genome against a draft of 123 contigs kept 3.5 of 8 processors busy.
int64_t spare_threads(Scheduler& sc) {
  std::lock_guard<std::mutex> lock(sc.mutex);
  const auto waiting = std::count_if(sc.jobs.begin(), sc.jobs.end(), [](const ExtensionJob* job) { return job->long_task; });
  return sc.idle - static_cast<int64_t>(waiting);
}

bool job_finished(Scheduler& sc, ExtensionJob* job) {
  std::lock_guard<std::mutex> lock(sc.mutex);
  return job->state == kJobDone;
}

void withdraw_job(Scheduler& sc, ExtensionJob* job) {
  std::unique_lock<std::mutex> lock(sc.mutex);
  if (unqueue_job(sc, job)) {
    job->state = kJobDone;
    return;
  }
  sc.job_done.wait(lock, [job] { return job->state == kJobDone; });
}

// Runs the oldest waiting job, or the job at, on this thread (the lock held, released
// meanwhile).
void run_queued_job(Scheduler& sc, std::unique_lock<std::mutex>& lock, size_t at = 0) {
  ExtensionJob* job = sc.jobs[at];
  sc.jobs.erase(sc.jobs.begin() + static_cast<std::ptrdiff_t>(at));
  job->state = kJobRunning;
  lock.unlock();
  run_extension_job(*job);
  lock.lock();
  job->ran_elsewhere = true;
  job->state = kJobDone;
  sc.job_done.notify_all();
}

// Waits until job has run, running queued jobs meanwhile (not the long ones: the waiting
// pass would then wait for them); returns the processor time they took.
uint64_t await_job(Scheduler& sc, ExtensionJob* job) {
  uint64_t spent = 0;
  std::unique_lock<std::mutex> lock(sc.mutex);
  while (job->state != kJobDone) {
    size_t at = 0;
    while (at < sc.jobs.size() && sc.jobs[at]->long_task) ++at;
    if (at < sc.jobs.size()) {
      const uint64_t t0 = processor_time();
      run_queued_job(sc, lock, at);
      spent += processor_time() - t0;
      continue;
    }
    // woken when a job is done; a job queued meanwhile is seen within the millisecond
    sc.job_done.wait_for(lock, std::chrono::milliseconds(1));
  }
  return spent;
}

// A pass ran as the one-thread run does when its candidates met the -O limit as they do
// from the true start, and its threshold starts where that run's does (always: each pass
// starts from its chunk's thresholds).
bool start_was_right(const UnitRun& r, const PassUnit& unit, const int64_t* true_start) {
  return same_limit_behaviour(r.tu_start, true_start, r.tu_local, unit.ungapped_threshold);
}

void discard_alignments(UnitRun& r) {
  free_MA_list(r.head);
  r.head = r.tail = nullptr;
}

// A first sequence this long has more distinct keys than the sparse layout holds: its
// index call takes the marks away.
constexpr int64_t kSurelyFull = 4 * kKeyListCapacity;

// The index state unit u's pass starts from, as far as it is known (the lock held): what
// the strand's pass before it handed on; when that one has not built its index yet, what
// the latest pass before it that has handed on, with the marks gone if a pass between
// them indexes a first sequence long enough to take them away. The commit checks it.
void guess_index_state(const Scheduler& sc, size_t u, IndexCarry* carry) {
  std::fill(carry, carry + kMaxSeeds, IndexCarry{});
  bool long_between = false;
  for (int64_t p = sc.units[u].previous; p >= 0; p = sc.units[static_cast<size_t>(p)].previous) {
    const UnitRun& before = sc.runs[static_cast<size_t>(p)];
    if (before.carry_ready) {
      std::copy(before.carry_out, before.carry_out + kMaxSeeds, carry);
      break;
    }
    long_between = long_between || sc.units[static_cast<size_t>(p)].first_len >= kSurelyFull;
  }
  if (long_between)
    for (int64_t s = 0; s < kMaxSeeds; ++s) carry[s].marks_gone = true;
}

// The index state that the strand's passes before unit u leave once committed.
const IndexCarry* true_index_state(const Scheduler& sc, size_t u) {
  static const IndexCarry kFirst[kMaxSeeds] = {};
  const int64_t p = sc.units[u].previous;
  return p < 0 ? kFirst : sc.runs[static_cast<size_t>(p)].carry_out;
}

// Whether a pass built the index it would have built from the state given: the marks
// count for every index call, the last entry only for a sparse one (a full-layout call
// rewrites it without reading it).
bool index_state_was_right(const UnitRun& r, const IndexCarry* truth) {
  for (int64_t s = 0; s < gp_nb_motifs; ++s) {
    if (gv_motif_bitweight[s] >= 12 && r.carry_in[s].marks_gone != truth[s].marks_gone) return false;
    if (r.sparse[s] && r.carry_in[s].last_entry != truth[s].last_entry) return false;
  }
  return true;
}

void receive_index_state(Scheduler& sc, size_t u, IndexCarry* carry) {
  std::lock_guard<std::mutex> lock(sc.mutex);
  guess_index_state(sc, u, carry);
  UnitRun& r = sc.runs[u];
  std::copy(carry, carry + kMaxSeeds, r.carry_in);
}

void hand_on_index_state(Scheduler& sc, size_t u, const IndexCarry* carry, const Feature* w) {
  {
    std::lock_guard<std::mutex> lock(sc.mutex);
    UnitRun& r = sc.runs[u];
    std::copy(carry, carry + kMaxSeeds, r.carry_out);
    for (int64_t s = 0; s < kMaxSeeds; ++s) r.sparse[s] = w->keycode_first_list_count[s] < kKeyListCapacity;
    r.carry_ready = true;
  }
  sc.changed.notify_all();
}

// Each thread allocates from its own arena, and what a pass frees there is of use to
// that thread's later allocations only: without this, every arena would stay as large as
// the most its thread ever held at once (on the Klebsiella pair at 15 threads the peak
// was 30 MB higher for it, a seventh of the run's memory). The pages that hold no
// allocation go back to the system after each pass. One thread reuses all it frees, and
// keeps its pages.
// The calls take turns: when another allocator serves the process (a sanitizer's, or one
// loaded ahead of the C library), the C library's allocator is set up by the first call,
// which must not run twice at once. Under a sanitizer there is nothing to give back.
void give_back_free_memory() {
#if defined(__GLIBC__) && !KIVO_SANITIZED_ALLOCATOR
  static std::mutex turns;
  std::lock_guard<std::mutex> lock(turns);
  malloc_trim(0);
#endif
}

// The strand pass itself, on the thread's search state w, from the counters start; with
// live set its messages go out at once, else into the run's buffer.
void run_unit(Scheduler& sc, size_t u, bool live, const int64_t* start, Feature* w) {
  const PassUnit& unit = sc.units[u];
  UnitRun& r = sc.runs[u];
  r.live = live;
  r.failure = -1;
  r.messages = MessageBuffer{};
  std::copy(start, start + kCounterClasses, r.tu_start);
  prepare_feature_for_pass(w, unit.first_seq, unit.first_len, unit.reverse, unit.chunk, unit.ungapped_threshold,
                           unit.min_score);
  std::copy(start, start + kCounterClasses, w->TUcount);
  w->pass_ordinal = unit.ordinal;
  const IndexHandoff handoff{[&sc, u](IndexCarry* carry) { receive_index_state(sc, u, carry); },
                             [&sc, u, w](const IndexCarry* carry) { hand_on_index_state(sc, u, carry, w); }};
  std::fill(r.sparse, r.sparse + kMaxSeeds, true);  // until its index calls say
  const ExtensionHelp help{[&sc](ExtensionJob* job) { submit_job(sc, job); },
                           [&sc](ExtensionJob* job) { return claim_job(sc, job); },
                           [&sc](ExtensionJob* job) { settle_job(sc, job); },
                           [&sc](ExtensionJob* job) { withdraw_job(sc, job); },
                           [&sc](ExtensionJob* job) { return job_finished(sc, job); },
                           [&sc](ExtensionJob* job) { return await_job(sc, job); },
                           [&sc] { return passes_running(sc); },
                           [&sc] { return spare_threads(sc); },
                           sc.threads,
                           &sc.record_part_bytes};
  const KeyTableLending lending{[&sc](Feature* f) { take_key_tables(sc.key_tables, f); },
                                [&sc](Feature* f) {
                                  size_t started = 0;
                                  {
                                    std::lock_guard<std::mutex> lock(sc.mutex);
                                    started = sc.started;
                                  }
                                  give_key_tables(sc.key_tables, f, started < sc.units.size(),
                                                  key_table_sets(sc.threads, sc.units.size(), started));
                                }};
  w->index_handoff = &handoff;
  w->key_table_lending = sc.helped ? &lending : nullptr;
  w->extension_help = sc.helped ? &help : nullptr;
  w->cancel = &sc.cancel;
  try {
    r.failure = run_captured(live ? nullptr : &r.messages, [w] { strand_pass(w); });
  } catch (const PassCancelled&) {
    r.failure = kCancelled;
  }
  give_back_key_tables(w);  // a pass that ended early may hold a set
  w->index_handoff = nullptr;
  w->key_table_lending = nullptr;
  w->extension_help = nullptr;
  w->cancel = nullptr;
  if (r.failure != -1) drop_chains(w);  // a pass that ended early leaves chains behind
  r.head = w->MA_list;
  r.tail = w->MA_list_last;
  w->MA_list = w->MA_list_last = nullptr;
  for (int k = 0; k < kCounterClasses; ++k) r.tu_local[k] = w->TUcount[k] - start[k];
  r.totals = take_pass_totals(w);
  if (sc.helped) give_back_free_memory();
}

// A run of unit u is done, or taken back to run again (the lock held): what it counted
// joins, or leaves, what its strand is known to count.
void set_done(Scheduler& sc, size_t u) {
  UnitRun& r = sc.runs[u];
  StrandCounts& known = sc.known[sc.units[u].reverse != 0 ? 1 : 0];
  for (int k = 0; k < kCounterClasses; ++k) known.counts[k] += r.tu_local[k];
  known.letters += sc.units[u].first_len;
  r.done = true;
}
void set_undone(Scheduler& sc, size_t u) {
  UnitRun& r = sc.runs[u];
  if (!r.done) return;
  StrandCounts& known = sc.known[sc.units[u].reverse != 0 ? 1 : 0];
  for (int k = 0; k < kCounterClasses; ++k) known.counts[k] -= r.tu_local[k];
  known.letters -= sc.units[u].first_len;
  r.done = false;
}

// Commits the finished units at the cursor, in order (the lock held). A unit that ran
// from a start other than the true one in a way that matters runs again first, on this
// thread, as the live unit it now is.
void commit_ready(Scheduler& sc, std::unique_lock<std::mutex>& lock, Feature* w) {
  while (sc.cursor < sc.units.size() && sc.runs[sc.cursor].done && sc.failure == 0) {
    const size_t u = sc.cursor;
    UnitRun& r = sc.runs[u];
    Feature* strand = sc.strand[sc.units[u].reverse != 0 ? 1 : 0];
    if (!r.live && (r.failure == kCancelled || !start_was_right(r, sc.units[u], strand->TUcount) ||
                    !index_state_was_right(r, true_index_state(sc, u)))) {
      set_undone(sc, u);
      int64_t start[kCounterClasses];
      std::copy(strand->TUcount, strand->TUcount + kCounterClasses, start);
      ++sc.passes_running;
      lock.unlock();
      discard_alignments(r);
      run_unit(sc, u, true, start, w);
      lock.lock();
      --sc.passes_running;
      set_done(sc, u);
    }
    if (!r.live) replay_messages(r.messages);
    r.messages = MessageBuffer{};
    if (r.failure != -1) {
      sc.failure = r.failure == kCancelled ? kExitFailure : r.failure;
      sc.cancel = true;
      sc.changed.notify_all();
      return;
    }
    add_pass_totals(strand, r.totals);
    for (int k = 0; k < kCounterClasses; ++k) strand->TUcount[k] += r.tu_local[k];
    sc.units[u].head = r.head;
    sc.units[u].tail = r.tail;
    r.head = r.tail = nullptr;
    ++sc.cursor;
  }
}

// The best guess at the counters unit u starts from (the lock held): the strand's
// committed counters plus those of its passes between the cursor and u, their own counts
// for those that are done, and for the others the counts their first sequence's length
// would give at the rate per letter of the strand's done units (a guess: a class about to
// reach the limit is then seen to reach it). Returns false when it had to guess.
bool estimate_start(const Scheduler& sc, size_t u, int64_t* start) {
  const int64_t reverse = sc.units[u].reverse;
  const Feature* strand = sc.strand[reverse != 0 ? 1 : 0];
  const StrandCounts& known = sc.known[reverse != 0 ? 1 : 0];
  std::copy(strand->TUcount, strand->TUcount + kCounterClasses, start);
  bool complete = true;
  for (size_t v = sc.cursor; v < u; ++v) {
    if (sc.units[v].reverse != reverse) continue;
    if (sc.runs[v].done) {
      for (int k = 0; k < kCounterClasses; ++k) start[k] += sc.runs[v].tu_local[k];
      continue;
    }
    complete = false;
    if (known.letters <= 0) continue;
    const double share = static_cast<double>(sc.units[v].first_len) / static_cast<double>(known.letters);
    for (int k = 0; k < kCounterClasses; ++k)
      start[k] += static_cast<int64_t>(share * static_cast<double>(known.counts[k]));
  }
  return complete;
}

// Whether unit u, far ahead of the commits, can start from the guess at its counters with
// little risk of running again: its strand's done units cover a thirty-second of the
// strand's letters at least (the rate per letter is then known roughly), and every class
// that could raise its threshold is guessed either well beyond the limit at its start or
// well below it at its end.
bool start_foreseeable(const Scheduler& sc, size_t u) {
  const PassUnit& unit = sc.units[u];
  const int s = unit.reverse != 0 ? 1 : 0;
  const StrandCounts& known = sc.known[s];
  if (known.letters <= 0 || 32 * known.letters < sc.strand_letters[s]) return false;
  int64_t start[kCounterClasses];
  estimate_start(sc, u, start);
  const double limit = static_cast<double>(gp_ungapped_limit);
  const double share = static_cast<double>(unit.first_len) / static_cast<double>(known.letters);
  for (int k = 0; k < kCounterClasses; ++k) {
    const int64_t bound = k >= 63 ? INT64_MAX : (int64_t{1} << k) - 1;
    if (bound <= unit.ungapped_threshold) continue;
    const double from = static_cast<double>(start[k]);
    const double to = from + share * static_cast<double>(known.counts[k]);
    if (from < 1.5 * limit && 1.5 * to > limit) return false;
  }
  return true;
}

// A finished unit, not yet committed, whose start now looks wrong given what the units
// before it counted (all of them done): it is worth running again before its turn comes.
size_t rerun_candidate(const Scheduler& sc, int64_t* start) {
  for (size_t v = sc.cursor; v < sc.units.size(); ++v) {
    const UnitRun& r = sc.runs[v];
    if (!r.started) {
      if (v >= sc.next + kWindow * static_cast<size_t>(sc.threads)) break;
      continue;
    }
    if (!r.done || r.live || r.failure != -1) continue;
    const int64_t p = sc.units[v].previous;
    const bool index_wrong = p >= 0 && sc.runs[static_cast<size_t>(p)].carry_ready &&
                             !index_state_was_right(r, sc.runs[static_cast<size_t>(p)].carry_out);
    if (estimate_start(sc, v, start) && (!start_was_right(r, sc.units[v], start) || index_wrong)) return v;
  }
  return sc.units.size();
}

// The longest unit not started yet, anywhere in the run (the lock held).
size_t longest_waiting_unit(Scheduler& sc) {
  while (sc.by_length_next < sc.by_length.size() && sc.runs[sc.by_length[sc.by_length_next]].started)
    ++sc.by_length_next;
  return sc.by_length_next < sc.by_length.size() ? sc.by_length[sc.by_length_next] : sc.units.size();
}

// Whether a unit surely ran from a wrong start: from low, the least its strand's counters
// can be when it starts, some class that could raise its threshold has fewer candidates
// left before the limit than it ran with (the true start can only be higher).
bool surely_ran_wrong(const UnitRun& r, const PassUnit& unit, const int64_t* low) {
  const int64_t L = gp_ungapped_limit;
  for (int k = 0; k < kCounterClasses; ++k) {
    const int64_t n = r.tu_local[k];
    const int64_t bound = k >= 63 ? INT64_MAX : (int64_t{1} << k) - 1;
    if (n == 0 || bound <= unit.ungapped_threshold) continue;
    if (std::min(std::max<int64_t>(0, L - r.tu_start[k]), n) > std::min(std::max<int64_t>(0, L - low[k]), n))
      return true;
  }
  return false;
}

// A unit not started yet that a done unit after it waits for (the lock held): the done
// unit surely ran from a wrong start, and runs again only once every unit of its strand
// before it is done; the longest of those not started goes first. None: the run's size.
size_t unit_holding_back_a_rerun(const Scheduler& sc) {
  const size_t none = sc.units.size();
  const size_t end = std::min(sc.units.size(), sc.next + kWindow * static_cast<size_t>(sc.threads));
  int64_t low[2][kCounterClasses];
  size_t waiting[2] = {none, none};
  for (int s = 0; s < 2; ++s) std::copy(sc.strand[s]->TUcount, sc.strand[s]->TUcount + kCounterClasses, low[s]);
  for (size_t v = sc.cursor; v < end; ++v) {
    const UnitRun& r = sc.runs[v];
    const int s = sc.units[v].reverse != 0 ? 1 : 0;
    if (!r.started) {
      if (waiting[s] == none || sc.units[v].first_len > sc.units[waiting[s]].first_len) waiting[s] = v;
      continue;
    }
    if (!r.done) continue;  // it counts at least nothing
    if (waiting[s] != none && !r.live && r.failure == -1 && surely_ran_wrong(r, sc.units[v], low[s]))
      return waiting[s];
    for (int k = 0; k < kCounterClasses; ++k) low[s][k] += r.tu_local[k];
  }
  return none;
}

// The next unit to start (the lock held): the longest first sequence among the first
// units not started yet, so that a long one near the end of the run does not start last
// and leave every other thread idle while it runs. A pass runs its scan on one thread, so
// a unit with more than half a thread's share of what is left to start would still decide
// when the run ends if it waited for the window to reach it: it starts at once when its
// start can be foreseen, from the guess that its commit checks.
size_t take_next_unit(Scheduler& sc) {
  const size_t end = std::min(sc.units.size(), sc.next + kWindow * static_cast<size_t>(sc.threads));
  size_t best = sc.units.size();
  for (size_t v = sc.next; v < end; ++v)
    if (!sc.runs[v].started && (best == sc.units.size() || sc.units[v].first_len > sc.units[best].first_len))
      best = v;
  const size_t longest = longest_waiting_unit(sc);
  const size_t holding = unit_holding_back_a_rerun(sc);
  if (holding < sc.units.size())
    best = holding;
  else if (longest != best && 2 * sc.threads * sc.units[longest].first_len >= sc.letters_waiting &&
           start_foreseeable(sc, longest))
    best = longest;
  sc.runs[best].started = true;
  ++sc.started;
  sc.letters_waiting -= sc.units[best].first_len;
  while (sc.next < sc.units.size() && sc.runs[sc.next].started) ++sc.next;
  return best;
}

// Runs unit u on this thread (the lock held, released meanwhile), then commits what can be.
void run_and_commit(Scheduler& sc, std::unique_lock<std::mutex>& lock, size_t u, bool live, const int64_t* start,
                    Feature* w) {
  UnitRun& r = sc.runs[u];
  set_undone(sc, u);
  ++sc.passes_running;
  lock.unlock();
  discard_alignments(r);
  run_unit(sc, u, live, start, w);
  lock.lock();
  --sc.passes_running;
  set_done(sc, u);
  commit_ready(sc, lock, w);
  sc.changed.notify_all();
}

// A thread's loop: first the units whose start looks wrong (the commits wait for them),
// then the next unit in order, until every unit is committed (or the run is called off).
void work(Scheduler& sc, Feature* w) {
  std::unique_lock<std::mutex> lock(sc.mutex);
  int64_t start[kCounterClasses];
  while (!sc.cancel.load() && sc.cursor < sc.units.size()) {
    const size_t v = rerun_candidate(sc, start);
    if (v < sc.units.size()) {
      run_and_commit(sc, lock, v, false, start, w);
      continue;
    }
    if (sc.next < sc.units.size()) {
      const size_t u = take_next_unit(sc);
      const bool live = u == sc.cursor;
      estimate_start(sc, u, start);
      run_and_commit(sc, lock, u, live, start, w);
      continue;
    }
    if (!sc.jobs.empty()) {
      run_queued_job(sc, lock);
      continue;
    }
    ++sc.idle;
    sc.changed.wait(lock);
    --sc.idle;
  }
}

// The processors the process may run on (its affinity mask).
int64_t available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int64_t>(n) : 1;
}

// KIVO_THREADS: 0 when unset or empty, -1 when not a positive integer, else its value
// (values beyond any machine read as the largest).
int64_t thread_setting(std::string& text) {
  const char* value = std::getenv(kThreadVariable);
  if (value == nullptr || *value == '\0') return 0;
  text = value;
  int64_t n = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return -1;
    n = n > 1000000 ? n : 10 * n + (*c - '0');
  }
  return n > 0 ? n : -1;
}

}  // namespace

void check_thread_setting() {
  std::string text;
  if (thread_setting(text) >= 0) return;
  fatal(std::string(kThreadVariable) + "=" + text + " : the number of threads must be a positive integer");
}

// Under an address-space limit (ulimit -v) every thread beyond the first reserves room for
// its stack and its allocator heap besides its working tables: by default the threads take
// at most half of the limit that way, so that a limit the one-thread run fits in does not
// fail for the threads.
int64_t threads_within_address_limit(int64_t n) {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return n;
  constexpr double kPerThread = 128.0 * 1048576.0;
  const double spare = static_cast<double>(limit.rlim_cur) / 2.0;
  return std::max<int64_t>(1, std::min<int64_t>(n, 1 + static_cast<int64_t>(spare / kPerThread)));
}

int64_t search_threads(int64_t units) {
  std::string text;
  int64_t n = thread_setting(text);
  if (n <= 0) n = threads_within_address_limit(available_processors());
  if (gp_hit_criterion == 1) n = std::min(n, units);
  return std::max<int64_t>(1, n);
}

int run_pass_units(std::vector<PassUnit>& units, int64_t threads, Feature* forward, Feature* reverse) {
  Scheduler sc(units, forward, reverse);
  sc.helped = threads > 1;
  sc.threads = threads;
  sc.key_tables.limit = key_table_sets(threads, units.size(), 0);
  std::vector<Feature*> states;
  for (int64_t t = 0; t < threads; ++t) {
    states.push_back(InitFeature());
    states.back()->keep_tables = threads == 1;
  }
  std::vector<std::thread> helpers;
  for (int64_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work, std::ref(sc), states[static_cast<size_t>(t)]);
    } catch (const std::system_error&) {
      break;  // fewer threads: the same results
    }
  }
  work(sc, states[0]);
  for (std::thread& h : helpers) h.join();
  for (Feature* state : states) free_feature(state);
  return sc.failure;
}
