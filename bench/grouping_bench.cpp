// Grouping of a synthetic alignment list: n alignments of 60 letters in groups of four
// neighbours (20 letters apart, each one diagonal further), the groups spread over 20000
// diagonals. Every group merges into one alignment over the sweeps; the time per
// alignment shows whether the grouping stays linear in the list length.
//
//   cmake -S . -B build-bench -DKIVO_BENCH=ON && cmake --build build-bench -j4 --target grouping_bench
//   build-bench/bench/grouping_bench
#include <benchmark/benchmark.h>

#include <cstdint>

#include "control/feature.h"
#include "control/run_data.h"
#include "control/settings.h"
#include "postproc/containers.h"
#include "postproc/grouping.h"
#include "search/records.h"

namespace {

void build_list(Feature* f, int64_t n) {
  f->MA_list = f->MA_list_last = nullptr;
  for (int64_t i = 0; i < n; i++) {
    const int64_t group = i / 4;
    const int64_t piece = i % 4;
    MA* ma = new MA();
    ma->begin2 = group * 400 + piece * 80;
    ma->end2 = ma->begin2 + 60;
    const int64_t diagonal = (group * 7919) % 20000 + piece;  // begin1 - begin2
    ma->begin1 = ma->begin2 + diagonal + 20000;
    ma->end1 = ma->begin1 + 60;
    ma->score = 250;
    ma->tuples = CreateTuple(ma->end2, ma->end2 - ma->end1, 60);
    if (f->MA_list == nullptr)
      f->MA_list = ma;
    else
      f->MA_list_last->next = ma;
    f->MA_list_last = ma;
  }
}

void free_list(Feature* f) {
  for (MA* ma = f->MA_list; ma != nullptr;) {
    MA* next = ma->next;
    free_MA(ma);
    ma = next;
  }
  f->MA_list = f->MA_list_last = nullptr;
}

void BM_regroup(benchmark::State& state) {
  set_default_settings();
  gv_delta = 6;
  gv_max_abs_score = 5;
  const int64_t n = state.range(0);
  second_file.size = n * 100 + 1000;
  Feature* f = new Feature();
  int64_t left = 0;
  for (auto _ : state) {
    state.PauseTiming();
    free_list(f);
    build_list(f, n);
    f->nb_align_linked = 0;
    state.ResumeTiming();
    regroup_MA_list(f);
    left = 0;
    for (MA* ma = f->MA_list; ma != nullptr; ma = ma->next) left++;
  }
  state.counters["merges"] = static_cast<double>(f->nb_align_linked);
  state.counters["alignments_left"] = static_cast<double>(left);
  state.counters["time_per_alignment"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetComplexityN(n);
  free_list(f);
  avl_free_tree(f->diag_tree);
  delete f;
}

}  // namespace

BENCHMARK(BM_regroup)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)->Complexity();

BENCHMARK_MAIN();
