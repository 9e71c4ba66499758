// The strand passes of a run as units of work, run on one thread or several and committed
// in the order of the one-thread run, so that the results, the messages and the report's
// counters are the same bytes at any number of threads.
//
// A pass depends on the passes of its strand before it through two things only: the
// candidate counters of the -O limit (TUcount) and what the earlier index calls left in
// the key tables. A pass that starts before its predecessors are committed runs from an
// estimate of the counters and from the index state its predecessor handed on (guessed
// when that one has not built its index yet); it is run again, once they are all
// committed, only when that start could have changed what it did. Within a pass, other
// threads extend the chains of each flush while the scan goes on (search/handover.h).
#pragma once

#include <cstdint>
#include <vector>

struct Feature;
struct MA;

struct PassUnit {
  int64_t ordinal = 0;  // its place in the one-thread order (the index in the run's units)
  int64_t chunk = 0;    // first-file chunk
  int64_t reverse = 0;  // 0 forward, 1 reverse complement
  const uint8_t* first_seq = nullptr;
  int64_t first_len = 0;
  int64_t ungapped_threshold = 0;
  int64_t min_score = 0;
  int64_t previous = -1;  // the unit of the strand's pass before it, -1 for none
  // the pass's alignments, filtered, grouped and sorted (once the units have run)
  MA* head = nullptr;
  MA* tail = nullptr;
};

// The number of threads: KIVO_THREADS when it is set and not empty, else the processors
// the process may run on; never less than 1, and never more than units when the passes
// cannot hand their chains over to other threads (the one-hit criterion).
int64_t search_threads(int64_t units);

// Ends the run with an error naming KIVO_THREADS when it is set to anything but a
// positive integer.
void check_thread_setting();

// Runs every unit on threads threads; the strands' counters, processor times and TUcount
// go to forward and reverse. Returns 0, or the exit status of the failure the one-thread run
// would meet first, whose messages have then been written (with every message before it).
int run_pass_units(std::vector<PassUnit>& units, int64_t threads, Feature* forward, Feature* reverse);
