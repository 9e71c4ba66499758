/*
 * Keeps the run's settings and the state derived from them, above all the 32 by 32 score matrix
 * indexed by two letter codes. set_default_settings has to come first, since it allocates the
 * matrix that the other setters write into. After that, choosing a scheme, costs or a full matrix
 * rewrites the cells, gives U the scores of T and may raise the largest absolute score. Gap costs
 * are stored apart and leave the matrix alone.
 */
#include "control/settings.h"

#include <cstdlib>
#include <new>

#include "control/messages.h"
#include "input/letters.h"

int64_t gp_display;
int64_t gp_strands;
std::string gp_output;
int64_t gp_lowercase;
int64_t gp_sort;
int64_t gp_sort_chunk_mode;
SortKeyFunction gp_sort_key;
SortKeyFunction gp_sort_chunk_key;
int64_t gp_selected_chunk;
int64_t gp_tandem_distance;
int64_t gp_ungapped_limit;
int64_t gp_matrix;
int64_t gp_costs[4];
int64_t gp_gap_open;
int64_t gp_gap_extend;
double gp_lambda;
double gp_K;
int64_t gp_xdrop;
double gp_evalue;
double gp_entropy;
double gp_trim;
int64_t gp_hit_criterion;
int64_t gp_mutation_rate;
int64_t gp_indel_rate;
int64_t gp_alpha;
int64_t gp_window_min;
int64_t gp_window_max;
double gp_window_coef;
std::vector<std::string> gp_motif;
int64_t gp_nb_motifs;
std::vector<std::string> gp_files;
int64_t gp_nb_files;

namespace {
// read before main: the kernels of a program that never calls choose_kernels (a test)
// are those the processor runs
bool processor_has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
  // This runs during static initialisation, when the data read by __builtin_cpu_supports may not
  // be filled in yet, so it is set up first.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}
}  // namespace

ScoreMatrix gv_score_matrix = nullptr;
int64_t gv_full_matrix;
int64_t gv_max_abs_score;
double gv_mutation_fraction, gv_indel_fraction, gv_alpha_fraction;
int64_t gv_rho, gv_delta, gv_border_margin;
std::vector<int64_t> gv_delta_shift;
int64_t gv_motif_bitweight[kMaxSeeds];
int64_t gv_motif_span[kMaxSeeds];
int64_t gv_motif_span_max, gv_motif_span_min;
double gv_base_freq[8];
double gv_pair_freq[16];
std::vector<double> gv_trinucleotide_pair_freq;
bool gv_vector_kernels = processor_has_avx2();

// A row holds the match, transversion, transition and other costs, in the order build_score_matrix
// reads them; the same row of gap_schemes holds gap open and extend.
const int64_t scoring_schemes[5][4] = {
    {1, -3, -2, -3}, {2, -3, -2, -3}, {3, -3, -2, -3}, {5, -4, -3, -4}, {5, -4, -2, -4}};
const int64_t gap_schemes[5][2] = {{-8, -2}, {-12, -4}, {-16, -4}, {-16, -4}, {-16, -4}};

// The sort keys live with the sorting; the defaults are key 0 and the chunk key of tens digit 7.
SortKeyFunction alignment_key_of_digit(int64_t digit);
SortKeyFunction chunk_key_of_digit(int64_t digit);

void set_default_settings() {
  gp_display = 1;
  gp_strands = 2;
  gp_output.clear();
  gp_lowercase = 0;
  // The four sort settings must agree: 70 has tens digit 7 for the chunk key and units digit 0 for
  // the alignment key.
  gp_sort = 70;
  gp_sort_chunk_mode = 7;
  gp_sort_key = alignment_key_of_digit(0);
  gp_sort_chunk_key = chunk_key_of_digit(7);
  gp_selected_chunk = 0;
  gp_tandem_distance = 16;
  gp_ungapped_limit = 1000000;
  gp_matrix = 3;
  // The scheme is copied here without select_scheme, which would also rebuild the matrix, still
  // null on the first call.
  for (int i = 0; i < 4; ++i) gp_costs[i] = scoring_schemes[3][i];
  gp_gap_open = gap_schemes[3][0];
  gp_gap_extend = gap_schemes[3][1];
  gp_lambda = -1.0;
  gp_K = -1.0;
  gp_xdrop = 25;
  gp_evalue = 10.0;
  gp_entropy = 2.8;
  gp_trim = 0.001;
  gp_hit_criterion = 2;
  gp_mutation_rate = 25;
  gp_indel_rate = 8;
  gp_alpha = 5;
  gp_window_min = 64;
  gp_window_max = 65536;
  gp_window_coef = 16.0;
  gp_motif = {"###-#@-##@##", "###--#-#--#-###"};
  gp_nb_motifs = 2;
  gp_files.clear();
  gp_nb_files = 0;

  for (int64_t i = 0; i < kMaxSeeds; ++i) gv_motif_bitweight[i] = gv_motif_span[i] = 0;
  // These figures restate the two default motifs and must change with them: the spans are the
  // string lengths, and the weights fit two per # and one per @, so 8 * 2 + 2 = 18 and 9 * 2 = 18.
  gv_motif_bitweight[0] = 18;
  gv_motif_bitweight[1] = 18;
  gv_motif_span[0] = 12;
  gv_motif_span[1] = 15;
  gv_motif_span_max = 15;
  gv_motif_span_min = 12;

  gv_full_matrix = 0;
  gv_max_abs_score = 0;
  gv_mutation_fraction = gv_indel_fraction = gv_alpha_fraction = 0.0;
  gv_rho = gv_delta = gv_border_margin = 0;
  gv_delta_shift.clear();
  for (double& f : gv_base_freq) f = 0.0;
  for (double& f : gv_pair_freq) f = 0.0;
  gv_trinucleotide_pair_freq.assign(4096, 0.0);

  reset_letter_masks();
  // A repeated call replaces the table, so row pointers kept from before are no longer valid. The
  // build comes last because it needs the new table, gp_costs and a maximum already back at 0.
  if (gv_score_matrix != nullptr) free_directtable(gv_score_matrix);
  gv_score_matrix = int_directtable(32, 32, 0);
  build_score_matrix();
}

int64_t** int_directtable(int64_t rows, int64_t cols, int64_t init) {
  // One block: the row addresses, then rows * cols cells.
  const size_t bytes = sizeof(int64_t*) * static_cast<size_t>(rows) +
                       sizeof(int64_t) * static_cast<size_t>(rows) * static_cast<size_t>(cols);
  // malloc(0) may return null, which the check below would take for a failed allocation.
  void* itable = std::malloc(bytes == 0 ? 1 : bytes);
  KIVO_CHECK_ALLOC(itable, "int_directtable()");
  int64_t** row = static_cast<int64_t**>(itable);
  int64_t* cells = reinterpret_cast<int64_t*>(row + rows);
  // Rows point into the same block, so a single free of the table releases everything. With 32
  // columns, row 2 starts at cell 64.
  for (int64_t i = 0; i < rows; ++i) row[i] = cells + i * cols;
  for (int64_t i = 0; i < rows * cols; ++i) cells[i] = init;
  return row;
}

void free_directtable(int64_t** table) { std::free(table); }

namespace {

// A, C, G, T, R, Y in either case.
bool in_nucleotide_set(int code) { return (code & 15) <= 5; }

// The maximum only grows until set_default_settings zeroes it: after the default scheme it stays
// at 5 or more, even if a scheme with smaller scores is selected.
void raise_max_abs_score(int64_t value) {
  const int64_t a = value < 0 ? -value : value;
  if (a > gv_max_abs_score) gv_max_abs_score = a;
}

// U and u score as T: their rows and columns are copies of the T row and column.
void copy_u_from_t() {
  // T's row and column must be filled beforehand. Rows are visited upwards and T's code is below
  // U's, so when row T is copied its own U cells are already set, and U against U gets the T/T
  // score.
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) {
      if (j == kCodeU) gv_score_matrix[i][kCodeU] = gv_score_matrix[i][kCodeT];
      if (i == kCodeU) {
        gv_score_matrix[kCodeU][j] = gv_score_matrix[kCodeT][j];
      } else {
        if (j == kCodeU + kLowerCaseBit) gv_score_matrix[i][j] = gv_score_matrix[i][kCodeT];
        if (i == kCodeU + kLowerCaseBit) gv_score_matrix[i][j] = gv_score_matrix[kCodeT][j];
      }
    }
  }
}

}  // namespace

void build_score_matrix() {
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) {
      int64_t value;
      if (in_nucleotide_set(i) && in_nucleotide_set(j)) {
        // The case bit is ignored; the parity of a code tells purine from pyrimidine.
        const int d = (i ^ j) & 15;
        // With A, C, G, T as 0 to 3, A/G gives 2, which is even, a transition costing gp_costs[2];
        // A/C gives 1, which is odd, a transversion costing gp_costs[1].
        value = d == 0 ? gp_costs[0] : (d & 1) ? gp_costs[1] : gp_costs[2];
      } else {
        value = gp_costs[3];
      }
      // Costs are read as signed 32-bit values.
      value = static_cast<int32_t>(value);
      gv_score_matrix[i][j] = value;
      raise_max_abs_score(value);
    }
  }
  copy_u_from_t();
}

void load_full_matrix(const int64_t values[16]) {
  // Only the first row of the matrix, A against A, C, G and T, is kept in gp_costs.
  for (int i = 0; i < 4; ++i) gp_costs[i] = values[i];
  // The remainder by 4 also drops the case bit: lower-case c is 17 and reads as 1, like C.
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) {
      // R reads as A and Y as C; cells outside the nucleotide set take minus the largest
      // absolute score reached so far.
      const int64_t value = (in_nucleotide_set(i) && in_nucleotide_set(j))
                                ? values[4 * (i % 4) + (j % 4)]
                                : -gv_max_abs_score;
      gv_score_matrix[i][j] = value;
      raise_max_abs_score(value);
    }
  }
  copy_u_from_t();
  gv_full_matrix = 1;
}

// k must be 0 to 4, a row of both scheme tables. Any full matrix loaded earlier is overwritten.
void select_scheme(int64_t k) {
  gp_matrix = k;
  for (int i = 0; i < 4; ++i) gp_costs[i] = scoring_schemes[k][i];
  gp_gap_open = gap_schemes[k][0];
  gp_gap_extend = gap_schemes[k][1];
  gv_full_matrix = 0;
  build_score_matrix();
}

void set_costs(const int64_t* values, int64_t count) {
  for (int64_t i = 0; i < count && i < 4; ++i) gp_costs[i] = values[i];
  if (gp_costs[0] < 0) {
    warning("match costs are converted into positive value");
    gp_costs[0] = -gp_costs[0];
  }
  if (gp_costs[1] > 0 || gp_costs[2] > 0 || gp_costs[3] > 0) {
    warning("mismatch costs (transition/transversion/other) are converted into negative values");
    for (int i = 1; i < 4; ++i)
      if (gp_costs[i] > 0) gp_costs[i] = -gp_costs[i];
  }
  gv_full_matrix = 0;
  // Costs not given are derived from those that were: 5 gives 5, -5, -5, -5; 5, -4 gives 5, -4,
  // -4, -4; and 5, -4, -3 gives 5, -4, -3, -4. This has to follow the sign changes, so that a lone
  // -5 also ends as 5 and -5.
  if (count == 1) {
    gp_costs[1] = gp_costs[2] = gp_costs[3] = -gp_costs[0];
  } else if (count == 2) {
    gp_costs[2] = gp_costs[3] = gp_costs[1];
  } else if (count == 3) {
    gp_costs[3] = gp_costs[1];
  }
  build_score_matrix();
}

void set_gap_costs(int64_t open, int64_t extend) {
  gp_gap_open = open;
  gp_gap_extend = extend;
  if (open > 0 || extend > 0) {
    warning("gaps costs are converted into negative values");
    // Each cost is tested by itself, so 5 and -2 become -5 and -2, and zero stays zero.
    if (gp_gap_open > 0) gp_gap_open = -gp_gap_open;
    if (gp_gap_extend > 0) gp_gap_extend = -gp_gap_extend;
  }
}
