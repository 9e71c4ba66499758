#include "control/main_flow.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <new>
#include <stdexcept>

#include "control/command_line.h"
#include "control/feature.h"
#include "control/messages.h"
#include "control/pass_units.h"
#include "control/run_data.h"
#include "control/settings.h"
#include "input/fasta.h"
#include "input/letters.h"
#include "input/reverse.h"
#include "output/formats.h"
#include "output/report.h"
#include "output/sort.h"
#include "search/kernels.h"
#include "search/records.h"
#include "seeds/key_index.h"
#include "stats/hit_stats.h"
#include "stats/score_stats.h"

namespace {

// Sort runs of the result list by chunk key as units, starting from this bit.
constexpr int64_t kBlockSortStartBit = 1073741824;

// The messages below hold backslashes before the apostrophes and quotes as characters.
constexpr const char* kFirstTooSmall =
    R"(first file is too small to be indexed with the current seed(s). Please change the seed(s) with the \'-p \"<seed pattern>\"\' parameter)";
constexpr const char* kFirstChunkTooSmall =
    R"(first file selected chunk is too small to be indexed with the current seed(s). Please change the seed(s) with the \'-p \"<seed pattern>\"\' parameter)";
constexpr const char* kFirstSmallChunks =
    R"(first file contains small chunk(s) that is/(are) too small to be indexed with the current seed(s) and will be ignored. Please change the seed(s) with the \'-p \"<seed pattern>\"\' parameter)";
constexpr const char* kSecondTooSmall =
    R"(second file is too small to be processed with the current seed(s). Please change the seed(s) with the \'-p \"<seed pattern>\"\' parameter)";
constexpr const char* kSecondSmallChunks =
    R"(second file contains small chunk(s) that is/(are) too small to be processed with the current seed(s) and will be ignored. Please change the seed(s) with the \'-p \"<seed pattern>\"\' parameter)";

// The chunks [begin, end) of the first file that the loop processes.
struct ChunkRange {
  int64_t begin;
  int64_t end;
};

// A results file that is one of the inputs (the same file, whatever the path: links and
// "./" count) would replace that input once the run ends: refused before any work.
void refuse_output_over_input() {
  struct stat out;
  if (gp_output.empty() || stat(gp_output.c_str(), &out) != 0) return;
  for (int64_t i = 0; i < gp_nb_files; ++i) {
    const std::string& input = gp_files[static_cast<size_t>(i)];
    struct stat in;
    if (stat(input.c_str(), &in) != 0 || in.st_dev != out.st_dev || in.st_ino != out.st_ino) continue;
    fatal("the results file " + gp_output + " (-o) is the input file " + input +
          " : the results would replace it, please choose another results file");
  }
}

void load_sequences() {
  if (gp_nb_files == 2) {
    CreateData(gp_files[0], first_file);
    CreateData(gp_files[1], second_file);
  } else {
    // One file: loaded once as the second file; the first shares its letters and
    // chunk tables and holds copies of its counts.
    CreateData(gp_files[0], second_file);
    first_file = second_file;
  }
}

ChunkRange select_chunks() {
  const int64_t k = gp_selected_chunk;
  const int64_t c1 = first_file.nbchunks;
  if (k != 0) {
    if (c1 < k) fatal("selected fasta chunk does not exist in the first file, please check your -S parameter");
    return {k - 1, k};
  }
  if (c1 > 10) {
    warning("the -S 0 parameter enumerates all the first file chunks, indexing one at a time : it can be slow !!");
    if (second_file.nbchunks < first_file.nbchunks) message_printf("  reversing the order of the two files would help...\n");
  }
  return {0, c1};
}

bool has_chunk_below(const SequenceData& file, int64_t span) {
  return std::any_of(file.chunksize.begin(), file.chunksize.begin() + file.nbchunks,
                     [span](int64_t size) { return size < span; });
}

void check_chunk_sizes() {
  const int64_t s = gv_motif_span_min;
  const int64_t k = gp_selected_chunk;
  if (first_file.nbchunks == 1) {
    if (first_file.chunksize[0] < s) fatal(kFirstTooSmall);
  } else if (first_file.nbchunks == 0) {
    fatal("first file is empty or incorrect fasta/multifasta file");
  } else if (k != 0) {
    if (first_file.chunksize[k - 1] < s) fatal(kFirstChunkTooSmall);
  } else if (has_chunk_below(first_file, s)) {
    warning(kFirstSmallChunks);
  }
  if (gp_nb_files != 2) return;
  if (second_file.nbchunks == 1) {
    if (second_file.chunksize[0] < s) fatal(kSecondTooSmall);
  } else if (second_file.nbchunks == 0) {
    fatal("second file is empty or incorrect fasta/multifasta file");
  } else if (has_chunk_below(second_file, s)) {
    warning(kSecondSmallChunks);
  }
}

void compute_score_statistics() {
  computeTrinucleotidePairFrequencies(first_file.trinucleotide_count, second_file.trinucleotide_count);
  computeBaseFrequencies(first_file.base_count, second_file.base_count);
  computePairFrequencies();
  if (gv_full_matrix == 0 && rescaleMatrixForComposition())
    warning("substitution matrix was modified due to sequences composition bias");
  if (gp_lambda < 0 && gp_K < 0) {
    gp_lambda = computeLambda(gv_pair_freq);
    gp_K = computeK(gv_pair_freq, gp_lambda);
  }
}

// Each strand that runs may hold, for every seed of weight w up to kHashedKeyWeight, three
// key tables of 2^w 64-bit entries (plus one). Their pages are all written, so when they alone exceed the
// machine's memory the run could only end killed by the system, long after it started:
// it stops here with a clear message instead.
void check_key_table_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return;  // unknown: nothing to compare with
  const double memory = static_cast<double>(pages) * static_cast<double>(page_size);
  const double strands = gp_strands == 2 ? 2.0 : 1.0;
  double tables = 0.0;
  for (int64_t s = 0; s < gp_nb_motifs; ++s)
    if (gv_motif_bitweight[s] <= kHashedKeyWeight)  // a heavier seed's index follows the sequence
      tables += (3.0 * std::ldexp(1.0, static_cast<int>(gv_motif_bitweight[s])) + 1.0) * 8.0;
  tables *= strands;
  if (tables <= memory) return;
  constexpr double kMegabyte = 1048576.0;
  char text[256];
  std::snprintf(text, sizeof text,
                "the seed key tables would need %.0f MB of memory, more than the %.0f MB of this machine : "
                "please use lighter seeds (-p)",
                tables / kMegabyte, memory / kMegabyte);
  fatal(text);
}

// The strand passes of the chunks of range, in the order of the one-thread run: for each
// chunk its forward pass, then its reverse pass, as -r selects.
std::vector<PassUnit> pass_units(const ChunkRange& range) {
  std::vector<PassUnit> units;
  int64_t last[2] = {-1, -1};
  for (int64_t c = range.begin; c < range.end; ++c) {
    const int64_t m = gp_selected_chunk != 0 ? first_file.chunksize[c] : first_file.size;
    const int64_t n = second_file.size;
    PassUnit unit;
    unit.chunk = c;
    unit.first_len = first_file.chunksize[c];
    unit.ungapped_threshold = computeScoreThreshold(m, n, gp_K, gp_lambda, std::max(gp_evalue, 10.0));
    unit.min_score = computeScoreThreshold(m, n, gp_K, gp_lambda, gp_evalue);
    const int64_t offset = first_file.chunkstart[c];
    for (int64_t reverse = 0; reverse < 2; ++reverse) {
      if (gp_strands == (reverse != 0 ? 0 : 1)) continue;
      unit.reverse = reverse;
      unit.first_seq = reverse != 0 ? data_rev.data() + offset : first_file.data + offset;
      unit.ordinal = static_cast<int64_t>(units.size());
      unit.previous = last[reverse];
      last[reverse] = unit.ordinal;
      units.push_back(unit);
    }
  }
  return units;
}

// The passes of chunk c (next in units from index u on), merged into the run's result list.
void merge_chunk(int64_t c, const std::vector<PassUnit>& units, size_t& u, MA** result_head, MA** result_tail) {
  Feature* strand[2] = {forward_feature, reverse_feature};
  for (; u < units.size() && units[u].chunk == c; ++u) {
    strand[units[u].reverse]->MA_list = units[u].head;
    strand[units[u].reverse]->MA_list_last = units[u].tail;
  }
  MA* head = nullptr;
  MA* tail = nullptr;
  MergeSort_forward_reverse(forward_feature, reverse_feature, &head, &tail);
  if (gp_sort_chunk_mode >= 5) sort_MA_list(&head, &tail, kBlockSortStartBit, 1);
  MergeSort_MALists(head, tail, result_head, result_tail);
}

void final_sort(MA** head, MA** tail) {
  if (gp_sort_chunk_mode == 6) gp_sort_chunk_key = chunk_key_of_digit(4);
  if (gp_sort_chunk_mode == 4 || gp_sort_chunk_mode == 6 || gp_sort_chunk_mode == 8)
    sort_MA_list(head, tail, kBlockSortStartBit, 1);
}

int run(int argc, char** argv) {
  // Large tables come from the system and go back to it when freed: the allocator would
  // otherwise raise its threshold after the first such free and keep every later table in
  // its heaps, where the tables that threads give back between passes stay resident.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  set_default_settings();
  if (argc > 1) read_command_line(argc, argv);
  if (gp_nb_files == 0) command_line_error("No file found", " ... ", "give at least one file ...");
  check_thread_setting();
  choose_kernels();
  refuse_output_over_input();
  if (gp_lowercase) mask_lowercase_letters();
  compute_seed_hit_windows();

  load_sequences();
  const ChunkRange range = select_chunks();
  check_chunk_sizes();
  dots = ComputeDotsTable(first_file.nbchunks, first_file.chunksize.data());
  compute_score_statistics();
  if (gp_strands != 0)
    data_rev = CreateDataReverseComplement(first_file.data, first_file.size, first_file.nbchunks,
                                           first_file.chunksize.data(), first_file.chunkstart.data());

  check_key_table_memory();

  const std::time_t start = std::time(nullptr);
  // Only the two search states that take part in passes are created; both exist whatever
  // -r says, so that the report always has its f: and r: columns.
  forward_feature = InitFeature();
  reverse_feature = InitFeature();

  std::vector<PassUnit> units = pass_units(range);
  const int64_t threads = search_threads(static_cast<int64_t>(units.size()));
  share_search_data(true, threads);
  const int status = run_pass_units(units, threads, forward_feature, reverse_feature);
  share_search_data(false);
  if (status != kExitSuccess) return status;

  MA* result_head = nullptr;
  MA* result_tail = nullptr;
  size_t u = 0;
  for (int64_t c = range.begin; c < range.end; ++c) merge_chunk(c, units, u, &result_head, &result_tail);
  final_sort(&result_head, &result_tail);
  display_MA_list(result_head, threads);
  // a caller that runs kivo_main again (the fuzz harness) gets its memory back
  free_MA_list(result_head);
  elapsed_seconds = static_cast<int64_t>(std::time(nullptr) - start);

  display_parameters();
  display_statistics();
  return kExitSuccess;
}

}  // namespace

int kivo_main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Containers that grow report here: the run cannot go on without the memory.
    allocation_failed("memory", "kivo_main()");
  } catch (const std::length_error&) {
    // A container asked for more than it can ever hold: the same shortage, reported alike.
    allocation_failed("memory", "kivo_main()");
  }
}
