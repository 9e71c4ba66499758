// Start-up statistics: the seed-hit windows as the mutation rate grows (the random walk
// costs about rho^2 multiply-adds, which sets the largest rho accepted), and Lambda and K.
#include <benchmark/benchmark.h>

#include "control/settings.h"
#include "stats/hit_stats.h"
#include "stats/score_stats.h"

namespace {

// Arguments: the mutation rate and alpha, in percent, with the default seeds and indel
// rate.
void BM_SeedHitWindows(benchmark::State& state) {
  set_default_settings();
  gp_mutation_rate = state.range(0);
  gp_alpha = state.range(1);
  for (auto _ : state) {
    compute_seed_hit_windows();
    benchmark::DoNotOptimize(gv_delta);
  }
  state.counters["rho"] = static_cast<double>(gv_rho);
  state.counters["delta"] = static_cast<double>(gv_delta);
}
BENCHMARK(BM_SeedHitWindows)
    ->Args({25, 5})
    ->Args({50, 5})
    ->Args({55, 5})
    ->Args({60, 5})
    ->Args({62, 5})
    ->Args({63, 5})
    ->Args({61, 1})
    ->Unit(benchmark::kMillisecond);

void BM_LambdaAndK(benchmark::State& state) {
  set_default_settings();
  uint64_t first[4] = {10, 40, 40, 10};
  uint64_t second[4] = {10, 40, 40, 10};
  computeBaseFrequencies(first, second);
  computePairFrequencies();
  rescaleMatrixForComposition();
  for (auto _ : state) {
    const double lambda = computeLambda(gv_pair_freq);
    benchmark::DoNotOptimize(computeK(gv_pair_freq, lambda));
  }
}
BENCHMARK(BM_LambdaAndK)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
