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
