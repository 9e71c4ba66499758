// Every run setting (gp_) and every value derived from the settings at start-up (gv_),
// the predefined scoring schemes, the square-table allocator and the score matrix build.
//
// Three steps, kept apart: set_default_settings() -> the command line -> the derived
// values of the main flow. Tests reset the whole state with set_default_settings().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MA;

// A 32 x 32 table of scores indexed by letter codes, row = first sequence.
using ScoreMatrix = int64_t**;
// An alignment key or chunk-order key of the sort orders.
using SortKeyFunction = int64_t (*)(const MA*);

inline constexpr int64_t kMaxSeeds = 32;
inline constexpr int64_t kMinusInfinity = -1056964608;

// ---- settings (option, default, accepted range) ---------------------------------------
extern int64_t gp_display;          // -d  1        0..5 output format
extern int64_t gp_strands;          // -r  2        0 forward, 1 reverse complement, 2 both
extern std::string gp_output;       // -o  ""       results file name; empty = standard output
extern int64_t gp_lowercase;        // -l  0        1 masks lower-case letters for the seeds
extern int64_t gp_sort;             // -s  70       0..89, units digit at most 8
extern int64_t gp_sort_chunk_mode;  //     7        tens digit of gp_sort
extern SortKeyFunction gp_sort_key;        // alignment key of the units digit
extern SortKeyFunction gp_sort_chunk_key;  // chunk key of the tens digit, or nullptr
extern int64_t gp_selected_chunk;   // -S  0        0..2147483647, 0 = every first-file chunk
extern int64_t gp_tandem_distance;  // -T  16       0..2147483647
extern int64_t gp_ungapped_limit;   // -O  1000000  1..2147483647
extern int64_t gp_matrix;           // -M  3        0..4 predefined scheme
extern int64_t gp_costs[4];         // -C  5,-4,-3,-4  match, mismatch (transversion), transition, other
extern int64_t gp_gap_open;         // -G  -16      -100000..100000, stored negative
extern int64_t gp_gap_extend;       // -G  -4       -100000..100000, stored negative
extern double gp_lambda;            // -L  -1.0     1e-9..1e9; negative = compute
extern double gp_K;                 // -L  -1.0     1e-9..1e9; negative = compute
extern int64_t gp_xdrop;            // -X  25       0..100
extern double gp_evalue;            // -E  10.0     1e-100..1e10
extern double gp_entropy;           // -e  2.8      0..6 bits
extern double gp_trim;              // -t  0.001    0..1e100
extern int64_t gp_hit_criterion;    // -c  2        1..2
extern int64_t gp_mutation_rate;    // -m  25       0..99 percent
extern int64_t gp_indel_rate;       // -i  8        0..100 percent
extern int64_t gp_alpha;            // -a  5        1..99 percent
extern int64_t gp_window_min;       // -W  64       0..2147483647
extern int64_t gp_window_max;       // -W  65536    0..2147483647
extern double gp_window_coef;       // -w  16.0     0..1e16; 1 or below disables grouping
extern std::vector<std::string> gp_motif;  // -p  seed patterns (1..32)
extern int64_t gp_nb_motifs;               //     number of seeds, gp_motif.size()
extern std::vector<std::string> gp_files;  // file arguments (0..2), names as typed
extern int64_t gp_nb_files;

// ---- derived values ----------------------------------------------------------------------
extern ScoreMatrix gv_score_matrix;  // current substitution scores
extern int64_t gv_full_matrix;       // 1 when -C gave all sixteen values
extern int64_t gv_max_abs_score;     // largest |score| written by the matrix builds
extern double gv_mutation_fraction, gv_indel_fraction, gv_alpha_fraction;
extern int64_t gv_rho, gv_delta, gv_border_margin;
extern std::vector<int64_t> gv_delta_shift;  // 2*delta + 2 diagonal shifts: 0,-1,1,-2,2,...
extern int64_t gv_motif_bitweight[kMaxSeeds];  // key bits of each seed
extern int64_t gv_motif_span[kMaxSeeds];       // letters covered by each seed
extern int64_t gv_motif_span_max, gv_motif_span_min;
extern double gv_base_freq[8];                 // A C G T of the first file, then the second
extern double gv_pair_freq[16];                // first-file letter i facing second-file letter j
extern std::vector<double> gv_trinucleotide_pair_freq;  // 4096 entries, 64*i + j
// The kernels run their AVX2 builds: the processor has AVX2 (the initial value) and the
// environment does not ask for the plain ones (choose_kernels, search/kernels.h).
extern bool gv_vector_kernels;

// ---- predefined schemes (-M) -----------------------------------------------------------
extern const int64_t scoring_schemes[5][4];  // match, mismatch, transition, other
extern const int64_t gap_schemes[5][2];      // open, extend

// ---- start-up ----------------------------------------------------------------------------
// Puts every setting and derived value back to its built-in default, including the two
// default seeds with their weights and spans and a fresh default score matrix.
void set_default_settings();

// A rows x cols table in one block: row addresses first, then the cells, all set to init.
// Released with free_directtable.
int64_t** int_directtable(int64_t rows, int64_t cols, int64_t init);
void free_directtable(int64_t** table);

// Fills gv_score_matrix from gp_costs and raises gv_max_abs_score.
void build_score_matrix();
// Loads the sixteen ACGT-order values of -C as the matrix.
void load_full_matrix(const int64_t values[16]);
// -M k: scheme k whole.
void select_scheme(int64_t k);
// -C with 1 to 4 values: sign rules, completion, rebuild.
void set_costs(const int64_t* values, int64_t count);
// -G open,extend: stored negative, with a warning when either was positive.
void set_gap_costs(int64_t open, int64_t extend);
