// The three column walks of one long gapped alignment: the statistics, the drawing (to
// /dev/null) and the PSL block columns, the last one both as one walk for the four
// columns and as four walks, one per column. The alignment covers `length` letters with
// 10% substitutions and an indel of 1 to 4 letters every 300 letters; every gapped
// region holds the indel and 6 letters on each side, so the realignment cost per letter
// shows whether it stays within the band.
//
//   cmake -S . -B build-bench -DKIVO_BENCH=ON && cmake --build build-bench -j4 --target
//   output_bench build-bench/bench/output_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "control/feature.h"
#include "control/run_data.h"
#include "control/settings.h"
#include "output/display.h"
#include "output/psl.h"
#include "postproc/ma_stats.h"
#include "search/records.h"

namespace {

struct Fixture {
  std::vector<uint8_t> s1, s2;
  MA* ma = nullptr;
};

// s2 is s1 with substitutions and indels; the tuples are the stretches between the
// gapped regions (6 letters on both sides, the indel, 6 letters on both sides).
Fixture make_alignment(int64_t length) {
  std::mt19937_64 rng(20261222);
  Fixture fx;
  for (int64_t i = 0; i < length; ++i) fx.s1.push_back(static_cast<uint8_t>(rng() % 4));
  int64_t i = 0;
  auto copy = [&](int64_t n) {
    for (int64_t k = 0; k < n; ++k, ++i)
      fx.s2.push_back(rng() % 10 == 0 ? static_cast<uint8_t>((fx.s1[i] + 1 + rng() % 3) % 4)
                                      : fx.s1[i]);
  };
  fx.ma = new MA();
  Tuple** link = &fx.ma->tuples;
  while (true) {
    const int64_t b1 = i, b2 = static_cast<int64_t>(fx.s2.size());
    const int64_t n = std::min<int64_t>(300, length - i);
    copy(n);
    *link = CreateTuple(b2 + n, b2 - b1, n);
    link = &(*link)->next;
    if (i + 16 >= length) break;
    copy(6);
    const int64_t indel = 1 + static_cast<int64_t>(rng() % 4);
    if (rng() % 2 == 0)
      i += indel;  // letters of s1 facing gaps
    else
      for (int64_t k = 0; k < indel; ++k) fx.s2.push_back(static_cast<uint8_t>(rng() % 4));
    copy(6);
  }
  fx.ma->begin1 = 0;
  fx.ma->begin2 = 0;
  fx.ma->end1 = i;
  fx.ma->end2 = static_cast<int64_t>(fx.s2.size());
  fx.ma->score = 1000000;
  fx.ma->entropy = 6.0f;
  return fx;
}

void setup() {
  set_default_settings();
  gv_delta = 6;
  first_file.nbchunks = 1;
  first_file.chunksize = {1 << 30};
  first_file.chunkstart = {0};
}

void BM_statistics(benchmark::State& state) {
  setup();
  Fixture fx = make_alignment(state.range(0));
  Feature f;
  f.tri_pair_count = int_directtable(64, 64, 0);
  for (auto _ : state) {
    compute_MA_stats(&f, fx.ma, fx.s1.data(), fx.s2.data());
    benchmark::DoNotOptimize(fx.ma->gap_columns);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  free_MA(fx.ma);
}

void BM_display(benchmark::State& state) {
  setup();
  Fixture fx = make_alignment(state.range(0));
  std::FILE* saved = stdout;
  stdout = std::fopen("/dev/null", "w");
  for (auto _ : state) display_MA(fx.s1.data(), fx.s2.data(), fx.ma);
  std::fclose(stdout);
  stdout = saved;
  state.SetItemsProcessed(state.iterations() * state.range(0));
  free_MA(fx.ma);
}

void BM_psl_one_walk(benchmark::State& state) {
  setup();
  Fixture fx = make_alignment(state.range(0));
  for (auto _ : state) {
    std::vector<PslBlock> blocks = PSL_blocks(fx.s1.data(), fx.s2.data(), fx.ma);
    benchmark::DoNotOptimize(PSL_query_inserts(blocks) + PSL_target_inserts(blocks));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  free_MA(fx.ma);
}

void BM_psl_four_walks(benchmark::State& state) {
  setup();
  Fixture fx = make_alignment(state.range(0));
  for (auto _ : state) {
    int64_t total = 0;
    for (int kind = 0; kind < 4; ++kind)
      total += static_cast<int64_t>(PSL_blocks(fx.s1.data(), fx.s2.data(), fx.ma).size());
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  free_MA(fx.ma);
}

}  // namespace

BENCHMARK(BM_statistics)->Arg(10000)->Arg(100000);
BENCHMARK(BM_display)->Arg(10000)->Arg(100000);
BENCHMARK(BM_psl_one_walk)->Arg(10000)->Arg(100000);
BENCHMARK(BM_psl_four_walks)->Arg(10000)->Arg(100000);

BENCHMARK_MAIN();
