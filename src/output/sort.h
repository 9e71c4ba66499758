// Sort orders of alignment lists: the nine alignment keys, the chunk keys, the list sort
// and the merges of strand lists and chunk lists.
#pragma once

#include <cstdint>

#include "control/settings.h"

struct Feature;
struct MA;

int64_t key_score(const MA* ma);
int64_t key_entropy(const MA* ma);
int64_t key_mutual_info(const MA* ma);
int64_t key_entropy_score(const MA* ma);
int64_t key_first_position(const MA* ma);
int64_t key_second_position(const MA* ma);
int64_t key_alignment_id(const MA* ma);
int64_t key_first_id(const MA* ma);
int64_t key_second_id(const MA* ma);
int64_t key_first_chunk(const MA* ma);
int64_t key_second_chunk(const MA* ma);
int64_t key_chunk_pair(const MA* ma);

// Alignment key of a units digit (0..8) and chunk key of a tens digit (nullptr for 0..3).
SortKeyFunction alignment_key_of_digit(int64_t digit);
SortKeyFunction chunk_key_of_digit(int64_t digit);

// Sorts a list by decreasing gp_sort_key, stable; block mode 1 moves runs of equal
// gp_sort_chunk_key as units.
void sort_MA_list(MA** head, MA** tail, int64_t start_bit, int block_mode);
void sort_strand_MA_list(Feature* f);
void MergeSort_forward_reverse(Feature* fwd, Feature* rev, MA** head, MA** tail);
// Merges the chunk list (head, tail) into the run's result list (*rhead, *rtail).
void MergeSort_MALists(MA* head, MA* tail, MA** rhead, MA** rtail);
