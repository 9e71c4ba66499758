/*
 * Exercises the three linked structures used to group alignments: a balanced tree of diagonal
 * records that are also chained in key order, queues of cells sorted by end2, and tables holding
 * the four best partners of a cell. Expected contents come from a std::map, from hand-written
 * orders or from a full walk over the links in both directions. Cells are allocated by the
 * insertion functions and belong to the caller once popped or extracted, so the tests delete them,
 * while the alignments stay with the fixture. Failure paths are checked through the exact text on
 * stderr, or through the exit of the process.
 */
#include "postproc/containers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "control/messages.h"
#include "control/settings.h"
#include "search/records.h"

namespace {

// Puts a backslash before each character with a meaning in regular expressions, so that a message
// containing parentheses, a star or a backslash is matched literally by the exit tests.
std::string regex_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// The blank between the closing quote and the newline is part of the expected text, since captured
// output is compared in full.
std::string warning_line(const std::string& text) { return "* Warning : \"" + text + "\" \n"; }

// Alignments that the containers see only through end1 and end2.
class Alignments {
 public:
  MA* make(int64_t end1, int64_t end2) {
    store_.emplace_back();
    MA* ma = &store_.back();
    ma->end1 = end1;
    ma->end2 = end2;
    return ma;
  }

 private:
  // A deque does not move its elements when it grows at the back, so the pointers held by cells
  // stay valid while more alignments are made.
  std::deque<MA> store_;
};

std::vector<MA*> queue_order(const queue_MA& q) {
  std::vector<MA*> order;
  for (list_MA* c = q.head; c != nullptr; c = c->next) order.push_back(c->ma);
  return order;
}

// Checks the back links of a queue against its forward links.
void expect_well_linked(const queue_MA& q) {
  list_MA* prev = nullptr;
  for (list_MA* c = q.head; c != nullptr; c = c->next) {
    EXPECT_EQ(c->prev, prev);
    prev = c;
  }
  // After the walk prev is the last cell, or null for an empty queue, so this also checks that an
  // empty queue has no tail.
  EXPECT_EQ(q.tail, prev);
}

// Deletes the cells only; the alignments they point to belong to the fixture. The loop ends when
// popping an empty queue returns null.
void free_queue(queue_MA& q) {
  while (list_MA* c = queue_pop_MA(&q)) delete c;
}

class ContainersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_default_settings();
    // An open progress line would add a newline before the next warning and break the exact
    // comparisons of stderr.
    gv_progress_open = 0;
  }
  Alignments alignments;
};

// ---- tree ------------------------------------------------------------------------------

// Height of a subtree; records every node whose stored balance is wrong or out of +-1.
int height(const AvlNode* n, int* bad_nodes) {
  if (n == nullptr) return 0;
  const int l = height(n->left, bad_nodes);
  const int r = height(n->right, bad_nodes);
  // The balance is the right height minus the left one: a node with just a right leaf has 1, a
  // leaf has 0. The counter is only increased here, so the caller has to start it at zero.
  if (n->balance != r - l || n->balance < -1 || n->balance > 1) ++*bad_nodes;
  return 1 + std::max(l, r);
}

void in_order(const AvlNode* n, std::vector<int64_t>& keys) {
  if (n == nullptr) return;
  in_order(n->left, keys);
  keys.push_back(n->data.dist);
  in_order(n->right, keys);
}

// A tree of diagonals whose records are completed by new_data, as the grouping does.
class DiagonalTree {
 public:
  explicit DiagonalTree(Alignments& a) : alignments_(a), tree_(avl_new_tree()) {}
  // Empties the tree key by key, because remove also deletes the cell hanging from each record.
  ~DiagonalTree() {
    while (tree_->root != nullptr) remove(tree_->root->data.dist);
    avl_free_tree(tree_);
  }
  AvlTree* tree() { return tree_; }

  // Adds the key; false when it was present (the record then comes back unchanged).
  bool add(int64_t key) {
    // The neighbour has to be looked up before the insertion; afterwards the search would return
    // the new record itself. It is null for an empty tree.
    AvlData* nearest = avl_nearest_key(tree_, key);
    AvlData* record = avl_insert_key(tree_, key);
    // A record fresh from the tree has no cell yet, so a first cell means that the key was already
    // there.
    if (record->first != nullptr) {
      EXPECT_EQ(record->dist, key);
      return false;
    }
    MA* ma = alignments_.make(key, 0);
    list_MA end_cell{ma, nullptr, nullptr, nullptr, nullptr, nullptr};
    list_MA* cell = new_data(record, nearest, &end_cell);
    EXPECT_EQ(cell->twin, &end_cell);
    // end_cell is local to this call, so the link to it is cleared before it goes out of scope.
    cell->twin = nullptr;
    return true;
  }

  // Removes the key; false when it was absent.
  bool remove(int64_t key) {
    // Deletion takes two steps: this search leaves its position in the tree, and avl_delete_found
    // acts on it, so no other tree operation may come between them.
    AvlData* record = avl_find_for_delete(tree_, key);
    if (record == nullptr) return false;
    delete record->first;
    // The record lives inside its node, so it has to leave the chain of neighbours before the node
    // is deleted.
    data_unlink(record);
    avl_delete_found(tree_);
    EXPECT_EQ(tree_->found, nullptr);
    return true;
  }

  // The keys along the record chain, from the smallest record, checking the back links.
  std::vector<int64_t> chain() {
    std::vector<int64_t> keys;
    AvlNode* n = tree_->root;
    if (n == nullptr) return keys;
    while (n->left != nullptr) n = n->left;
    const AvlData* prev = nullptr;
    for (const AvlData* d = &n->data; d != nullptr; d = d->next_data) {
      EXPECT_EQ(d->prev_data, prev);
      keys.push_back(d->dist);
      prev = d;
    }
    return keys;
  }

 private:
  Alignments& alignments_;
  AvlTree* tree_;
};

TEST_F(ContainersTest, TreeFollowsAnOrderedMapThroughRandomInsertionsAndDeletions) {
  for (uint32_t seed : {1u, 7u, 2024u}) {
    std::mt19937_64 random(seed);
    DiagonalTree t(alignments);
    std::map<int64_t, int> reference;
    std::uniform_int_distribution<int64_t> key_of(-300, 300);  // narrow: keys repeat often
    for (int step = 0; step < 4000; step++) {
      const int64_t key = key_of(random);
      // About two insertions for each removal, so the tree fills up while removals still hit
      // present keys often.
      if (random() % 3 != 0) {
        EXPECT_EQ(t.add(key), reference.emplace(key, 0).second) << "seed " << seed << " key " << key;
      } else {
        EXPECT_EQ(t.remove(key), reference.erase(key) == 1) << "seed " << seed << " key " << key;
      }
      // The full comparison walks the whole tree, so it runs at steps 0, 97, 194 and so on, 42
      // times per seed; the return values above are checked at every step.
      if (step % 97 != 0) continue;
      std::vector<int64_t> expected;
      for (const auto& entry : reference) expected.push_back(entry.first);
      std::vector<int64_t> keys;
      in_order(t.tree()->root, keys);
      ASSERT_EQ(keys, expected) << "seed " << seed << " step " << step;
      ASSERT_EQ(t.chain(), expected) << "seed " << seed << " step " << step;
      int bad_nodes = 0;
      height(t.tree()->root, &bad_nodes);
      ASSERT_EQ(bad_nodes, 0) << "seed " << seed << " step " << step;
      // the nearest record against the map: exact, else the largest below, else the smallest above
      for (int q = 0; q < 20; q++) {
        const int64_t probe = key_of(random);
        AvlData* got = avl_nearest_key(t.tree(), probe);
        // lower_bound gives the first key not below the probe: either an exact hit, or the key
        // above, whose predecessor is the largest one below.
        auto above = reference.lower_bound(probe);
        if (reference.empty()) {
          EXPECT_EQ(got, nullptr);
        } else if (above != reference.end() && above->first == probe) {
          EXPECT_EQ(got->dist, probe);
        } else if (above != reference.begin()) {
          EXPECT_EQ(got->dist, std::prev(above)->first);
        } else {
          EXPECT_EQ(got->dist, above->first);
        }
      }
    }
  }
}

TEST_F(ContainersTest, AscendingKeysStayBalanced) {
  DiagonalTree t(alignments);
  for (int64_t key = 0; key < 1 << 14; key++) t.add(key);
  int bad_nodes = 0;
  // A tree of height 14 holds at most 2^14 - 1 = 16383 keys, one fewer than inserted, so 15 levels
  // are needed.
  EXPECT_EQ(height(t.tree()->root, &bad_nodes), 15);  // 2^14 keys: the smallest possible height
  EXPECT_EQ(bad_nodes, 0);
  for (int64_t key = 0; key < 1 << 14; key += 2) t.remove(key);
  EXPECT_EQ(t.chain().size(), 1u << 13);
  height(t.tree()->root, &bad_nodes);
  EXPECT_EQ(bad_nodes, 0);
}

TEST_F(ContainersTest, NearestKeyPrefersTheKeyBelow) {
  DiagonalTree t(alignments);
  EXPECT_EQ(avl_nearest_key(t.tree(), 10), nullptr);
  t.add(10);
  t.add(20);
  // Nearest does not mean the smallest distance: 19 yields 10 although 20 is closer. A key above
  // is returned only when none lies below, as for 5 and -100.
  const struct {
    int64_t probe, expected;
  } cases[] = {{10, 10}, {15, 10}, {5, 10}, {20, 20}, {25, 20}, {19, 10}, {-100, 10}};
  for (const auto& c : cases) {
    AvlData* got = avl_nearest_key(t.tree(), c.probe);
    ASSERT_NE(got, nullptr) << c.probe;
    EXPECT_EQ(got->dist, c.expected) << c.probe;
  }
}

TEST_F(ContainersTest, InsertingAPresentKeyChangesNothing) {
  DiagonalTree t(alignments);
  t.add(5);
  t.add(3);
  // Calls the tree directly instead of add, to see that the same record comes back with its cell
  // untouched.
  AvlData* record = avl_insert_key(t.tree(), 5);
  list_MA* first = record->first;
  EXPECT_EQ(avl_insert_key(t.tree(), 5), record);
  EXPECT_EQ(record->first, first);
  EXPECT_EQ(t.chain(), (std::vector<int64_t>{3, 5}));
}

TEST_F(ContainersTest, DeletingTheOnlyNodeEmptiesTheTree) {
  DiagonalTree t(alignments);
  t.add(42);
  // A failed search must leave the tree usable: the removal of 42 follows directly.
  EXPECT_FALSE(t.remove(41));
  EXPECT_TRUE(t.remove(42));
  EXPECT_EQ(t.tree()->root, nullptr);
  EXPECT_EQ(avl_nearest_key(t.tree(), 42), nullptr);
}

TEST_F(ContainersTest, NewRecordGoesBeforeOrAfterItsNearestRecord) {
  DiagonalTree t(alignments);
  t.add(10);
  t.add(30);
  t.add(20);  // nearest 10: after it
  t.add(5);   // nearest 10 (nothing below): before it
  t.add(40);  // nearest 30: after it
  EXPECT_EQ(t.chain(), (std::vector<int64_t>{5, 10, 20, 30, 40}));
}

// A degenerate chain of nodes, all leaning right with balance 0, as no correct insertion
// builds it: the path limits must stop the descent.
AvlTree* degenerate_tree(int nodes) {
  AvlTree* tree = avl_new_tree();
  // link holds the address of the empty slot where the next node goes, first the root and then
  // each right child. Filling the slots by hand bypasses the insertion, so nothing is rebalanced.
  AvlNode** link = &tree->root;
  for (int i = 0; i < nodes; i++) {
    *link = new_avl_node(i);
    link = &(*link)->right;
  }
  return tree;
}

TEST_F(ContainersTest, PathsLongerThanTheLimitEndTheRun) {
  // This message ends in a backslash and the letter n as two characters, not in a line break; the
  // deletion message has neither.
  const std::string insertion =
      "* Error : \"maximal avl tree heigh exceeded, (try with -w 0 parameter)\\n\" \n";
  const std::string deletion = "* Error : \"maximal avltree heigh exceeded, (try with -w 0 parameter)\" \n";
  // The call runs in a child process, so its exit does not end the test program. The anchors
  // require the message to be all that is written to stderr.
  EXPECT_EXIT(avl_insert_key(degenerate_tree(300), 1000), ::testing::ExitedWithCode(1),
              "^" + regex_escape(insertion) + "$");
  EXPECT_EXIT(avl_find_for_delete(degenerate_tree(300), 1000), ::testing::ExitedWithCode(1),
              "^" + regex_escape(deletion) + "$");
  // 255 directions from the last unbalanced node are still fine
  AvlTree* tree = degenerate_tree(255);
  EXPECT_NE(avl_insert_key(tree, 1000), nullptr);
  // Key 254 is the last node of the hand-built chain, just above the inserted 1000, so the search
  // goes almost as deep as the insertion did.
  EXPECT_EQ(avl_find_for_delete(tree, 254)->dist, 254);
  avl_free_tree(tree);
}

// ---- queues ------------------------------------------------------------------------------

TEST_F(ContainersTest, EndQueueOrdersByEnd2ThenEnd1WithLaterEqualsFirst) {
  const struct {
    int64_t end1, end2;
  } inserts[] = {{50, 100}, {10, 100}, {70, 90}, {50, 100}, {5, 200}, {80, 90}, {50, 100}, {0, 0}};
  // expected positions of the inserts, by index: (0,0) | (70,90) (80,90) | (10,100) |
  // the three (50,100), the latest first | (5,200)
  const int expected[] = {7, 2, 5, 1, 6, 3, 0, 4};
  std::vector<MA*> mas;
  queue_MA q{nullptr, nullptr};
  for (const auto& in : inserts) {
    mas.push_back(alignments.make(in.end1, in.end2));
    list_MA* cell = queue_insert_and_sort_MA(&q, mas.back(), nullptr);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->ma, mas.back());
    EXPECT_EQ(cell->customer, nullptr);
    EXPECT_EQ(cell->producer, nullptr);
  }
  std::vector<MA*> want;
  // Comparing addresses rather than positions tells the three alignments at (50,100) apart: index
  // 6 comes before 3, and 3 before 0.
  for (int i : expected) want.push_back(mas[i]);
  EXPECT_EQ(queue_order(q), want);
  expect_well_linked(q);
  free_queue(q);
}

// Equal ends are treated the other way round from the end queue: the two alignments ending at 10
// stay as indexes 1 and 4, those ending at 30 as 0 and 2.
TEST_F(ContainersTest, DiagonalListOrdersByEnd2KeepingInsertionOrderOfEquals) {
  AvlData list{0, nullptr, nullptr, nullptr, nullptr};
  const int64_t ends2[] = {30, 10, 30, 20, 10, 40, 5};
  const int expected[] = {6, 1, 4, 3, 0, 2, 5};
  std::vector<MA*> mas;
  list_MA twin{};
  for (int64_t e2 : ends2) {
    mas.push_back(alignments.make(e2, e2));
    EXPECT_EQ(queue_push_and_sort_MA(&list, mas.back(), &twin)->twin, &twin);
  }
  // Views the record's cells as a queue so that the queue helpers apply. Freeing them empties only
  // this copy, so list must not be used afterwards.
  queue_MA q{list.first, list.last};
  std::vector<MA*> want;
  for (int i : expected) want.push_back(mas[i]);
  EXPECT_EQ(queue_order(q), want);
  expect_well_linked(q);
  free_queue(q);
}

class QueueOfFive : public ContainersTest {
 protected:
  void SetUp() override {
    // The override replaces the base version, so the default settings have to be requested
    // explicitly.
    ContainersTest::SetUp();
    for (int i = 0; i < 5; i++) {
      // Ends of 0, 10, 20, 30 and 40 arrive in rising order, so cells[i] is also the cell at
      // position i of the queue.
      mas.push_back(alignments.make(0, 10 * i));
      cells.push_back(queue_insert_and_sort_MA(&q, mas.back(), nullptr));
    }
  }
  // Frees what a test left in the queue; cells that were extracted or popped have been deleted by
  // the test itself.
  void TearDown() override { free_queue(q); }
  std::vector<MA*> mas;
  std::vector<list_MA*> cells;
  queue_MA q{nullptr, nullptr};
};

TEST_F(QueueOfFive, ExtractionWithoutHintFindsAnyCell) {
  // This order covers each position in turn: the tail, the head, a cell between 1 and 3, the tail
  // again, and finally the only cell.
  for (int i : {4, 0, 2, 3, 1}) {
    testing::internal::CaptureStderr();
    list_MA* got = queue_extract_MA(&q, mas[i], nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(got, cells[i]);
    EXPECT_EQ(got->next, nullptr);
    EXPECT_EQ(got->prev, nullptr);
    expect_well_linked(q);
    delete got;
  }
  EXPECT_EQ(q.head, nullptr);
  EXPECT_EQ(q.tail, nullptr);
}

TEST_F(QueueOfFive, ExtractionWithHintMovesTheHintBesideTheCell) {
  // The cases build on each other, as each removes a cell: the queue shrinks from 0 1 2 3 4 to 0 1
  // 3 4, 1 3 4, 1 3, 3 and then nothing.
  const struct {
    int hint, sought;
    int new_hint;  // -1: none
  } cases[] = {
      {2, 2, 1},   // at the sought cell: its predecessor
      {3, 0, 1},   // searched backwards; the head's successor
      {1, 4, 3},   // searched forwards
      {1, 1, 3},   // the predecessor (0) is gone: the successor
      {3, 3, -1},  // the last cell
  };
  for (const auto& c : cases) {
    list_MA* hint = cells[c.hint];
    list_MA* got = queue_extract_MA(&q, mas[c.sought], &hint);
    EXPECT_EQ(got, cells[c.sought]) << c.sought;
    // The hint has to leave the extracted cell, which is deleted just below and would otherwise be
    // read by the next search.
    EXPECT_EQ(hint, c.new_hint < 0 ? nullptr : cells[c.new_hint]) << c.sought;
    expect_well_linked(q);
    delete got;
  }
}

TEST_F(QueueOfFive, MissingAlignmentsWarnAndReturnNothing) {
  MA* stranger = alignments.make(1, 1);
  list_MA* hint = cells[2];
  list_MA* no_hint = nullptr;
  queue_MA empty{nullptr, nullptr};
  // A queue lacking one of its ends counts as empty for extraction, even though its head still
  // points to a cell.
  queue_MA head_only{cells[0], nullptr};
  const struct {
    queue_MA* queue;
    list_MA** hint;
    const char* text;
  } cases[] = {
      {&q, nullptr, "queue_extract_MA() : missing MA in the queue or invalid queue"},
      {&q, &no_hint, "queue_extract_MA() : missing MA in the queue or invalid queue"},
      {&q, &hint, "queue_extract_MA() : missing MA from hint in the queue, or invalid queue"},
      {&empty, nullptr, "queue_extract_MA() : empty queue, missing MA in the queue"},
      {&head_only, nullptr, "queue_extract_MA() : empty queue, missing MA in the queue"},
  };
  for (const auto& c : cases) {
    gv_progress_open = 1;  // a progress line is closed first
    testing::internal::CaptureStderr();
    EXPECT_EQ(queue_extract_MA(c.queue, stranger, c.hint), nullptr);
    // The leading newline ends the open progress line, after which the flag is back at zero.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n" + warning_line(c.text));
    EXPECT_EQ(gv_progress_open, 0);
  }
  // A failed search leaves the caller's hint and the order of the queue as they were.
  EXPECT_EQ(hint, cells[2]);
  EXPECT_EQ(queue_order(q), mas);
}

TEST_F(QueueOfFive, BadlyFormedQueueRefusesInsertion) {
  // Both borrow cells of the real queue, so a refused insertion must not touch them; the order is
  // compared at the end and TearDown still frees them.
  queue_MA broken[] = {{cells[0], nullptr}, {nullptr, cells[4]}};
  for (queue_MA& b : broken) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(queue_insert_and_sort_MA(&b, alignments.make(0, 25), nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              warning_line("queue_insert_and_sort_MA() : badly formed queue"));
  }
  // head and tail not linked to each other: both cursors run off before a place is found
  list_MA low{alignments.make(0, 10), nullptr, nullptr, nullptr, nullptr, nullptr};
  // The new end 20 lies between 10 and 30, so neither end settles the place, and the missing links
  // between them stop the search from both sides.
  list_MA high{alignments.make(0, 30), nullptr, nullptr, nullptr, nullptr, nullptr};
  queue_MA unlinked{&low, &high};
  testing::internal::CaptureStderr();
  EXPECT_EQ(queue_insert_and_sort_MA(&unlinked, alignments.make(0, 20), nullptr), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            warning_line("queue_insert_and_sort_MA() : badly formed queue"));
  EXPECT_EQ(low.next, nullptr);
  EXPECT_EQ(high.prev, nullptr);
  EXPECT_EQ(queue_order(q), mas);
}

TEST_F(QueueOfFive, PopTakesTheHeadUntilEmpty) {
  for (int i = 0; i < 5; i++) {
    list_MA* got = queue_pop_MA(&q);
    EXPECT_EQ(got, cells[i]);
    EXPECT_EQ(got->next, nullptr);
    delete got;
  }
  EXPECT_EQ(queue_pop_MA(&q), nullptr);
  EXPECT_EQ(q.tail, nullptr);
}

// ---- partner tables ----------------------------------------------------------------------

struct Partner {
  list_MA cell{};
  table_MA customer{}, producer{};
  Partner() {
    table_MA_init(&customer);
    table_MA_init(&producer);
    // The cell points to the tables of its own object. A copied Partner would still refer to the
    // tables of the original, so the tests use them only in place.
    cell.customer = &customer;
    cell.producer = &producer;
  }
};

// Returns the used entries in table order. Slots from count up to the capacity of four have to be
// zero and null, so entries left behind by a deletion are noticed too.
std::vector<std::pair<int64_t, list_MA*>> entries(const table_MA& t) {
  std::vector<std::pair<int64_t, list_MA*>> out;
  for (int i = 0; i < 4; i++) {
    if (i < t.count) {
      out.emplace_back(t.scores[i], t.cells[i]);
    } else {
      EXPECT_EQ(t.scores[i], 0);
      EXPECT_EQ(t.cells[i], nullptr);
    }
  }
  return out;
}

TEST_F(ContainersTest, TableKeepsFourBestWithOlderEqualsFirst) {
  Partner owner, p[6];
  const int64_t scores[] = {50, 70, 50, 60};
  // The scores 50, 70, 50, 60 end up as 70, 60, 50, 50, where p[0] stays ahead of p[2] because it
  // was inserted first.
  for (int i = 0; i < 4; i++) EXPECT_TRUE(table_MA_insert_and_sort(&owner.producer, &p[i].cell, scores[i], &owner.cell));
  EXPECT_EQ(entries(owner.producer),
            (std::vector<std::pair<int64_t, list_MA*>>{{70, &p[1].cell}, {60, &p[3].cell}, {50, &p[0].cell}, {50, &p[2].cell}}));
  // equal to the fourth: refused
  EXPECT_FALSE(table_MA_insert_and_sort(&owner.producer, &p[4].cell, 50, &owner.cell));
  EXPECT_EQ(owner.producer.count, 4);
}

TEST_F(ContainersTest, EvictionRemovesTheOwnerFromTheEvictedPartner) {
  for (bool producer_side : {true, false}) {
    Partner owner, p[5];
    // Links are stored twice: a producer in the owner's table corresponds to a customer entry in
    // the partner's, and the reverse. Both directions are run.
    table_MA* table = producer_side ? &owner.producer : &owner.customer;
    for (int i = 0; i < 4; i++) {
      table_MA_insert_and_sort(table, &p[i].cell, 100 - 10 * i, &owner.cell);
      // the mirror entry of the link, on the partner's opposite side
      table_MA* mirror = producer_side ? &p[i].customer : &p[i].producer;
      // Without this entry the eviction would find no owner to remove from the partner, and the
      // check for an empty stderr relies on its being found.
      table_MA_insert_and_sort(mirror, &owner.cell, 100 - 10 * i, &p[i].cell);
    }
    testing::internal::CaptureStderr();
    // The table holds 100, 90, 80 and 70, so 85 takes the third place, 80 moves to the fourth and
    // p[3] with 70 drops out.
    EXPECT_TRUE(table_MA_insert_and_sort(table, &p[4].cell, 85, &owner.cell));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(entries(*table),
              (std::vector<std::pair<int64_t, list_MA*>>{{100, &p[0].cell}, {90, &p[1].cell}, {85, &p[4].cell}, {80, &p[2].cell}}));
    EXPECT_EQ((producer_side ? p[3].customer : p[3].producer).count, 0) << producer_side;
    // p[2] only moved down one place, so its link back to the owner has to survive.
    EXPECT_EQ((producer_side ? p[2].customer : p[2].producer).count, 1) << producer_side;
  }
}

TEST_F(ContainersTest, TableDeletionShiftsAndClears) {
  Partner owner, p[4];
  for (int i = 0; i < 4; i++) table_MA_insert_and_sort(&owner.customer, &p[i].cell, 40 - i, &owner.cell);
  // Removing the second of 40, 39, 38, 37 moves the two below it up; entries also checks that the
  // freed fourth slot is cleared.
  EXPECT_TRUE(table_MA_delete(&owner.customer, &p[1].cell));
  EXPECT_EQ(entries(owner.customer),
            (std::vector<std::pair<int64_t, list_MA*>>{{40, &p[0].cell}, {38, &p[2].cell}, {37, &p[3].cell}}));
  testing::internal::CaptureStderr();
  // The cell is already gone, so a second deletion reports failure with a warning and leaves the
  // count at 3.
  EXPECT_FALSE(table_MA_delete(&owner.customer, &p[1].cell));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warning_line("table_MA_delete() element not found"));
  EXPECT_EQ(owner.customer.count, 3);
}

}  // namespace
