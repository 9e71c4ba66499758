// Chains handed over to other threads for their extension, while the scan goes on.
//
// Under the two-hit criterion the scan never reads what the extension decides: at each
// flush the complete chains are taken out of the chain list, in the order the flush would
// extend them, and handed over in jobs. A job extends copies of its chains from the pass
// state it is given (the thresholds and the -O counters as they stand at the flush). The
// jobs are committed in order at the next flush, before its progress dots, so that every
// alignment, counter and message comes where the one-thread run puts it. A job that no
// other thread has taken by then, or whose start could have differed from the state its
// predecessors leave (a -O raise among them), is done by the pass itself, on the original
// chains and from the true state, as a flush of the one-thread run does it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "control/messages.h"
#include "search/records.h"

struct Feature;

inline constexpr int kScoreClasses = 64;

struct ExtensionJob {
  // other work handed over the same way, instead of chains (empty: the chains below)
  std::function<void()> task;
  bool long_task = false;  // one a pass waiting for some other job does not take up
  // what to extend: detached chains, in flush order, and the pass's sequences
  std::vector<TupleList*> cells;
  // the records of the cells' tuples, once a run has read through every chain (which no
  // one changes until the job is committed or run again in place)
  std::vector<TupleHandle> tuples_read;
  bool read_whole = false;
  const uint8_t* s1 = nullptr;
  const uint8_t* s2 = nullptr;
  int64_t len1 = 0, len2 = 0;
  int64_t chunk = 0, diag_offset = 0, reverse = 0, first_chunk = 0;
  // the state it starts from
  int64_t ungapped_threshold = 0, min_score = 0;
  int64_t tu_start[kScoreClasses] = {};
  // what it gave
  MA* head = nullptr;
  MA* tail = nullptr;
  int64_t tu_local[kScoreClasses] = {};
  int64_t end_threshold = 0, end_min_score = 0;
  int64_t nb_align_detected = 0;
  uint64_t cpu = 0;          // processor time of its run
  bool ran_elsewhere = false;  // on a thread other than the pass's
  int failure = -1;          // exit status of an error that ended it
  MessageBuffer messages;
  int state = 0;             // the helper's bookkeeping (queued, running, done)
};

// How a pass hands jobs to other threads (set by whoever runs the pass; none: the chains
// are extended in the flush itself).
struct ExtensionHelp {
  std::function<void(ExtensionJob*)> submit;    // to be run by some thread
  std::function<bool(ExtensionJob*)> claim;     // true: nobody took it, and nobody will
  std::function<void(ExtensionJob*)> settle;    // returns once another thread has run it
  std::function<void(ExtensionJob*)> withdraw;  // returns once no thread runs it nor will
  std::function<bool(ExtensionJob*)> finished;  // another thread has run it (never waits)
  // settle, running short queued jobs meanwhile; returns the processor time they took
  std::function<uint64_t(ExtensionJob*)> await;
  std::function<int64_t()> passes_running;      // passes being run now, this one included
  std::function<int64_t()> spare_threads;       // threads with nothing to do, less the long tasks queued for one
  int64_t threads = 1;                           // threads that may take jobs, the pass's own included
  // the memory the record parts of every pass of the run hold now (search/scan_split.h)
  std::atomic<int64_t>* record_part_bytes = nullptr;
};

// The search state the jobs of this thread run on (its kernel buffers and statistics
// scratch, the thresholds and counters of the job), made on first use.
Feature* job_state();

// Extends copies of the job's chains on this thread (or runs its task).
void run_extension_job(ExtensionJob& job);

// The jobs a pass has handed over and not committed yet. Destroyed before they are
// committed (a pass that stops on an error), it withdraws them.
struct PendingExtensions {
  Feature* f = nullptr;
  std::vector<std::unique_ptr<ExtensionJob>> jobs;
  PendingExtensions() = default;
  PendingExtensions(const PendingExtensions&) = delete;
  PendingExtensions& operator=(const PendingExtensions&) = delete;
  ~PendingExtensions();
};

// Takes the chains the flush would extend out of f's chain list and hands them over.
void hand_over_chains(const uint8_t* s1, int64_t len1, const uint8_t* s2, int64_t len2, int final, Feature* f,
                      PendingExtensions& pending);
// Commits the pending jobs in order (running again those whose start was wrong).
void commit_extensions(PendingExtensions& pending);
// Commits, in order, the pending jobs that other threads have run, up to the first that is
// not done yet: between two flushes nothing else is written, so that committing them early
// changes nothing but the time their chains stay in memory. Returns whether it committed any.
bool commit_finished_extensions(PendingExtensions& pending);
