#include "postproc/grouping.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_set>

#include "control/feature.h"
#include "control/messages.h"
#include "control/run_data.h"
#include "control/settings.h"
#include "postproc/containers.h"
#include "postproc/ma_stats.h"
#include "search/records.h"

namespace {

// The largest band area (cells) that a junction may leave to be realigned, and the
// largest region a splice may leave between two tuples.
constexpr int64_t kMaxLinkBand = 131072;
constexpr int64_t kMaxSpliceRegion = 524288;

// The alignments of the current pass whose tuple chain grew by a merge (and that were
// not absorbed themselves later); their statistics are redone at the end of the pass.
// A pass runs on one thread, and other threads group their own passes meanwhile.
thread_local std::unordered_set<const MA*> merged_in_pass;

int64_t end1_of(const Tuple* t) { return t->pos - t->diag; }

Tuple* last_tuple(Tuple* t) {
  while (t->next != nullptr) t = t->next;
  return t;
}

// A snapshot of a table's cells, so that the table may change while they are visited.
struct Partners {
  int64_t count;
  list_MA* cells[4];
};

Partners partners_of(const table_MA* t) {
  Partners p{t->count, {t->cells[0], t->cells[1], t->cells[2], t->cells[3]}};
  return p;
}

// Removes every entry of cell without a warning (cells about to be freed must not stay
// in a table).
void forget(table_MA* t, const list_MA* cell) {
  for (int64_t i = 0; i < t->count;) {
    if (t->cells[i] == cell)
      table_MA_delete(t, cell);
    else
      i++;
  }
}

table_MA* new_table(const char* variable) {
  table_MA* t = new (std::nothrow) table_MA;
  if (t == nullptr) allocation_failed(variable, "\"main_regroup\"()");
  table_MA_init(t);
  return t;
}

// Enters ma into the end queue and the tree; returns its cell in the diagonal's list
// (twin = the end-queue cell), without tables, and the diagonal's record. nullptr when
// the end queue refused it.
list_MA* enter_alignment(Feature* f, MA* ma, AvlData** diagonal) {
  list_MA* end_cell = queue_insert_and_sort_MA(&f->end_queue, ma, nullptr);
  if (end_cell == nullptr) return nullptr;
  const int64_t k = ma->end1 - ma->end2;
  AvlData* nearest = avl_nearest_key(f->diag_tree, k);
  AvlData* record = avl_insert_key(f->diag_tree, k);
  *diagonal = record;
  if (record->first != nullptr) return queue_push_and_sort_MA(record, ma, end_cell);
  return new_data(record, nearest, end_cell);
}

void search_partners_from(list_MA* cell, AvlData* diagonal, Feature* f);

// Frees a cell and its tables after removing it from the opposite tables of its partners.
void release_cell(list_MA* cell) {
  const Partners customers = partners_of(cell->customer);
  for (int64_t i = 0; i < customers.count; i++) table_MA_delete(customers.cells[i]->producer, cell);
  const Partners producers = partners_of(cell->producer);
  for (int64_t i = 0; i < producers.count; i++) table_MA_delete(producers.cells[i]->customer, cell);
  delete cell->customer;
  delete cell->producer;
  delete cell;
}

// Tests the link from the cell c (alignment Y) to the new cell of X and records it in
// both tables when it pays.
void test_link(list_MA* c, list_MA* x_cell) {
  int64_t v = 0;
  if (!link_score(c->ma, x_cell->ma, &v)) return;
  if (table_MA_insert_and_sort(c->customer, x_cell, v, c)) {
    if (!table_MA_insert_and_sort(x_cell->producer, c, v, x_cell)) table_MA_delete(c->customer, x_cell);
  }
}

// Merges the alignment of c_cell (the customer) into that of p_cell, which has already
// left the tree and the end queue, after a successful splice of their chains.
void merge(Feature* f, list_MA* p_cell, list_MA* c_cell) {
  MA* p = p_cell->ma;
  MA* c = c_cell->ma;
  const int64_t cost = joining_cost(p, c);
  tree_q_delete(f->diag_tree, c);
  f->nb_align_linked++;
  list_MA* c_end = queue_extract_MA(&f->end_queue, c, nullptr);
  if (c_end != nullptr) {
    if (c_end->customer != nullptr) warning("window_deleter : list_MA_pac->customer is not empty");
    if (c_end->producer != nullptr) warning("window_deleter : list_MA_pac->customer is not empty");
    delete c_end;
  }
  c->tuples = nullptr;  // marks c as absorbed
  p->score += cost + c->score;
  p->end1 = c->end1;
  p->end2 = c->end2;
  merged_in_pass.erase(c);
  merged_in_pass.insert(p);

  // The old cells of p and c go: their other partners forget them.
  const Partners p_customers = partners_of(p_cell->customer);
  for (int64_t i = 0; i < p_customers.count; i++)
    if (p_customers.cells[i] != c_cell) table_MA_delete(p_customers.cells[i]->producer, p_cell);
  const Partners c_producers = partners_of(c_cell->producer);
  for (int64_t i = 0; i < c_producers.count; i++)
    if (c_producers.cells[i] != p_cell) table_MA_delete(c_producers.cells[i]->customer, c_cell);
  delete p_cell->customer;
  delete c_cell->producer;

  // p comes back with its new end; it inherits c's followers and its own predecessors.
  table_MA* customers = c_cell->customer;
  table_MA* producers = p_cell->producer;
  forget(customers, p_cell);
  forget(customers, c_cell);
  forget(producers, p_cell);
  forget(producers, c_cell);
  AvlData* diagonal = nullptr;
  list_MA* r = enter_alignment(f, p, &diagonal);
  if (r == nullptr) {
    // p could not come back (a badly formed end queue): its partners forget both cells
    for (int64_t i = 0; i < customers->count; i++) table_MA_delete(customers->cells[i]->producer, c_cell);
    for (int64_t i = 0; i < producers->count; i++) table_MA_delete(producers->cells[i]->customer, p_cell);
    delete customers;
    delete producers;
  } else {
    r->customer = customers;
    r->producer = producers;
    const Partners followers = partners_of(customers);
    for (int64_t i = 0; i < followers.count; i++) {
      list_MA* v = followers.cells[i];
      table_MA_delete(v->producer, c_cell);
      table_MA_insert_and_sort(v->producer, r, p->score, v);
    }
    const Partners predecessors = partners_of(producers);
    for (int64_t i = 0; i < predecessors.count; i++) {
      list_MA* v = predecessors.cells[i];
      table_MA_delete(v->customer, p_cell);
      table_MA_insert_and_sort(v->customer, r, p->score, v);
    }
    search_partners_from(r, diagonal, f);
  }
  delete p_cell;
  delete c_cell;
}

// Frees every node of a subtree with the cells of its lists and their tables (the last
// resort of clear_tree when the tree no longer matches its cells).
void discard_subtree(AvlNode* node) {
  if (node == nullptr) return;
  discard_subtree(node->left);
  discard_subtree(node->right);
  for (list_MA* cell = node->data.first; cell != nullptr;) {
    list_MA* next = cell->next;
    delete cell->customer;
    delete cell->producer;
    delete cell;
    cell = next;
  }
  delete node;
}

void recompute_merged(Feature* f) {
  if (merged_in_pass.empty()) return;
  // Without letters (a list built by hand) there is nothing to walk.
  if (f->first_seq != nullptr && second_file.data != nullptr) {
    for (MA* ma = f->MA_list; ma != nullptr; ma = ma->next) {
      if (merged_in_pass.count(ma) == 0) continue;
      if (ma->chunk < 0 || ma->chunk >= static_cast<int64_t>(second_file.chunkstart.size())) continue;
      recompute_MA_stats_after_merge(f, ma, f->first_seq, second_file.data + second_file.chunkstart[ma->chunk]);
    }
  }
  merged_in_pass.clear();
}

}  // namespace

int64_t next_window_size(int64_t w) {
  // in floating point first: the product may exceed every integer type
  const double t = std::trunc(static_cast<double>(w) * gp_window_coef);
  if (t > static_cast<double>(gp_window_max)) return -1;
  int64_t next = static_cast<int64_t>(t);
  if (next <= w) next = w + 1;
  return next > gp_window_max ? -1 : next;
}

void regroup_MA_list(Feature* f) {
  if (gp_window_coef > 1 && f->MA_list != nullptr && gp_window_min <= gp_window_max) {
    if (f->diag_tree == nullptr) f->diag_tree = avl_new_tree();
    merged_in_pass.clear();
    MA* before = nullptr;  // the last kept alignment of the runs already grouped
    MA* first = f->MA_list;
    while (first != nullptr) {
      MA* next_run = nullptr;
      for (int64_t w = gp_window_min; w >= 0; w = next_window_size(w)) {
        f->window_size = w;
        next_run = main_regroup(first, f, before);
        first = before != nullptr ? before->next : f->MA_list;  // the run's first may have gone
      }
      before = f->MA_list_last;
      first = next_run;
    }
    recompute_merged(f);
  }
  if (f->MA_list_last != nullptr) f->MA_list_last->next = nullptr;
}

MA* main_regroup(MA* first, Feature* f, MA* before) {
  if (f->diag_tree == nullptr) f->diag_tree = avl_new_tree();
  f->window_pos = 0;
  clear_tree(f);
  const int64_t chunk = first->chunk;
  const int64_t w = f->window_size;
  MA* x = first;
  for (; x != nullptr && x->chunk == chunk; x = x->next) {
    AvlData* diagonal = nullptr;
    list_MA* l = enter_alignment(f, x, &diagonal);
    if (l != nullptr) {
      l->customer = new_table("l->customer");
      l->producer = new_table("l->producer");
      search_partners_from(l, diagonal, f);
    }
    const int64_t d = x->begin2 - w;
    if (d > f->window_pos) {
      f->window_pos = d;
      window_deleter(d, f);
    }
    f->nb_align_postpros++;
  }
  MA* next_run = x;
  f->window_pos = second_file.size;
  window_deleter(second_file.size, f);
  clear_tree(f);

  // Absorbed alignments (empty chains) leave the list.
  MA* prev = before;
  bool kept = false;
  for (MA* a = first; a != next_run;) {
    MA* next = a->next;
    if (a->tuples == nullptr) {
      if (!kept) warning("main_regroup() : prev_MA undefined");
      if (prev != nullptr)
        prev->next = next;
      else
        f->MA_list = next;
      merged_in_pass.erase(a);
      free_MA(a);
    } else {
      prev = a;
      kept = true;
      f->MA_list_last = a;
    }
    a = next;
  }
  return next_run;
}

int64_t joining_cost(const MA* earlier, const MA* later) {
  const int64_t m = std::min(later->begin1 - earlier->end1, later->begin2 - earlier->end2);
  // an overlap costs twice as much per letter as a distance
  const int64_t overlap = m >= 0 ? -gv_max_abs_score * m : 2 * gv_max_abs_score * m;
  const int64_t shift = std::llabs((later->begin1 - later->begin2) - (earlier->end1 - earlier->end2));
  return gp_gap_open + overlap + shift * gp_gap_extend;
}

bool link_score(const MA* y, const MA* x, int64_t* score) {
  if (x->tuples == nullptr || y->tuples == nullptr) return false;
  const int64_t band = 2 * gv_delta + 1;
  const int64_t limit = kMaxLinkBand / band;
  const int64_t d1 = x->begin1 - y->end1;
  const int64_t d2 = x->begin2 - y->end2;
  if (std::llabs(d1) >= limit || std::llabs(d2) >= limit) return false;
  const Tuple* xt = x->tuples;
  const Tuple* yt = last_tuple(y->tuples);
  const int64_t e1 = end1_of(xt) - end1_of(yt);
  const int64_t e2 = xt->pos - yt->pos;
  const int64_t dd = e2 - e1;
  const int64_t g = (dd != 0 && e1 <= e2) ? e1 : e2;
  if ((band + std::llabs(dd)) * (g - xt->size) > kMaxLinkBand) return false;
  const int64_t v = x->score + y->score + joining_cost(y, x);
  if (v <= std::max(x->score, y->score)) return false;  // the join must beat both
  *score = v;
  return true;
}

void search_partners(list_MA* cell, Feature* f) {
  search_partners_from(cell, avl_nearest_key(f->diag_tree, cell->ma->end1 - cell->ma->end2), f);
}

namespace {

// The search of search_partners from the record of the cell's end diagonal.
void search_partners_from(list_MA* cell, AvlData* diagonal, Feature* f) {
  const MA* x = cell->ma;
  const int64_t go = gp_gap_open;
  const int64_t ge = gp_gap_extend;
  // Diagonals beyond R cannot pay for the shift; a free extension bounds nothing.
  const bool bounded = ge != 0;
  const int64_t range = bounded ? x->score / (-ge) + 1 + go / ge : 0;
  const int64_t sd = x->begin1 - x->begin2;
  AvlData* lower = diagonal;
  AvlData* upper = lower != nullptr ? lower->next_data : nullptr;
  AvlData* current = lower;
  while (current != nullptr) {
    for (list_MA* c = current->last; c != nullptr; c = c->prev) {
      f->nb_grouping_tests++;
      if (c->ma != x) test_link(c, cell);
    }
    if (current == lower)
      lower = lower->prev_data;
    else
      upper = upper->next_data;
    if (bounded) {
      if (lower != nullptr && lower->dist < sd - range) lower = nullptr;
      if (upper != nullptr && upper->dist > sd + range) upper = nullptr;
    }
    // the nearer side next; a tie goes to the lower diagonals
    if (lower != nullptr && !(upper != nullptr && upper->dist - sd < sd - lower->dist))
      current = lower;
    else
      current = upper;
  }
}

}  // namespace

bool splice_tuples(MA* p, MA* c) {
  Tuple* cf = c->tuples;
  if (cf == nullptr || p->tuples == nullptr) return false;
  // u reaches h when it ends at or after h on both sequences
  auto reaches = [](const Tuple* u, const Tuple* h) { return end1_of(u) >= end1_of(h) && u->pos >= h->pos; };

  // e: p's last tuple before the first one that ends after c's first tuple
  Tuple* e = nullptr;
  for (Tuple* t = p->tuples; t != nullptr; t = t->next) {
    if (end1_of(t) > end1_of(cf) || t->pos > cf->pos) break;
    e = t;
  }
  Tuple* h = nullptr;
  Tuple* u = nullptr;
  if (e != nullptr) {
    // the junction leaving the smallest region between h and u (an overlap costs nothing)
    int64_t best = kMaxSpliceRegion;
    Tuple* cu = cf;
    for (Tuple* t = e; t != nullptr; t = t->next) {
      while (cu != nullptr && !reaches(cu, t)) cu = cu->next;
      if (cu == nullptr) break;
      const int64_t a = end1_of(cu) - end1_of(t) - cu->size;
      const int64_t b = cu->pos - t->pos - cu->size;
      if (a <= 0 || b <= 0) {
        h = t;
        u = cu;
        best = 0;
      } else if (a < best && b < best && a * b < best) {  // strictly smaller only
        h = t;
        u = cu;
        best = a * b;
      }
    }
    if (h == nullptr) return false;
  } else {
    h = p->tuples;
    for (u = cf; u != nullptr && !reaches(u, h); u = u->next) {
    }
    if (u == nullptr) return false;
  }
  // u starts at or after h's end on both sequences
  const int64_t over1 = end1_of(h) - (end1_of(u) - u->size);
  const int64_t over2 = h->pos - (u->pos - u->size);
  const int64_t k = std::max(over1, over2);
  if (k > 0) u->size -= k;
  free_tuple_chain(h->next);
  for (Tuple* t = cf; t != u;) {
    Tuple* next = t->next;
    free_tuple(t);
    t = next;
  }
  h->next = u;
  c->tuples = nullptr;
  return true;
}

void window_deleter(int64_t position, Feature* f) {
  while (f->end_queue.head != nullptr && f->end_queue.head->ma->end2 < position) {
    MA* p = f->end_queue.head->ma;
    list_MA* left = tree_q_delete(f->diag_tree, p);
    delete queue_pop_MA(&f->end_queue);
    if (left == nullptr) {
      warning("window_deleter : missing list_MA_left in T ");
      continue;
    }
    while (left->customer->count > 0) {
      list_MA* c = left->customer->cells[0];
      // only a pair that chooses each other merges
      if (c->producer->count == 0 || c->producer->cells[0] != left) break;
      if (c->ma != p && splice_tuples(p, c->ma)) {
        merge(f, left, c);
        return;  // the other ended alignments wait for the next call
      }
      table_MA_delete(left->customer, c);
      table_MA_delete(c->producer, left);
    }
    release_cell(left);
  }
}

list_MA* tree_q_delete(AvlTree* tree, const MA* ma) {
  AvlData* record = avl_find_for_delete(tree, ma->end1 - ma->end2);
  if (record == nullptr) {
    warning("tree_q_delete() searched element not found : data empty");
    return nullptr;
  }
  queue_MA list{record->first, record->last};
  list_MA* cell = queue_extract_MA(&list, ma, nullptr);
  record->first = list.head;
  record->last = list.tail;
  if (record->first == nullptr) {
    data_unlink(record);
    avl_delete_found(tree);
  }
  return cell;
}

void clear_tree(Feature* f) {
  AvlTree* tree = f->diag_tree;
  while (tree != nullptr && tree->root != nullptr) {
    list_MA* cell = tree->root->data.first;
    list_MA* hint = cell->twin;
    list_MA* end_cell = queue_extract_MA(&f->end_queue, cell->ma, &hint);
    if (end_cell != nullptr)
      delete end_cell;
    else
      warning("clear_tree() : missing prod_and_cust in Q ");
    list_MA* found = tree_q_delete(tree, cell->ma);
    if (found == nullptr) {
      warning("clear_tree() : missing prod_and_cust in T ");
      discard_subtree(tree->root);  // the tree no longer matches its cells
      tree->root = nullptr;
      break;
    }
    delete found->customer;
    delete found->producer;
    delete found;
  }
  // cells without a diagonal (never in a well-built structure)
  while (list_MA* cell = queue_pop_MA(&f->end_queue)) delete cell;
  f->end_queue = queue_MA{nullptr, nullptr};
}
