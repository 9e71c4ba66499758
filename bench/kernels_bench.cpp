// The extension kernels and the region realignment on related sequences (a copy with
// substitutions and short indels), at the sizes the extension meets: extensions as long as
// the border margin, bridges across the gaps of a chain, realigned regions between tuples
// and at the borders. Reports band cells per second where the work is a band.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "control/feature.h"
#include "control/settings.h"
#include "input/letters.h"
#include "output/realign.h"
#include "search/bridge_vector.h"
#include "search/kernels.h"
#include "search/scan_core.h"

namespace {

struct Pair {
  std::vector<uint8_t> a, b;
};

// n letters and a copy of them with about 10% substitutions and 2% one-letter indels.
Pair related(int64_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Pair p;
  for (int64_t i = 0; i < n; ++i) p.a.push_back(static_cast<uint8_t>(rng() % 4));
  for (int64_t i = 0; i < n; ++i) {
    const uint64_t r = rng() % 100;
    if (r < 1) continue;                                              // deletion
    if (r < 2) p.b.push_back(static_cast<uint8_t>(rng() % 4));        // insertion
    p.b.push_back(r < 12 ? static_cast<uint8_t>(rng() % 4) : p.a[i]);  // substitution or copy
  }
  while (static_cast<int64_t>(p.b.size()) < n) p.b.push_back(static_cast<uint8_t>(rng() % 4));
  return p;
}

void setup(int64_t delta) {
  set_default_settings();
  gv_delta = delta;
}

// One rightward and one leftward banded extension over `length` letters.
void BM_BandedExtension(benchmark::State& state) {
  const int64_t delta = state.range(0), length = state.range(1);
  setup(delta);
  Feature f;
  initialise_aligment(4194304, &f);
  const Pair p = related(length, 1);
  for (auto _ : state) {
    int64_t best = 0, o1 = 0, o2 = 0;
    right_extend_banded(p.a.data(), 0, length, p.b.data(), 0, length, 1000, best, o1, o2, &f);
    benchmark::DoNotOptimize(best);
    best = 0;
    left_extend_banded(p.a.data(), length, length, p.b.data(), length, length, 1000, best, o1, o2, &f);
    benchmark::DoNotOptimize(best);
  }
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(2 * length * (2 * delta + 3)),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BandedExtension)->Args({6, 142})->Args({6, 1000})->Args({20, 1000});

// The shifted estimate over the same lengths.
void BM_ShiftedExtension(benchmark::State& state) {
  const int64_t delta = state.range(0), length = state.range(1);
  setup(delta);
  const Pair p = related(length, 2);
  for (auto _ : state) {
    int64_t best = 0, o1 = 0, o2 = 0;
    right_extend_shift(p.a.data(), 0, length, p.b.data(), delta, length - delta, 25, best, o1, o2);
    benchmark::DoNotOptimize(best);
    best = 0;
    left_extend_shift(p.a.data(), length, length, p.b.data(), length - delta, length - delta, 25, best, o1, o2);
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_ShiftedExtension)->Args({6, 142})->Args({6, 1000});

// The shifted estimate as the chains of a genome pair mostly meet it: from the ends of a
// chance alignment into unrelated letters, with the limits of the border margin, where
// most walks stop after a few steps. Argument: 0 the plain build, 1 the AVX2 build.
void BM_ShiftedChance(benchmark::State& state) {
  const bool avx2 = state.range(0) == 1;
  if (avx2 && !shift_kernels_use_avx2()) {
    state.SkipWithError("no AVX2 on this processor");
    return;
  }
  setup(6);
  const int64_t margin = 142, length = 1 << 16, starts = 4096;  // letters that stay in cache
  const Pair p = related(length, 7);
  const Pair q = related(length, 8);  // unrelated to p
  std::mt19937_64 rng(9);
  std::vector<int64_t> at1, at2;
  for (int64_t k = 0; k < starts; ++k) {
    at1.push_back(margin + static_cast<int64_t>(rng() % (length - 2 * margin)));
    at2.push_back(margin + static_cast<int64_t>(rng() % (length - 2 * margin)));
  }
  const auto left = avx2 ? left_extend_shift_avx2 : left_extend_shift_plain;
  const auto right = avx2 ? right_extend_shift_avx2 : right_extend_shift_plain;
  int64_t k = 0;
  for (auto _ : state) {
    int64_t best = 0, o1 = at1[k], o2 = at2[k];
    left(p.a.data(), at1[k], margin, q.a.data(), at2[k], margin, 25, best, o1, o2);
    benchmark::DoNotOptimize(best);
    best = 0;
    right(p.a.data(), at1[k], margin, q.a.data(), at2[k], margin, 25, best, o1, o2);
    benchmark::DoNotOptimize(best);
    k = (k + 1) % starts;
  }
}
BENCHMARK(BM_ShiftedChance)->Arg(0)->Arg(1);

// The settings and band memory of the bridge benchmarks, on the 16-bit bridge (vector) or
// the 64-bit band; the score bytes are taken after it, from the settings' matrix.
void setup_bridges(int64_t delta, bool vector, Feature& f) {
  setup(delta);
  use_bridge_vector(vector);
  initialise_aligment(4194304, &f);
}

// Bridges between tuples g1 and g2 letters apart, on the 64-bit band (vector 0) or the
// 16-bit one (vector 1).
void BM_Bridge(benchmark::State& state) {
  const int64_t delta = 6, g1 = state.range(0), g2 = state.range(1);
  Feature f;
  setup_bridges(delta, state.range(2) != 0, f);
  const BridgeScores scores;
  const Pair p = related(g1 + g2 + 10, 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(bridge_banded(p.a.data(), 0, g1, p.b.data(), 0, g2, 1000, &f));
  }
  const int64_t W = (g1 > g2 ? g1 - g2 : g2 - g1) + 2 * delta + 3;
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(std::min(g1, g2) * W),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Bridge)->ArgsProduct({{20}, {18}, {0, 1}})->ArgsProduct({{120}, {118}, {0, 1}})->ArgsProduct({{130}, {40}, {0, 1}});

// Bridges across unrelated letters, where the band may die out part way, as it does for a
// large share of the chains of a genome pair; "died" tells whether it did.
void BM_BridgeDying(benchmark::State& state) {
  const int64_t delta = 6, g1 = state.range(0), g2 = state.range(1);
  Feature f;
  setup_bridges(delta, state.range(3) != 0, f);
  const BridgeScores scores;
  const Pair p = related(g1 + g2 + 10, 5);
  const Pair q = related(g1 + g2 + 10, 6);  // unrelated to p
  const int64_t V = state.range(2);
  int64_t score = 0;
  for (auto _ : state) {
    score = bridge_banded(p.a.data(), 0, g1, q.a.data(), 0, g2, V, &f);
    benchmark::DoNotOptimize(score);
  }
  state.counters["died"] = score == -V ? 1 : 0;
}
BENCHMARK(BM_BridgeDying)
    ->ArgsProduct({{100}, {90}, {135}, {0, 1}})
    ->ArgsProduct({{130}, {40}, {135}, {0, 1}})
    ->ArgsProduct({{100}, {90}, {25}, {0, 1}});

// Two bridges of a chain's typical length (about 60 letters, delta 10) one after the
// other (lanes 0) or side by side (lanes 1), across related letters (related 1) or
// unrelated ones, where the bands die part way.
void BM_BridgePair(benchmark::State& state) {
  const int64_t delta = 10, g1 = 60, g2 = 57;
  Feature f;
  setup_bridges(delta, true, f);
  const BridgeScores scores;
  const Pair p = related(200, 11), q = related(200, 12);
  const std::vector<uint8_t>& second = state.range(1) != 0 ? p.b : q.a;
  const BridgeQuery queries[2] = {{p.a.data(), 0, g1, second.data(), 0, g2, 60},
                                  {p.a.data(), 80, g2, second.data(), 80, g1, 60}};
  for (auto _ : state) {
    int64_t score[2];
    if (state.range(0) != 0) {
      bool done[2];
      bridge_banded_lanes(queries, 2, score, done);
    } else {
      for (int i = 0; i < 2; ++i) {
        const BridgeQuery& b = queries[i];
        score[i] = bridge_banded(b.s1, b.p1, b.g1, b.s2, b.p2, b.g2, b.V, &f);
      }
    }
    benchmark::DoNotOptimize(score[0]);
    benchmark::DoNotOptimize(score[1]);
  }
}
BENCHMARK(BM_BridgePair)->ArgsProduct({{0, 1}, {0, 1}});

// The wide bands of -m 50 (delta 31, bridges of up to thousands of letters) on 32-bit
// cells (vector 1) or the 64-bit band (vector 0), across related letters (related 1) or
// unrelated ones, where the band dies part way.
void BM_WideBridge(benchmark::State& state) {
  const int64_t delta = 31, g1 = state.range(0), g2 = state.range(1);
  Feature f;
  setup_bridges(delta, state.range(3) != 0, f);
  const BridgeScores scores;
  const Pair p = related(g1 + g2 + 10, 7);
  const Pair q = related(g1 + g2 + 10, 8);
  const std::vector<uint8_t>& second = state.range(2) != 0 ? p.b : q.a;
  for (auto _ : state) benchmark::DoNotOptimize(bridge_banded(p.a.data(), 0, g1, second.data(), 0, g2, 150, &f));
}
BENCHMARK(BM_WideBridge)->ArgsProduct({{400}, {380}, {0, 1}, {0, 1}})->ArgsProduct({{2500}, {2470}, {0, 1}, {0, 1}});

// One region realigned and traced: between two tuples and at a border.
void BM_RealignRegion(benchmark::State& state) {
  const int64_t delta = 6, k = state.range(1);
  const RegionKind kind = static_cast<RegionKind>(state.range(0));
  setup(delta);
  const Pair p = related(k + 10, 4);
  const RegionNames names = {"left()", "between()", "right()"};
  std::vector<uint8_t> codes;
  for (auto _ : state) {
    realign_region(kind, p.a.data(), 0, k, p.b.data(), 0, k - 1, names, codes);
    benchmark::DoNotOptimize(codes.data());
  }
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(k * (2 * delta + 4)),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RealignRegion)->Args({1, 30})->Args({1, 140})->Args({0, 140})->Args({2, 140});

// The scan's test of cached window keys against the bitmap of the keys in the index, 64
// windows a call, on a bitmap of 18-bit keys holding few (a short record) or most of them.
void BM_PresentMask(benchmark::State& state) {
  constexpr uint32_t kKeys = uint32_t{1} << 18;
  const bool vector = state.range(0) != 0;
  const uint64_t density_percent = static_cast<uint64_t>(state.range(1));
  std::mt19937_64 rng(9);
  std::vector<uint64_t> present(kKeys / 64 + 1, 0);
  for (uint32_t k = 0; k < kKeys; ++k)
    if (rng() % 100 < density_percent) present[k >> 6] |= uint64_t{1} << (k & 63);
  std::vector<uint32_t> keys(1 << 16);
  for (uint32_t& k : keys) k = static_cast<uint32_t>(rng() % kKeys);
  size_t at = 0;
  for (auto _ : state) {
    const uint32_t* block = keys.data() + at;
    benchmark::DoNotOptimize(vector ? present_mask_avx2(block, 64, present.data(), kKeys)
                                    : present_mask_plain(block, 64, present.data(), kKeys));
    at = (at + 64) & (keys.size() - 1);
  }
  state.counters["windows/s"] = benchmark::Counter(64, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PresentMask)->ArgsProduct({{0, 1}, {1, 50}});

}  // namespace

BENCHMARK_MAIN();
