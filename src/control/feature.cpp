#include "control/feature.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ctime>
#include <iterator>
#include <utility>
#include <vector>
#include <new>

#include "control/messages.h"
#include "control/run_data.h"
#include "output/sort.h"
#include "postproc/containers.h"
#include "postproc/grouping.h"
#include "postproc/ma_stats.h"
#include "search/bridge_vector.h"
#include "search/handover.h"
#include "search/search_scratch.h"
#include "search/kernels.h"
#include "search/key_cache.h"
#include "search/scan.h"
#include "search/scan_core.h"
#include "seeds/key_index.h"

namespace {

constexpr int64_t kBandedCells = 4194304;

// The six progress steps of the post-processing. Each has a run-wide counter that every
// pass moves on once; its text is written when the counter reaches 2. Every pass reaches
// every step, so that happens during the run's second strand pass (ordinal 1), whichever
// thread runs it and whenever.
enum ProgressStep { kStepA, kStepB, kStepC, kStepD, kStepE, kStepF, kSteps };
const char* const kStepText[kSteps] = {" filtering   ...  ", "finished\n", "\n\n grouping   ....  ",
                                       "finished\n",         " sorting   .....  ", "finished\n"};

void progress_step(const Feature* f, ProgressStep step) {
  if (gp_selected_chunk == 0) return;
  if (f->pass_ordinal + 1 == 2) {
    message_write(kStepText[step]);
    message_flush();
  }
}

void AllocInitFeature(Feature* feature) {
  // Only the slots of the seeds in use: an index call gives any other slot its list.
  for (int64_t i = 0; i < kMaxSeeds; ++i) {
    try {
      if (i < gp_nb_motifs) feature->keycode_first_list_pos[i].resize(kKeyListCapacity);
    } catch (const std::bad_alloc&) {
      allocation_failed("feature->keycode_first_list_pos[i]", "AllocInitFeature()");
    }
    feature->keycode_first_list_count[i] = 0;
  }
}

// The counters of candidate alignments live inside the record; they start at zero.
void CreateCountMA(Feature* f) {
  for (int64_t& count : f->TUcount) count = 0;
}

// One input file of one chunk is compared with itself; anything else is assembled
// against every chunk of the second file.
bool assembles() { return gp_nb_files == 2 || first_file.nbchunks >= 2; }

void scan_and_extend(Feature* f) {
  const bool assemble = assembles();
  if (assemble) {
    Assemble(f->first_seq, f->first_len, second_file.data, second_file.size, second_file.nbchunks,
             second_file.chunksize.data(), second_file.chunkstart.data(), f);
  } else if (f->reverse) {
    const uint8_t* forward = first_file.data + first_file.chunkstart[f->first_chunk];
    scan_reverse(f->first_seq, forward, f->first_len, f);
  } else {
    scan_self(f->first_seq, f->first_len, f);
  }
}

}  // namespace

Feature* InitFeature() {
  Feature* feature = new (std::nothrow) Feature();
  KIVO_CHECK_ALLOC(feature, "InitFeature()");
  feature->tuple_list = feature->tuple_list_last = nullptr;
  feature->MA_list = feature->MA_list_last = nullptr;
  feature->scan_pos = feature->chunk = feature->diag_offset = 0;
  feature->ungapped_threshold = feature->min_score = 0;
  AllocInitFeature(feature);
  feature->dots_printed = 1;
  initialise_aligment(kBandedCells, feature);
  CreateCountMA(feature);
  feature->tri_pair_count = int_directtable(64, 64, 0);
  return feature;
}

void release_key_lists(Feature* f) {
  for (std::vector<int64_t>& list : f->keycode_first_list_pos) std::vector<int64_t>().swap(list);
}

void free_feature(Feature* f) {
  if (f == nullptr) return;
  delete f->search_scratch;
  free_directtable(f->tri_pair_count);
  avl_free_tree(f->diag_tree);
  delete f;
}

void swap_key_tables(Feature* f, KeyTableSet& set) {
  for (int64_t s = 0; s < kMaxSeeds; ++s) {
    f->keycode_first[s].swap(set.first[s]);
    f->keycode_bucket[s].swap(set.bucket[s]);
    f->keycode_count[s].swap(set.count[s]);
    f->keycode_first_list_pos[s].swap(set.listed[s]);
    std::swap(f->direct_listed_count[s], set.listed_count[s]);
    std::swap(f->key_marks[s], set.marks[s]);
  }
}

void give_back_key_tables(Feature* f) {
  if (!f->key_tables_lent) return;
  f->key_tables_lent = false;
  f->key_table_lending->give(f);
}

void prepare_feature_for_pass(Feature* f, const uint8_t* first_seq, int64_t first_len, int64_t reverse,
                              int64_t first_chunk, int64_t ungapped_threshold, int64_t min_score) {
  f->MA_list = f->MA_list_last = nullptr;
  f->scan_pos = f->chunk = f->diag_offset = f->dots_printed = 0;
  f->ungapped_threshold = ungapped_threshold;
  f->min_score = min_score;
  f->first_seq = first_seq;
  f->first_len = first_len;
  f->reverse = reverse;
  f->first_chunk = first_chunk;
}

namespace {

// A pass's alignment list this long has its statistics measured on the pass's helpers
// before the filter walks it, in batches of this many alignments.
constexpr size_t kMeasureLeast = 128;
constexpr size_t kMeasureBatch = 32;

struct MeasureBatch {
  ExtensionJob job;
  size_t first = 0, end = 0;  // list positions
  int failure = -1;
  MessageBuffer messages;
  uint64_t cpu = 0;  // processor time of its run
};

// Each alignment's statistics depend on nothing but its own letters and columns, so they
// can be measured anywhere; the filter then keeps and frees the alignments in order as the
// pass alone does. A batch that meets an error is measured again by the filter, which then
// meets it where the one-thread run does. Returns, in list order, which are measured.
std::vector<char> measure_on_helpers(Feature* f, const uint8_t* first_seq, const uint8_t* second_data,
                                     const int64_t* second_chunkstart) {
  std::vector<char> measured;
  const ExtensionHelp* help = f->extension_help;
  if (help == nullptr) return measured;
  std::vector<MA*> list;
  for (MA* ma = f->MA_list; ma != nullptr; ma = ma->next) list.push_back(ma);
  if (list.size() < kMeasureLeast) return measured;
  measured.assign(list.size(), 0);
  const int64_t min_score = f->min_score;
  std::vector<std::unique_ptr<MeasureBatch>> batches;
  for (size_t at = 0; at < list.size(); at += kMeasureBatch) {
    batches.push_back(std::make_unique<MeasureBatch>());
    MeasureBatch* b = batches.back().get();
    b->first = at;
    b->end = std::min(list.size(), at + kMeasureBatch);
    b->job.task = [b, &list, min_score, first_seq, second_data, second_chunkstart] {
      const uint64_t t0 = processor_time();
      b->failure = run_captured(&b->messages, [&] {
        Feature* scratch = job_state();
        for (size_t i = b->first; i < b->end; ++i)
          if (list[i]->score > min_score)
            measure_MA_stats(scratch, list[i], first_seq, second_data + second_chunkstart[list[i]->chunk]);
      });
      b->cpu = processor_time() - t0;
    };
    help->submit(&b->job);
  }
  // The batches' time is the pass's, wherever they ran; the other jobs this thread runs
  // while it waits are their own passes'.
  for (const std::unique_ptr<MeasureBatch>& b : batches) {
    f->clock_mark += help->await(&b->job);
    f->cpu_postproc += b->cpu;
    if (b->failure != -1) continue;
    for (size_t i = b->first; i < b->end; ++i) measured[i] = list[i]->score > min_score;
  }
  return measured;
}

}  // namespace

void strand_pass(Feature* f) {
  // The scan marks its own start; marking here too keeps the post-processing time of
  // a pass meaningful whatever the scan does.
  f->clock_mark = processor_time();
  {
    // the bridges of the pass read a byte copy of the scores, fixed for the pass
    const BridgeScores bridge_scores;
    scan_and_extend(f);
  }

  progress_step(f, kStepA);
  if (f->MA_list != nullptr) {
    const std::vector<char> measured =
        measure_on_helpers(f, f->first_seq, second_file.data, second_file.chunkstart.data());
    filter_MA_list(f, f->first_seq, second_file.data, second_file.chunkstart.data(),
                   measured.empty() ? nullptr : &measured);
  }
  progress_step(f, kStepB);
  progress_step(f, kStepC);
  if (f->MA_list != nullptr) regroup_MA_list(f);
  progress_step(f, kStepD);
  progress_step(f, kStepE);
  if (f->MA_list != nullptr) sort_strand_MA_list(f);
  progress_step(f, kStepF);

  const uint64_t now = processor_time();
  f->cpu_postproc += now - f->clock_mark;
  f->clock_mark = now;
}

void share_search_data(bool on, int64_t threads) {
  if (!on) {
    freeze_key_cache(false);
    return;
  }
  for (int64_t s = 0; s < gp_nb_motifs; ++s) seed_code(s);
  if (!reference_scan()) {
    const bool cached = assembles() ? prepare_key_cache(second_file.data, second_file.size)
                                    : first_file.nbchunks > 0 &&
                                          prepare_key_cache(first_file.data + first_file.chunkstart[0],
                                                            first_file.chunksize[0]);
    if (cached)
      for (int64_t s = 0; s < gp_nb_motifs; ++s) cached_window_keys(s, threads);
  }
  freeze_key_cache(true);
}

uint64_t processor_time() {
  // The thread's own time: passes on other threads add theirs to their own search states.
  timespec t{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
  return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

void add_elapsed(Feature* f, uint64_t& field) {
  const uint64_t now = processor_time();
  field += now - f->clock_mark;
  f->clock_mark = now;
}

namespace {

// What a pass counts into its strand's totals.
constexpr int64_t Feature::*kPassCounters[] = {
    &Feature::nb_keys_removed,   &Feature::nb_single_hits,    &Feature::nb_single_hit_tests,
    &Feature::nb_single_hit_exts, &Feature::nb_chains_built,  &Feature::nb_align_detected,
    &Feature::nb_grouping_tests, &Feature::nb_align_postpros, &Feature::nb_align_linked};
constexpr uint64_t Feature::*kPassTimes[] = {&Feature::cpu_preproc, &Feature::cpu_chain, &Feature::cpu_align,
                                            &Feature::cpu_postproc};
static_assert(std::size(kPassCounters) == std::size(PassTotals{}.counters));
static_assert(std::size(kPassTimes) == std::size(PassTotals{}.times));

}  // namespace

PassTotals take_pass_totals(Feature* f) {
  PassTotals t;
  for (size_t i = 0; i < std::size(kPassCounters); ++i) std::swap(t.counters[i], f->*kPassCounters[i]);
  for (size_t i = 0; i < std::size(kPassTimes); ++i) std::swap(t.times[i], f->*kPassTimes[i]);
  return t;
}

void add_pass_totals(Feature* f, const PassTotals& t) {
  for (size_t i = 0; i < std::size(kPassCounters); ++i) f->*kPassCounters[i] += t.counters[i];
  for (size_t i = 0; i < std::size(kPassTimes); ++i) f->*kPassTimes[i] += t.times[i];
}
