// The list sort on growing lists of alignments: by score alone (block mode 0) and by
// blocks of equal second-file chunk (block mode 1). Time per alignment should grow
// only with log n.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "control/settings.h"
#include "output/sort.h"
#include "search/records.h"

namespace {

// n alignments with random scores over chunks of 16 consecutive alignments, linked in
// their creation order.
std::vector<MA> random_alignments(int64_t n) {
  std::vector<MA> store(static_cast<size_t>(n));
  std::mt19937_64 random(42);
  for (int64_t i = 0; i < n; ++i) {
    store[i] = MA{};
    store[i].score = static_cast<int64_t>(random() % 100000) - 1000;
    store[i].chunk = i / 16;
  }
  return store;
}

MA* relink(std::vector<MA>& store, MA** tail) {
  for (size_t i = 0; i + 1 < store.size(); ++i) store[i].next = &store[i + 1];
  store.back().next = nullptr;
  *tail = &store.back();
  return &store.front();
}

void BM_SortList(benchmark::State& state) {
  set_default_settings();
  gp_sort_chunk_key = chunk_key_of_digit(7);
  const int block_mode = static_cast<int>(state.range(1));
  std::vector<MA> store = random_alignments(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    MA* tail;
    MA* head = relink(store, &tail);
    state.ResumeTiming();
    sort_MA_list(&head, &tail, 1073741824, block_mode);
    benchmark::DoNotOptimize(head);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortList)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
