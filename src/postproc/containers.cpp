#include "postproc/containers.h"

#include <new>
#include <utility>

#include "control/messages.h"
#include "search/records.h"

namespace {

// The link from parent in direction dir (0 left, 1 right); nullptr stands for the root.
AvlNode*& child_link(AvlTree* tree, AvlNode* parent, int dir) {
  if (parent == nullptr) return tree->root;
  return dir ? parent->right : parent->left;
}

AvlNode*& child(AvlNode* node, int dir) { return dir ? node->right : node->left; }

// The double rotation of y (leaning by 2 toward heavy) and its heavy child x (leaning the
// other way): x's inner child w rises over both; returns w, the subtree's new root.
AvlNode* rotate_double(AvlNode* y, AvlNode* x, int heavy) {
  const int sign = heavy ? 1 : -1;
  AvlNode* w = child(x, 1 - heavy);
  child(x, 1 - heavy) = child(w, heavy);
  child(w, heavy) = x;
  child(y, heavy) = child(w, 1 - heavy);
  child(w, 1 - heavy) = y;
  if (w->balance == sign) {
    x->balance = 0;
    y->balance = static_cast<int8_t>(-sign);
  } else if (w->balance == 0) {
    x->balance = y->balance = 0;
  } else {
    x->balance = static_cast<int8_t>(sign);
    y->balance = 0;
  }
  w->balance = 0;
  return w;
}

// Rebalances the subtree of y after an insertion left its balance at +2 or -2; returns
// the subtree's new root.
AvlNode* rebalance_after_insert(AvlNode* y) {
  const int heavy = y->balance > 0 ? 1 : 0;  // the side that grew
  const int sign = heavy ? 1 : -1;
  AvlNode* x = child(y, heavy);
  if (x->balance == sign) {
    // single rotation: x rises over y
    child(y, heavy) = child(x, 1 - heavy);
    child(x, 1 - heavy) = y;
    x->balance = y->balance = 0;
    return x;
  }
  return rotate_double(y, x, heavy);
}

void push_path(AvlTree* tree, AvlNode* node, int dir) {
  if (tree->path_length >= kAvlPathMax)
    fatal("maximal avltree heigh exceeded, (try with -w 0 parameter)");
  tree->path_nodes[tree->path_length] = node;
  tree->path_dirs[tree->path_length] = static_cast<uint8_t>(dir);
  tree->path_length++;
}

// Walks the recorded path back up after a deletion, rebalancing, until a subtree keeps
// its height.
void rebalance_after_delete(AvlTree* tree) {
  for (int64_t k = tree->path_length - 1; k > 0; k--) {
    AvlNode* y = tree->path_nodes[k];
    const int shrunk = tree->path_dirs[k];  // the side that lost height
    const int sign = shrunk ? -1 : 1;       // balance change of y
    y->balance = static_cast<int8_t>(y->balance + sign);
    if (y->balance == sign) break;  // was level: height unchanged
    if (y->balance == 0) continue;  // was leaning to the shrunk side: height dropped
    // y leans by 2 to the other side
    const int heavy = 1 - shrunk;
    AvlNode* x = child(y, heavy);
    AvlNode*& link = child_link(tree, tree->path_nodes[k - 1], tree->path_dirs[k - 1]);
    if (x->balance == -sign) {
      link = rotate_double(y, x, heavy);
    } else {
      // single rotation: x rises over y
      child(y, heavy) = child(x, shrunk);
      child(x, shrunk) = y;
      link = x;
      if (x->balance == 0) {
        x->balance = static_cast<int8_t>(-sign);
        y->balance = static_cast<int8_t>(sign);
        break;  // the subtree kept its height
      }
      x->balance = y->balance = 0;
    }
  }
}

void free_subtree(AvlNode* node) {
  while (node != nullptr) {
    free_subtree(node->left);
    AvlNode* right = node->right;
    delete node;
    node = right;
  }
}

list_MA* new_cell(MA* ma, list_MA* twin) {
  return new (std::nothrow) list_MA{ma, nullptr, nullptr, twin, nullptr, nullptr};
}

void link_before(queue_MA* queue, list_MA* cell, list_MA* at) {
  cell->next = at;
  cell->prev = at->prev;
  if (at->prev != nullptr)
    at->prev->next = cell;
  else
    queue->head = cell;
  at->prev = cell;
}

void link_after(queue_MA* queue, list_MA* cell, list_MA* at) {
  cell->prev = at;
  cell->next = at->next;
  if (at->next != nullptr)
    at->next->prev = cell;
  else
    queue->tail = cell;
  at->next = cell;
}

void unlink_cell(queue_MA* queue, list_MA* cell) {
  if (cell->prev != nullptr)
    cell->prev->next = cell->next;
  else
    queue->head = cell->next;
  if (cell->next != nullptr)
    cell->next->prev = cell->prev;
  else
    queue->tail = cell->prev;
  cell->next = cell->prev = nullptr;
}

// (end2, end1) of a strictly before (end2, end1) of b
bool ends_before(const MA* a, const MA* b) {
  return a->end2 < b->end2 || (a->end2 == b->end2 && a->end1 < b->end1);
}

}  // namespace

// ---- tree ------------------------------------------------------------------------------

AvlTree* avl_new_tree() {
  AvlTree* tree = new (std::nothrow) AvlTree();
  KIVO_CHECK_ALLOC(tree, "avl_new_tree()");
  return tree;
}

void avl_free_tree(AvlTree* tree) {
  if (tree == nullptr) return;
  free_subtree(tree->root);
  delete tree;
}

AvlNode* new_avl_node(int64_t key) {
  AvlNode* n = new (std::nothrow) AvlNode{0, nullptr, nullptr, {key, nullptr, nullptr, nullptr, nullptr}};
  KIVO_CHECK_ALLOC(n, "\"new_avl_node\"()");
  return n;
}

AvlData* avl_insert_key(AvlTree* tree, int64_t key) {
  if (tree->root == nullptr) {
    tree->root = new_avl_node(key);
    return &tree->root->data;
  }
  // y: the last node met with a non-zero balance (the root if none), z its parent; the
  // directions from y down are recorded from index 0.
  AvlNode* z = nullptr;
  AvlNode* y = tree->root;
  AvlNode* parent = nullptr;
  AvlNode* p = tree->root;
  int64_t k = 0;
  int dir = 0;
  while (p != nullptr) {
    if (key == p->data.dist) return &p->data;
    if (p->balance != 0) {
      z = parent;
      y = p;
      k = 0;
    }
    dir = key > p->data.dist ? 1 : 0;
    if (k >= kAvlPathMax - 1)
      fatal("maximal avl tree heigh exceeded, (try with -w 0 parameter)\\n");
    tree->path_dirs[k++] = static_cast<uint8_t>(dir);
    parent = p;
    p = child(p, dir);
  }
  AvlNode* n = new_avl_node(key);
  child(parent, dir) = n;
  // every node from y down to the new one grew on the side taken
  int64_t i = 0;
  for (AvlNode* q = y; q != n; q = child(q, tree->path_dirs[i++]))
    q->balance = static_cast<int8_t>(q->balance + (tree->path_dirs[i] ? 1 : -1));
  if (y->balance == 2 || y->balance == -2) {
    AvlNode* w = rebalance_after_insert(y);
    if (z == nullptr)
      tree->root = w;
    else
      child(z, z->right == y ? 1 : 0) = w;
  }
  return &n->data;
}

AvlData* avl_nearest_key(const AvlTree* tree, int64_t key) {
  AvlNode* below = nullptr;
  AvlNode* above = nullptr;
  for (AvlNode* p = tree->root; p != nullptr;) {
    if (key == p->data.dist) return &p->data;
    if (p->data.dist < key) {
      below = p;
      p = p->right;
    } else {
      above = p;
      p = p->left;
    }
  }
  if (below != nullptr) return &below->data;
  return above != nullptr ? &above->data : nullptr;
}

AvlData* avl_find_for_delete(AvlTree* tree, int64_t key) {
  tree->path_length = 1;  // entry 0 stands for the root link
  tree->path_nodes[0] = nullptr;
  tree->path_dirs[0] = 0;
  tree->found = nullptr;
  for (AvlNode* p = tree->root; p != nullptr;) {
    if (key == p->data.dist) {
      tree->found = p;
      return &p->data;
    }
    const int dir = key > p->data.dist ? 1 : 0;
    push_path(tree, p, dir);
    p = child(p, dir);
  }
  return nullptr;
}

void avl_delete_found(AvlTree* tree) {
  AvlNode* p = tree->found;
  if (p == nullptr) return;
  const int64_t k = tree->path_length;
  AvlNode*& link = child_link(tree, tree->path_nodes[k - 1], tree->path_dirs[k - 1]);
  if (p->right == nullptr) {
    link = p->left;
  } else if (p->right->left == nullptr) {
    // the right child takes p's place and balance
    AvlNode* r = p->right;
    r->left = p->left;
    r->balance = p->balance;
    link = r;
    push_path(tree, r, 1);
  } else {
    // the in-order successor s takes p's place and balance; its path is recorded below
    // the slot that s will occupy
    const int64_t j = tree->path_length;
    push_path(tree, nullptr, 1);  // slot j, filled with s below
    AvlNode* r = p->right;
    AvlNode* s = nullptr;
    for (;;) {
      push_path(tree, r, 0);
      s = r->left;
      if (s->left == nullptr) break;
      r = s;
    }
    s->left = p->left;
    r->left = s->right;
    s->right = p->right;
    s->balance = p->balance;
    link = s;
    tree->path_nodes[j] = s;
  }
  delete p;
  tree->found = nullptr;
  rebalance_after_delete(tree);
}

// ---- data records ----------------------------------------------------------------------

list_MA* new_data(AvlData* record, AvlData* nearest, list_MA* end_cell) {
  list_MA* first = new_cell(end_cell->ma, end_cell);
  KIVO_CHECK_ALLOC(first, "\"new_data\"()");
  record->dist = end_cell->ma->end1 - end_cell->ma->end2;
  record->first = record->last = first;
  if (nearest == nullptr) {
    record->prev_data = record->next_data = nullptr;
  } else if (record->dist < nearest->dist) {
    record->next_data = nearest;
    record->prev_data = nearest->prev_data;
    if (nearest->prev_data != nullptr) nearest->prev_data->next_data = record;
    nearest->prev_data = record;
  } else {
    record->prev_data = nearest;
    record->next_data = nearest->next_data;
    if (nearest->next_data != nullptr) nearest->next_data->prev_data = record;
    nearest->next_data = record;
  }
  return first;
}

void data_unlink(AvlData* record) {
  if (record->prev_data != nullptr) record->prev_data->next_data = record->next_data;
  if (record->next_data != nullptr) record->next_data->prev_data = record->prev_data;
  record->prev_data = record->next_data = nullptr;
}

// ---- queues ------------------------------------------------------------------------------

list_MA* queue_insert_and_sort_MA(queue_MA* queue, MA* ma, list_MA* twin) {
  if ((queue->head == nullptr) != (queue->tail == nullptr)) {
    warning("queue_insert_and_sort_MA() : badly formed queue");
    return nullptr;
  }
  list_MA* new_list_MA = new_cell(ma, twin);
  KIVO_CHECK_ALLOC(new_list_MA, "\"queue_insert_and_sort_MA\"()");
  if (queue->head == nullptr) {
    queue->head = queue->tail = new_list_MA;
    return new_list_MA;
  }
  // search from both ends at once: a new end near either end is placed in a few steps
  list_MA* back = queue->tail;
  list_MA* front = queue->head;
  while (back != nullptr && front != nullptr) {
    if (ends_before(back->ma, ma)) {
      link_after(queue, new_list_MA, back);
      return new_list_MA;
    }
    if (!ends_before(front->ma, ma)) {  // an equal pair goes before the cells present
      link_before(queue, new_list_MA, front);
      return new_list_MA;
    }
    back = back->prev;
    front = front->next;
  }
  delete new_list_MA;
  warning("queue_insert_and_sort_MA() : badly formed queue");
  return nullptr;
}

list_MA* queue_push_and_sort_MA(AvlData* list, MA* ma, list_MA* twin) {
  list_MA* new_list_MA = new_cell(ma, twin);
  KIVO_CHECK_ALLOC(new_list_MA, "\"queue_push_and_sort_MA\"()");
  queue_MA q{list->first, list->last};
  list_MA* at = q.tail;
  while (at != nullptr && at->ma->end2 > ma->end2) at = at->prev;  // equal end2 stays after
  if (at != nullptr) {
    link_after(&q, new_list_MA, at);
  } else if (q.head != nullptr) {
    link_before(&q, new_list_MA, q.head);
  } else {
    q.head = q.tail = new_list_MA;
  }
  list->first = q.head;
  list->last = q.tail;
  return new_list_MA;
}

list_MA* queue_extract_MA(queue_MA* queue, const MA* ma, list_MA** hint) {
  list_MA* found = nullptr;
  if (hint == nullptr || *hint == nullptr) {
    if (queue->head == nullptr || queue->tail == nullptr) {
      warning("queue_extract_MA() : empty queue, missing MA in the queue");
      return nullptr;
    }
    for (list_MA *front = queue->head, *back = queue->tail;;) {
      if (front->ma == ma) {
        found = front;
        break;
      }
      if (back->ma == ma) {
        found = back;
        break;
      }
      front = front->next;
      back = back->prev;
      if (front == nullptr || back == nullptr) {
        warning("queue_extract_MA() : missing MA in the queue or invalid queue");
        return nullptr;
      }
    }
  } else {
    list_MA* forward = *hint;
    list_MA* backward = *hint;
    while (forward != nullptr || backward != nullptr) {
      if (forward != nullptr) {
        if (forward->ma == ma) {
          found = forward;
          break;
        }
        forward = forward->next;
      }
      if (backward != nullptr) {
        if (backward->ma == ma) {
          found = backward;
          break;
        }
        backward = backward->prev;
      }
    }
    if (found == nullptr) {
      warning("queue_extract_MA() : missing MA from hint in the queue, or invalid queue");
      return nullptr;
    }
  }
  list_MA* before = found->prev;
  list_MA* after = found->next;
  unlink_cell(queue, found);
  if (hint != nullptr) *hint = before != nullptr ? before : after;
  return found;
}

list_MA* queue_pop_MA(queue_MA* queue) {
  list_MA* cell = queue->head;
  if (cell == nullptr) return nullptr;
  unlink_cell(queue, cell);
  return cell;
}

// ---- partner tables ----------------------------------------------------------------------

void table_MA_init(table_MA* table) { *table = table_MA{0, {0, 0, 0, 0}, {nullptr, nullptr, nullptr, nullptr}}; }

bool table_MA_insert_and_sort(table_MA* table, list_MA* cell, int64_t score, list_MA* owner) {
  int64_t i = table->count;
  if (i < 4) {
    table->cells[i] = cell;
    table->scores[i] = score;
    table->count++;
    if (i == 0) return true;
  } else {
    if (score <= table->scores[3]) return false;
    list_MA* evicted = table->cells[3];
    table->cells[3] = cell;
    table->scores[3] = score;
    i = 3;
    // the evicted partner forgets the owner on its opposite side
    if (table == owner->producer)
      table_MA_delete(evicted->customer, owner);
    else
      table_MA_delete(evicted->producer, owner);
  }
  // strictly greater moves up: among equal scores the older entry stays first
  for (; i > 0 && table->scores[i] > table->scores[i - 1]; i--) {
    std::swap(table->scores[i], table->scores[i - 1]);
    std::swap(table->cells[i], table->cells[i - 1]);
  }
  return true;
}

bool table_MA_delete(table_MA* table, const list_MA* cell) {
  int64_t i = 0;
  while (i < table->count && table->cells[i] != cell) i++;
  if (i == table->count) {
    warning("table_MA_delete() element not found");
    return false;
  }
  for (; i + 1 < table->count; i++) {
    table->cells[i] = table->cells[i + 1];
    table->scores[i] = table->scores[i + 1];
  }
  table->count--;
  table->cells[table->count] = nullptr;
  table->scores[table->count] = 0;
  return true;
}
