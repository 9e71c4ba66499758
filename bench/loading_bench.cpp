// Loading a 100 MB multi-FASTA file: the reader (one read through zlib, two passes in
// memory) against two byte-per-byte buffered reads of the same file with a rewind, which
// is what a reader that takes one library call per byte and reads its file twice pays at
// the least. Prints the time per load, the throughput and the peak resident memory.
//
//   cmake -S . -B build-bench -DKIVO_BENCH=ON && cmake --build build-bench -j4
//   ./build-bench/bench/kivo_bench_loading [--benchmark_repetitions=3]
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "control/settings.h"
#include "input/fasta.h"

namespace {

constexpr int64_t kTargetBytes = 100 * 1000 * 1000;

// A deterministic file: records of 1 to 3 Mb in 60-letter lines, mostly ACGT with a few
// N runs and lower-case stretches, written once per process.
char file_name[64];

void remove_test_file() { std::remove(file_name); }

const std::string& test_file() {
  static const std::string path = [] {
    std::snprintf(file_name, sizeof file_name, "/tmp/kivo_bench_loading_%ld.fa", static_cast<long>(getpid()));
    const std::string name = file_name;
    FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::mt19937_64 rng(20261222);
    const char upper[] = "ACGT", lower[] = "acgt";
    int64_t written = 0;
    std::string line;
    for (int record = 0; written < kTargetBytes; ++record) {
      written += std::fprintf(f, ">chr%d synthetic record %d\n", record, record);
      const int64_t letters = 1000000 + static_cast<int64_t>(rng() % 2000000);
      for (int64_t done = 0; done < letters && written < kTargetBytes;) {
        line.clear();
        const bool masked = rng() % 50 == 0, unknown = rng() % 200 == 0;
        for (int i = 0; i < 60 && done < letters; ++i, ++done)
          line += unknown ? 'N' : (masked ? lower : upper)[rng() & 3];
        line += '\n';
        written += static_cast<int64_t>(std::fwrite(line.data(), 1, line.size(), f));
      }
    }
    std::fclose(f);
    std::atexit(remove_test_file);
    return name;
  }();
  return path;
}

void add_file_counters(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTargetBytes);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_CreateData(benchmark::State& state) {
  set_default_settings();
  const std::string& path = test_file();
  for (auto _ : state) {
    SequenceData data;
    CreateData(path, data);
    benchmark::DoNotOptimize(data.data);
    benchmark::DoNotOptimize(data.base_count[0]);
  }
  add_file_counters(state);
}
BENCHMARK(BM_CreateData)->Unit(benchmark::kMillisecond)->Iterations(3);

// One getc per byte and a letter count, twice with a rewind: the floor of a byte-per-byte
// reader's two passes, before any of their work.
void BM_BytePerByteBaseline(benchmark::State& state) {
  const std::string& path = test_file();
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    int64_t letters = 0;
    for (int pass = 0; pass < 2; ++pass) {
      std::rewind(f);
      for (int c; (c = std::getc(f)) != EOF;) letters += (c >= 'A');
    }
    std::fclose(f);
    benchmark::DoNotOptimize(letters);
  }
  add_file_counters(state);
}
BENCHMARK(BM_BytePerByteBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
