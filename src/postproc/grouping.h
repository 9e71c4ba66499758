// Grouping: neighbouring alignments on nearby diagonals are merged in sweeps of growing
// windows along the second sequence.
//
// A sweep enters the alignments of one run (consecutive alignments of one second-file
// chunk) in list order into the end queue and the tree of end diagonals, records for
// each its best predecessors (producer) and followers (customer) with a link score, and
// releases the alignments that end before the window; a released alignment and its best
// follower that choose each other are merged. The containers own nothing.
#pragma once

#include <cstdint>

struct AvlTree;
struct Feature;
struct MA;
struct list_MA;

// Groups the pass's alignment list of f (sweeps with windows gp_window_min, then
// growing by gp_window_coef up to gp_window_max), then redoes the statistics of every
// alignment that grew by a merge. Ends by clearing the next of MA_list_last.
void regroup_MA_list(Feature* f);

// The window after w, or -1 when it would exceed gp_window_max (never wraps).
int64_t next_window_size(int64_t w);

// One sweep of window f->window_size over the run that starts at first; before is the
// alignment preceding first in f's list (nullptr when first is the list head). Absorbed
// alignments of the run are unlinked and freed; MA_list_last ends on the run's last kept
// alignment. Returns the first alignment of the next run, or nullptr.
MA* main_regroup(MA* first, Feature* f, MA* before);

// Records the links of the newly entered cell with the cells already in the tree.
void search_partners(list_MA* cell, Feature* f);

// The score of joining the earlier alignment to the later one without their own scores:
// gap opening, overlap term and diagonal shift.
int64_t joining_cost(const MA* earlier, const MA* later);

// The score of the link y -> x (y may precede x), or false when they may not link.
bool link_score(const MA* y, const MA* x, int64_t* score);

// Joins the tuple chain of c after that of p, trimming and freeing the pieces that
// overlap; c's chain becomes empty. False (and nothing changed) when no junction fits.
bool splice_tuples(MA* p, MA* c);

// Releases the alignments that ended before position, merging at most one pair.
void window_deleter(int64_t position, Feature* f);

// Takes ma's cell out of its diagonal's list (the diagonal goes when its list empties);
// nullptr with a warning when the diagonal is missing.
list_MA* tree_q_delete(AvlTree* tree, const MA* ma);

// Releases everything still in the end queue and the tree, without merging.
void clear_tree(Feature* f);
