// The records of the search: ungapped segments (Tuple), chains of segments (TupleList)
// and local alignments (MA), with their constructors and releases.
//
// Coordinates are 0-based letter offsets within a chunk; an end is one past the last
// letter. The first sequence is the indexed one, the second the scanned one.
#pragma once

#include <cstdint>
#include <vector>

struct Feature;

// The number of a tuple record, unique in the process (0: none): the scan's diagonal
// slots hold these, half the memory of pointers.
using TupleHandle = uint32_t;

// One ungapped segment on one diagonal.
struct TupleList;
struct Tuple {
  Tuple* next;   // next tuple of the same chain or alignment, nullptr at the end
  // the record's number, given by the pool once for good; beside next, so that a walk
  // releasing a chain reads one cache line a record
  TupleHandle handle = 0;
  int64_t pos;   // end (exclusive) on the second sequence
  int64_t diag;  // pos - end on the first sequence (+ the pass's diag_offset while in a chain)
  int64_t size;  // letters, the same on both sequences
  TupleList* chain = nullptr;  // the chain the scan appended it to (read only while scanning)
};

// The record numbered h (nullptr for 0). Records are numbered by block, so that a block
// table gives them back; freed records keep their numbers and go back to some pool.
#if defined(__SANITIZE_ADDRESS__)
Tuple* tuple_of(TupleHandle h);
#else
inline constexpr int kTupleIndexBits = 13;  // records per block: 2^13
// At most 2^16 blocks (2^29 records, 24 GB of them): the table stays small enough for a
// process under a tight address-space limit to start.
inline constexpr int kTupleBlockBits = 16;
static_assert(kTupleIndexBits + kTupleBlockBits <= 32, "a handle is 32 bits");
extern Tuple* tuple_blocks[];
inline Tuple* tuple_of(TupleHandle h) {
  return h == 0 ? nullptr : tuple_blocks[h >> kTupleIndexBits] + (h & ((TupleHandle{1} << kTupleIndexBits) - 1));
}
#endif

// One chain: tuples on neighbouring diagonals, in creation order. Owns its tuples.
struct TupleList {
  TupleList* next;
  Tuple* tuples;
  // the largest end of its tuples while the scan builds it: the scan writes every end of
  // a listed chain's tuples and keeps this up to date (ends only grow until the chain is
  // extended)
  int64_t last_end = -1;
};

// One local alignment. Owns its tuples (diag without the pass offset).
struct MA {
  MA* next;
  Tuple* tuples;
  int64_t begin1, begin2;  // first positions on the first and second sequence
  int64_t end1, end2;      // ends (exclusive)
  int64_t left_score, right_score;  // scores of the left and right extensions
  int64_t score;                    // the alignment score as stored by the extension
  float entropy;                    // lowest trinucleotide entropy, bits
  float mutual_info;                // trinucleotide mutual information, bits
  // statistics block, filled by the alignment statistics
  uint64_t mutations1[3];  // mismatch columns by first-sequence position mod 3
  uint64_t ts, tv;         // transitions, transversions
  uint64_t gap_columns;    // all gap columns
  uint64_t gap_columns1;   // gap columns holding a first-sequence letter
  uint64_t gap_columns2;   // gap columns holding a second-sequence letter
  uint64_t gap_opens1;     // openings of the gap_columns1 kind
  uint64_t gap_opens2;     // openings of the gap_columns2 kind
  uint64_t mutations2[3];  // mismatch columns by second-sequence position mod 3
  int64_t first_chunk;     // first-file chunk indexed in the pass
  int64_t chunk;           // second-file chunk scanned
  int8_t reverse;          // 1 on the reverse-complement pass
};

// ---- tuples and chains ---------------------------------------------------------------
Tuple* CreateTuple(int64_t pos, int64_t diag, int64_t size);
// Frees t; a scratch tuple (handle 0, not from the pool) is left to its owner.
void free_tuple(Tuple* t);
// Frees a whole tuple list from t on.
void free_tuple_chain(Tuple* t);

// A new chain cell; variable names the cell in the allocation error ("tl" for the
// sentinel of a scan, "_tl_tmp" for a new chain).
TupleList* CreateTupleList(const char* variable = "_tl_tmp");

// Frees first..last of cell's chain and links the tuple after last to before (or makes
// it the chain's first tuple when before is nullptr).
void release_tuples(TupleList* cell, Tuple* before, Tuple* first, Tuple* last);

// Unlinks and frees current (and its remaining tuples) from after previous; last follows
// when current was the last cell. current becomes previous's new next.
void remove_tuple_list_cell(TupleList*& current, TupleList* previous, TupleList*& last);

// Frees a chain cell that is in no list, with its remaining tuples.
void free_tuple_list_cell(TupleList* cell);
// Frees chain cells that are in no list, whose tuples are exactly the records named in
// tuples, without reading any of them: chains another thread has read through since
// this one last did, whose records are no longer near this core.
void free_read_cells(const std::vector<TupleList*>& cells, const std::vector<TupleHandle>& tuples);

// Frees every chain of f's list (the sentinel stays) with their tuples.
void drop_chains(Feature* f);

// Diagnostic print of a tuple on standard error.
void display_tuple(const Tuple* t);

// ---- alignments ----------------------------------------------------------------------
// Creates an MA from the run first..last of cell's chain (before = the tuple preceding
// first, or nullptr), cuts the run out of the chain, removes the pass offset from the
// run's diagonals and appends the MA to the feature's list.
MA* CreateMA(int64_t begin1, int64_t begin2, int64_t end1, int64_t end2, int64_t left_score,
             int64_t right_score, double entropy, TupleList* cell, Tuple* before, Tuple* first,
             Tuple* last, int64_t score, Feature* feature);
// Appends the run of alignments head .. tail to f's list.
void append_alignments(Feature* f, MA* head, MA* tail);
// Frees an alignment and its tuples.
void free_MA(MA* ma);
// Frees a list of alignments from head on.
void free_MA_list(MA* head);
