/*
 * Formats the run's settings and results as text on standard error, reading shared globals and
 * changing none of them. display_parameters describes the input files and search settings and
 * calls display_score_matrix partway through, so file sizes, base frequencies and the matrix must
 * be filled in before it runs. display_statistics takes the forward and reverse search states,
 * replaces an absent one with an empty state, and hands both to counter_block. That function
 * prints each counter and phase time as a forward, reverse and total triple.
 */
#include "output/report.h"

#include <cstdio>

#include "control/feature.h"
#include "control/run_data.h"
#include "control/settings.h"

namespace {

// Lives at namespace scope because state_or_empty returns a reference to it, which must stay valid
// after the call.
const Feature kNoPass{};

// A search state that never ran (not created) reports zeros.
const Feature& state_or_empty(const Feature* f) { return f != nullptr ? *f : kNoPass; }

// file counts from 0 and selects a group of four frequencies, of which the middle two are added:
// file 0 reads entries 1 and 2, file 1 reads entries 5 and 6. Fractions of 0.20 and 0.21 give 41.
double gc_percent(int file) { return 100.0 * (gv_base_freq[4 * file + 1] + gv_base_freq[4 * file + 2]); }

// Callers pad label to one common width, which keeps the columns aligned; a new label needs the
// same padding.
void counter_line(const char* label, int64_t f, int64_t r) {
  std::fprintf(stderr, "  %s=   f:%10ld   r:%10ld   total:%10ld \n", label, static_cast<long>(f),
               static_cast<long>(r), static_cast<long>(f + r));
}

// f and r are microseconds, as is all_phases. The share is cut to a whole percent, not rounded: 2
// s forward and 1 s reverse out of 8 s is 37.5, printed as 37. The tiny addend keeps the division
// defined when no phase took measurable time.
void time_line(const char* label, uint64_t f, uint64_t r, double all_phases) {
  const long share = static_cast<long>(100.0 * static_cast<double>(f + r) / (all_phases + 1e-6));
  std::fprintf(stderr, "  %s cpu-time =   f:%9.2fs   r:%9.2fs   total:%9.2fs [%ld%%]\n", label,
               static_cast<double>(f) / 1000000.0, static_cast<double>(r) / 1000000.0,
               static_cast<double>(f + r) / 1000000.0, share);
}

void counter_block(const Feature& f, const Feature& r) {
  std::fputs("  ----\n", stderr);
  counter_line("# keys removed     ", f.nb_keys_removed, r.nb_keys_removed);
  std::fputs("  -\n", stderr);
  counter_line("# single hit       ", f.nb_single_hits, r.nb_single_hits);
  if (gp_hit_criterion == 1) {
    counter_line("# single hit tests ", f.nb_single_hit_tests, r.nb_single_hit_tests);
    counter_line("# single hit ext.s ", f.nb_single_hit_exts, r.nb_single_hit_exts);
  }
  counter_line("# chains built     ", f.nb_chains_built, r.nb_chains_built);
  counter_line("# align. detected  ", f.nb_align_detected, r.nb_align_detected);
  std::fputs("  -\n", stderr);
  counter_line("# grouping tests   ", f.nb_grouping_tests, r.nb_grouping_tests);
  counter_line("# align. linked    ", f.nb_align_linked, r.nb_align_linked);
  counter_line("# align. postpros  ", f.nb_align_postpros, r.nb_align_postpros);
  std::fputs("  ----\n", stderr);
  // The percentages refer to the CPU time of these four phases over both strands, not to the
  // elapsed time printed at the end of the report.
  const double all_phases = static_cast<double>(f.cpu_preproc + r.cpu_preproc + f.cpu_chain + r.cpu_chain +
                                                f.cpu_align + r.cpu_align + f.cpu_postproc + r.cpu_postproc);
  time_line("pre-proc.", f.cpu_preproc, r.cpu_preproc, all_phases);
  time_line(gp_hit_criterion == 1 ? "ch./hit. " : "chain.   ", f.cpu_chain, r.cpu_chain, all_phases);
  time_line("align.   ", f.cpu_align, r.cpu_align, all_phases);
  time_line("post-pro.", f.cpu_postproc, r.cpu_postproc, all_phases);
}

}  // namespace

void display_parameters() {
  std::fputs("\n-------------------------------------------------------------------------------\n", stderr);
  std::fputs(gp_nb_files == 2 ? "  first DNA file : " : "  DNA file : ", stderr);
  const char* first_name = gp_files.empty() ? "" : gp_files[0].c_str();
  // The selected chunk counts from 1, so chunk 3 reads chunksize[2], and a value below 1 reports
  // the whole file. A number beyond the last chunk prints size 0 instead of indexing past the
  // vector.
  if (gp_selected_chunk >= 1) {
    const int64_t chunk_size = gp_selected_chunk <= first_file.nbchunks
                                   ? first_file.chunksize[static_cast<size_t>(gp_selected_chunk - 1)]
                                   : 0;
    std::fprintf(stderr, "\"%s\", %ld chunk(s), selected chunk: %ld (size : %ld bp, GC: %2.2f%%)\n", first_name,
                 static_cast<long>(first_file.nbchunks), static_cast<long>(gp_selected_chunk),
                 static_cast<long>(chunk_size), gc_percent(0));
  } else {
    std::fprintf(stderr, "\"%s\", %ld chunk(s), (overall size : %ld bp, GC: %2.2f%%)\n", first_name,
                 static_cast<long>(first_file.nbchunks), static_cast<long>(first_file.size), gc_percent(0));
  }
  if (gp_nb_files == 2) {
    std::fputs("  second DNA file : ", stderr);
    std::fprintf(stderr, "\"%s\"  %ld chunk(s), (overall size : %ld bp,  GC: %2.2f%%)\n\n", gp_files[1].c_str(),
                 static_cast<long>(second_file.nbchunks), static_cast<long>(second_file.size), gc_percent(1));
  }
  std::fputs("* Parameters\n", stderr);
  // The pattern, weight and span arrays run in parallel, so each needs at least gp_nb_motifs
  // entries.
  for (int64_t i = 0; i < gp_nb_motifs; ++i)
    std::fprintf(stderr, "  seed[%ld]: pattern = \"%s\", weight = %ld bits, span = %ld bases\n", static_cast<long>(i),
                 gp_motif[static_cast<size_t>(i)].c_str(), static_cast<long>(gv_motif_bitweight[i]),
                 static_cast<long>(gv_motif_span[i]));
  std::fprintf(stderr, " original substitution costs (match,mismatch,transition,other) = %ld,%ld,%ld,%ld\n",
               static_cast<long>(gp_costs[0]), static_cast<long>(gp_costs[1]), static_cast<long>(gp_costs[2]),
               static_cast<long>(gp_costs[3]));
  display_score_matrix();
  std::fprintf(stderr, "  gap costs (open,extend) = %ld,%ld\n", static_cast<long>(gp_gap_open),
               static_cast<long>(gp_gap_extend));
  std::fprintf(stderr, "  x-drop cost = %ld\n", static_cast<long>(gp_xdrop));
  std::fprintf(stderr, "  mutation rate = %ld%%\n", static_cast<long>(gp_mutation_rate));
  std::fprintf(stderr, "  indels rate = %ld%%\n", static_cast<long>(gp_indel_rate));
  std::fprintf(stderr, "  tolerance  = %ld%%\n", static_cast<long>(gp_alpha));
}

// Rows follow the first sequence's letter and columns the second's, the same indexing the
// realignment uses when it scores a pair.
void display_score_matrix() {
  for (int i = 0; i < 4; ++i) {
    std::fprintf(stderr, "\t%2ld,%2ld,%2ld,%2ld\n", static_cast<long>(gv_score_matrix[i][0]),
                 static_cast<long>(gv_score_matrix[i][1]), static_cast<long>(gv_score_matrix[i][2]),
                 static_cast<long>(gv_score_matrix[i][3]));
  }
}

void display_statistics() {
  std::fputs("* Statistical parameters\n", stderr);
  std::fprintf(stderr, "  lambda = %g\n", gp_lambda);
  std::fprintf(stderr, "  K      = %g\n", gp_K);
  std::fprintf(stderr, "  rho    = %ld\n", static_cast<long>(gv_rho));
  std::fprintf(stderr, "  delta  = %ld\n", static_cast<long>(gv_delta));
  const Feature& f = state_or_empty(forward_feature);
  const Feature& r = state_or_empty(reverse_feature);
  // The hits of both strands are summed, so one strand with hits is enough to print the block.
  // With none at all, the phase times are left out along with the counters.
  if (f.nb_single_hits + r.nb_single_hits != 0) counter_block(f, r);
  std::fputs("  ----\n", stderr);
  std::fprintf(stderr, "     real-time spent = %ds\n", static_cast<int>(elapsed_seconds));
}
