// The ordered containers of the grouping: cells of alignments (list_MA), queues of cells
// (queue_MA), best-partner tables (table_MA) and the AVL tree of diagonals (AvlTree).
// They hold pointers to alignments they do not own and read only end1 and end2.
#pragma once

#include <cstdint>

struct MA;
struct table_MA;

// One cell for one alignment in one container.
struct list_MA {
  MA* ma;
  list_MA* next;
  list_MA* prev;
  list_MA* twin;        // in a diagonal list: the same alignment's cell in the end queue
  table_MA* customer;   // best followers
  table_MA* producer;   // best predecessors
};

// A doubly linked list of cells; both ends set or neither.
struct queue_MA {
  list_MA* head;
  list_MA* tail;
};

// The best partners of one alignment, at most four, by non-increasing link score.
struct table_MA {
  int64_t count;
  int64_t scores[4];
  list_MA* cells[4];
};

// The data record of a tree node: the alignments ending on one diagonal.
struct AvlData {
  int64_t dist;          // the key: end1 - end2
  list_MA* first;        // this diagonal's cells in end2 order
  list_MA* last;
  AvlData* prev_data;    // record of the next smaller key
  AvlData* next_data;    // record of the next larger key
};

struct AvlNode {
  int8_t balance;        // height(right) - height(left)
  AvlNode* left;
  AvlNode* right;
  AvlData data;
};

inline constexpr int kAvlPathMax = 256;

struct AvlTree {
  AvlNode* root;
  int64_t path_length;
  AvlNode* path_nodes[kAvlPathMax];
  uint8_t path_dirs[kAvlPathMax];
  AvlNode* found;
};

// ---- tree ------------------------------------------------------------------------------
// A new empty tree (no node, no recorded path); released with avl_free_tree.
AvlTree* avl_new_tree();
// Frees every node still in the tree and the header.
void avl_free_tree(AvlTree* tree);
// A new node with balance 0, no children, key dist and no cells or chain links.
AvlNode* new_avl_node(int64_t key);
// The record of key: the existing one (unchanged, first already set), or a new one
// linked in and rebalanced (first and last none; new_data completes it).
AvlData* avl_insert_key(AvlTree* tree, int64_t key);
// The record of key, else of the largest key below it, else of the smallest above it;
// nullptr for an empty tree.
AvlData* avl_nearest_key(const AvlTree* tree, int64_t key);
// The record of key or nullptr; records the search path and the node found for
// avl_delete_found.
AvlData* avl_find_for_delete(AvlTree* tree, int64_t key);
// Removes and frees the node of the last successful avl_find_for_delete (no other tree
// operation in between) and rebalances along the recorded path.
void avl_delete_found(AvlTree* tree);

// ---- data records ----------------------------------------------------------------------
// Completes a record just created by avl_insert_key: one cell for end_cell's alignment
// (twin = end_cell), dist = end1 - end2, and the record linked into the key-ordered
// chain beside nearest (what avl_nearest_key gave before the insertion, or nullptr).
list_MA* new_data(AvlData* record, AvlData* nearest, list_MA* end_cell);
// Takes the record out of the key-ordered chain.
void data_unlink(AvlData* record);

// ---- queues ------------------------------------------------------------------------------
// A new cell in (end2, end1) order: after every cell with a smaller pair, before every
// cell with an equal or larger one. nullptr (with a warning) for a badly formed queue.
list_MA* queue_insert_and_sort_MA(queue_MA* queue, MA* ma, list_MA* twin);
// A new cell in a diagonal's list (record's first/last) in end2 order, after the cells
// with an equal end2.
list_MA* queue_push_and_sort_MA(AvlData* list, MA* ma, list_MA* twin);
// Unlinks and returns the cell of ma (nullptr with a warning when missing). When hint
// points at a cell the search starts there and the hint moves to the cell's former
// predecessor, else its former successor, else nullptr.
list_MA* queue_extract_MA(queue_MA* queue, const MA* ma, list_MA** hint);
// Unlinks and returns the first cell, nullptr for an empty queue.
list_MA* queue_pop_MA(queue_MA* queue);

// ---- partner tables ----------------------------------------------------------------------
void table_MA_init(table_MA* table);
// Offers cell with its link score to the table of owner (owner->customer or
// owner->producer); true when taken. Evicting the fourth entry removes owner from the
// evicted partner's opposite table.
bool table_MA_insert_and_sort(table_MA* table, list_MA* cell, int64_t score, list_MA* owner);
// Removes cell from the table; false (with a warning) when it is not there.
bool table_MA_delete(table_MA* table, const list_MA* cell);
