// Not built yet.
#include "output/sort.h"

int64_t key_score(const MA*) { return 0; }
int64_t key_entropy(const MA*) { return 0; }
int64_t key_mutual_info(const MA*) { return 0; }
int64_t key_entropy_score(const MA*) { return 0; }
int64_t key_first_position(const MA*) { return 0; }
int64_t key_second_position(const MA*) { return 0; }
int64_t key_alignment_id(const MA*) { return 0; }
int64_t key_first_id(const MA*) { return 0; }
int64_t key_second_id(const MA*) { return 0; }
int64_t key_first_chunk(const MA*) { return 0; }
int64_t key_second_chunk(const MA*) { return 0; }
int64_t key_chunk_pair(const MA*) { return 0; }
SortKeyFunction alignment_key_of_digit(int64_t) { return key_score; }
SortKeyFunction chunk_key_of_digit(int64_t) { return nullptr; }
void sort_MA_list(MA**, MA**, int64_t, int) {}
void sort_strand_MA_list(Feature*) {}
void MergeSort_forward_reverse(Feature*, Feature*, MA** head, MA** tail) { *head = *tail = nullptr; }
void MergeSort_MALists(MA*, MA*, MA**, MA**) {}
