#include "control/feature.h"

#include <cstdio>
#include <ctime>
#include <new>

#include "control/messages.h"
#include "control/run_data.h"
#include "output/sort.h"
#include "postproc/grouping.h"
#include "postproc/ma_stats.h"
#include "search/bridge_vector.h"
#include "search/kernels.h"
#include "search/scan.h"

namespace {

constexpr int64_t kBandedCells = 4194304;

// The six progress steps of the post-processing. Each has a run-wide counter; its text is
// written once, when the counter reaches 2, i.e. during the run's second strand pass.
enum ProgressStep { kStepA, kStepB, kStepC, kStepD, kStepE, kStepF, kSteps };
const char* const kStepText[kSteps] = {" filtering   ...  ", "finished\n", "\n\n grouping   ....  ",
                                       "finished\n",         " sorting   .....  ", "finished\n"};
int64_t step_counter[kSteps] = {};

void progress_step(ProgressStep step) {
  if (gp_selected_chunk == 0) return;
  if (++step_counter[step] == 2) {
    std::fputs(kStepText[step], stderr);
    std::fflush(nullptr);
  }
}

void AllocInitFeature(Feature* feature) {
  for (int64_t i = 0; i < kMaxSeeds; ++i) {
    try {
      feature->keycode_first_list_pos[i].resize(kKeyListCapacity);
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
void scan_and_extend(Feature* f) {
  const bool assemble = gp_nb_files == 2 || first_file.nbchunks >= 2;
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

void strand_pass(Feature* f) {
  // The scan marks its own start; marking here too keeps the post-processing time of
  // a pass meaningful whatever the scan does.
  f->clock_mark = processor_time();
  {
    // the bridges of the pass read a byte copy of the scores, fixed for the pass
    const BridgeScores bridge_scores;
    scan_and_extend(f);
  }

  progress_step(kStepA);
  if (f->MA_list != nullptr) filter_MA_list(f, f->first_seq, second_file.data, second_file.chunkstart.data());
  progress_step(kStepB);
  progress_step(kStepC);
  if (f->MA_list != nullptr) regroup_MA_list(f);
  progress_step(kStepD);
  progress_step(kStepE);
  if (f->MA_list != nullptr) sort_strand_MA_list(f);
  progress_step(kStepF);

  const uint64_t now = processor_time();
  f->cpu_postproc += now - f->clock_mark;
  f->clock_mark = now;
}

uint64_t processor_time() {
  const std::clock_t ticks = std::clock();
  if (ticks == static_cast<std::clock_t>(-1)) return 0;
  // Ticks of one microsecond.
  return static_cast<uint64_t>(ticks) * 1000000u / static_cast<uint64_t>(CLOCKS_PER_SEC);
}
