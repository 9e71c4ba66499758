// Seed patterns: normalisation, weights in bits, spans, warnings and the order by span.
#pragma once

// Reads gp_motif[0 .. gp_nb_motifs-1] in place: normalises the characters, sets
// gv_motif_bitweight, gv_motif_span, gv_motif_span_max and gv_motif_span_min, and orders
// the seeds by span.
void read_seed_patterns();
