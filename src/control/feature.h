// The search state of one strand (Feature) and the strand pass that runs the scan and
// extension, the filter, the grouping and the per-pass sort on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "control/settings.h"
#include "postproc/containers.h"
#include "search/records.h"
#include "seeds/key_index.h"

inline constexpr int64_t kKeyListCapacity = 16384;  // keys remembered per seed for the reset

struct Feature;
struct SearchScratch;  // reusable working memory of the scans (search/scan.cpp)
struct ExtensionHelp;  // threads that extend handed-over chains (search/handover.h)

// What a strand's earlier index calls leave in its key tables of seed s, once they are
// reset for the next call: whether the low-complexity marks are gone (a call with the full
// layout overwrote them) and the value of the first-offset table's last entry (written
// only by full-layout calls; a later sparse walk of the last key may stop on it).
struct IndexCarry {
  bool marks_gone = false;
  int64_t last_entry = -1;
};

// How a pass that runs on a thread's own search state learns the index state its
// strand's earlier passes left (receive, before its index calls: known, or guessed when
// they have not built their index yet, and checked when the pass is committed) and hands
// on the state its own calls leave (hand_on).
struct IndexHandoff {
  std::function<void(IndexCarry*)> receive;
  std::function<void(const IndexCarry*)> hand_on;
};

// The direct key tables of every seed as one index call leaves them for the next: the
// three tables, the keys that call listed, and whether they hold the low-complexity marks.
struct KeyTableSet {
  std::vector<int64_t> first[kMaxSeeds], bucket[kMaxSeeds], count[kMaxSeeds], listed[kMaxSeeds];
  int64_t listed_count[kMaxSeeds] = {};
  bool marks[kMaxSeeds] = {};
};

// Threads lend each other a few sets of key tables for their index calls (take before,
// give back once the scan has its own copies of the index): each thread keeping its own set
// would multiply the memory of a run by the threads, and making a set anew for every pass
// costs more than the index itself. Any set serves any pass: once reset, the tables hold no
// trace of their earlier calls but the marks and the last entry, which the index call sets
// to its strand's.
struct KeyTableLending {
  std::function<void(Feature*)> take;
  std::function<void(Feature*)> give;
};

// Thrown out of a pass whose run was called off (an earlier pass ended the run).
struct PassCancelled {};

struct Feature {
  const uint8_t* first_seq = nullptr;  // letters of the pass's first sequence
  int64_t first_len = 0;               // its letters (the chunk size)
  int64_t reverse = 0;                 // 0 forward, 1 reverse complement
  int64_t diag_offset = 0;             // added to diagonal numbers during a scan
  std::vector<int64_t> buffer01;       // working cells of the banded kernels
  int64_t dots_printed = 1;            // progress dots printed in this pass
  int64_t TUcount[64] = {};            // candidate alignments by bit length of their score
  int64_t ungapped_threshold = 0;
  int64_t min_score = 0;
  // seed key index, per seed (allocated on first use, reused for every chunk)
  std::vector<int64_t> keycode_first[kMaxSeeds];   // 2^weight + 1 entries
  std::vector<int64_t> keycode_bucket[kMaxSeeds];  // 2^weight entries
  std::vector<int64_t> keycode_count[kMaxSeeds];   // 2^weight entries
  std::vector<int64_t> keycode_first_list_pos[kMaxSeeds];  // kKeyListCapacity entries
  int64_t keycode_first_list_count[kMaxSeeds] = {};
  HashedKeys hashed_keys[kMaxSeeds];  // the index of the keys present, for the calls that build one
  bool index_hashed[kMaxSeeds] = {};   // the last index call of the seed built hashed_keys
  int64_t direct_listed_count[kMaxSeeds] = {};  // keys listed by the last call into the direct tables
  // the strand state the next index call of each seed continues, and whether this
  // record's own tables hold the low-complexity marks
  IndexCarry index_carry[kMaxSeeds];
  bool key_marks[kMaxSeeds] = {};
  const IndexHandoff* index_handoff = nullptr;  // none: the record's own state is the strand's
  const KeyTableLending* key_table_lending = nullptr;  // none: the record keeps or frees its own tables
  bool key_tables_lent = false;  // it holds a lent set now
  const std::atomic<bool>* cancel = nullptr;    // when set, the pass stops at its next flush
  const ExtensionHelp* extension_help = nullptr;  // other threads extending its chains, or none
  int64_t pass_ordinal = 0;  // the pass's place in the run, in the one-thread order
  // false: the key tables go back to the system once the scan has its own copies of the
  // index, and the scan's own tables when it ends (many threads each holding a set would
  // multiply the memory of a run)
  bool keep_tables = true;
  // chains (first cell is a sentinel) and the pass's alignments
  TupleList* tuple_list = nullptr;
  TupleList* tuple_list_last = nullptr;
  // The scan of the later part of a second sequence: its list starts with the chains it
  // made before its own part, up to this cell, which stand for chains of the earlier part's
  // scan. Its flushes count those that grow and never extend them (nullptr: none).
  TupleList* borrowed_last = nullptr;
  int64_t borrowed_actives = 0;  // the growing ones the last flush counted, at most 5
  MA* MA_list = nullptr;
  MA* MA_list_last = nullptr;
  int64_t scan_pos = 0;     // current scan position on the second sequence
  int64_t chunk = 0;        // second-file chunk being scanned
  int64_t first_chunk = 0;  // first-file chunk indexed in this pass
  // processor times in microseconds
  uint64_t clock_mark = 0;
  uint64_t cpu_preproc = 0, cpu_chain = 0, cpu_align = 0, cpu_postproc = 0;
  // counters of the run report, summed over every pass of the strand
  int64_t nb_keys_removed = 0;
  int64_t nb_single_hits = 0, nb_single_hit_tests = 0, nb_single_hit_exts = 0;
  int64_t nb_chains_built = 0, nb_align_detected = 0;
  int64_t nb_grouping_tests = 0, nb_align_postpros = 0, nb_align_linked = 0;
  // grouping state
  int64_t window_size = 0;
  int64_t window_pos = 0;
  queue_MA end_queue = {nullptr, nullptr};
  AvlTree* diag_tree = nullptr;
  // alignment statistics scratch
  uint64_t tri_count1[64] = {}, tri_count2[64] = {}, tri_count_match[64] = {};
  int64_t** tri_pair_count = nullptr;  // 64 x 64
  SearchScratch* search_scratch = nullptr;
};

// Exchanges the direct key tables of f with those of set.
void swap_key_tables(Feature* f, KeyTableSet& set);
// Gives back the set f holds, if it holds one.
void give_back_key_tables(Feature* f);

// A new search state with its tables and scratch buffers.
Feature* InitFeature();
// Releases the per-seed key lists of a search state that never indexes a sequence (an
// index call would make them again): those of the extension jobs and of the later part of
// a scan, one each per thread.
void release_key_lists(Feature* f);
// Releases a search state made by InitFeature (the alignments it holds are not its own).
void free_feature(Feature* f);

// Prepares f for a pass over one first-file chunk.
void prepare_feature_for_pass(Feature* f, const uint8_t* first_seq, int64_t first_len,
                              int64_t reverse, int64_t first_chunk, int64_t ungapped_threshold,
                              int64_t min_score);

// Scan and extension, filter, grouping and sort of one strand pass.
void strand_pass(Feature* f);

// On: computes what every pass reads and nobody writes during the search (the compiled
// seeds, the keys of the scanned letters, on up to threads threads) and freezes it, so that
// passes may run on several threads; off: lets it change again.
void share_search_data(bool on, int64_t threads = 1);

// Processor time of the calling thread in microseconds.
uint64_t processor_time();
// Adds the processor time since f's mark to field and moves the mark.
void add_elapsed(Feature* f, uint64_t& field);

// The counters and processor times a pass adds to its strand's totals, in the order of
// kPassCounters and kPassTimes (feature.cpp).
struct PassTotals {
  int64_t counters[9] = {};
  uint64_t times[4] = {};
};
// Takes f's counters and times out of it (they become 0).
PassTotals take_pass_totals(Feature* f);
// Adds a pass's counters and times to f's.
void add_pass_totals(Feature* f, const PassTotals& t);
