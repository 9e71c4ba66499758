#include "search/records.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "control/feature.h"
#include "control/messages.h"

namespace {

// Tuples and chain cells come from blocks that are never returned to the system: a freed
// record goes back to a pool of free ones (see Batch), so that the scan does not allocate
// per hit. A tuple block is numbered: its records' handles are the block number
// and their place in it.
// Under AddressSanitizer every record is its own allocation, so that a use after release
// is reported; a tuple's handle then goes back to the numbers only once many later ones
// have been released, so that a slot still holding it most likely names freed memory.
#if defined(__SANITIZE_ADDRESS__)

constexpr TupleHandle kChunkBits = 16;
std::atomic<Tuple**> handle_chunks[size_t{1} << (32 - kChunkBits)];
std::mutex handles_mutex;
std::deque<TupleHandle> released_handles;
TupleHandle handles_given = 0;
constexpr size_t kHandleQuarantine = size_t{1} << 20;

// A number for t, from the released ones once enough wait, else a new one (0: none left).
TupleHandle number_tuple(Tuple* t) {
  std::lock_guard<std::mutex> lock(handles_mutex);
  TupleHandle h = 0;
  if (released_handles.size() > kHandleQuarantine) {
    h = released_handles.front();
    released_handles.pop_front();
  } else if (handles_given < UINT32_MAX) {
    h = ++handles_given;
  } else {
    return 0;
  }
  std::atomic<Tuple**>& chunk = handle_chunks[h >> kChunkBits];
  if (chunk.load(std::memory_order_acquire) == nullptr) {
    Tuple** made = new (std::nothrow) Tuple*[size_t{1} << kChunkBits]();
    if (made == nullptr) return 0;
    chunk.store(made, std::memory_order_release);
  }
  chunk.load(std::memory_order_relaxed)[h & ((TupleHandle{1} << kChunkBits) - 1)] = t;
  return h;
}

template <class Record>
class RecordPool {
 public:
  Record* take() { return static_cast<Record*>(std::malloc(sizeof(Record))); }
  void give(Record* r) { std::free(r); }
};
template <>
class RecordPool<Tuple> {
 public:
  Tuple* take() {
    Tuple* t = static_cast<Tuple*>(std::malloc(sizeof(Tuple)));
    if (t == nullptr) return nullptr;
    t->handle = number_tuple(t);
    if (t->handle != 0) return t;
    std::free(t);
    return nullptr;
  }
  void give(Tuple* t) {
    {
      std::lock_guard<std::mutex> lock(handles_mutex);
      released_handles.push_back(t->handle);
    }
    std::free(t);
  }
  void give_name(TupleHandle h) { give(tuple_of(h)); }
};

#else

constexpr size_t kTupleBlock = size_t{1} << kTupleIndexBits;
std::atomic<size_t> tuple_blocks_made{0};

// How a free record is named while it waits in a pool: a tuple by its handle (half the
// size of its address), a chain cell by its address.
template <class Record>
struct FreeName {
  using Type = Record*;
  static Record* record(Type r) { return r; }
  static Type name(Record* r) { return r; }
};
template <>
struct FreeName<Tuple> {
  using Type = TupleHandle;
  static Tuple* record(Type h) { return tuple_of(h); }
  static Type name(Tuple* t) { return t->handle; }
};

// Free records, the next one to take last; kBatch of them when full. The names are kept
// apart from the records, so that giving a record back does not write to it and taking
// one can fetch the records that follow it ahead: freed records come back from all over
// memory, often long after their chain was read.
template <class Record>
struct Batch {
  using Name = typename FreeName<Record>::Type;
  Name* names = nullptr;
  size_t count = 0;
};

// Full batches that no thread holds, shared by all the pools of a record kind, and empty
// arrays for new batches. Records taken on one thread are often given back on another (a
// chain built by a pass and extended by another thread): without a place to meet, the
// giving thread would keep them idle while the taking one grows new blocks, and every
// thread would end up holding the most it ever received.
template <class Record>
struct SharedBatches {
  std::mutex mutex;
  std::vector<Batch<Record>> full;
  std::vector<typename Batch<Record>::Name*> empty;
};

template <class Record>
class RecordPool {
 public:
  using Name = typename Batch<Record>::Name;
  RecordPool() = default;
  RecordPool(const RecordPool&) = delete;
  RecordPool& operator=(const RecordPool&) = delete;
  // A thread that ends leaves its records to the others.
  ~RecordPool() {
    SharedBatches<Record>& sb = shared();
    std::lock_guard<std::mutex> lock(sb.mutex);
    for (Batch<Record>* b : {&current_, &spare_}) {
      if (b->count > 0)
        sb.full.push_back(*b);
      else if (b->names != nullptr)
        sb.empty.push_back(b->names);
    }
  }
  Record* take() {
    if (current_.count == 0 && !refill()) return nullptr;
    Record* r = FreeName<Record>::record(current_.names[--current_.count]);
    if (current_.count >= kAhead) __builtin_prefetch(FreeName<Record>::record(current_.names[current_.count - kAhead]), 1);
    return r;
  }
  void give(Record* r) { give_name(FreeName<Record>::name(r)); }
  void give_name(Name n) {
    if (current_.count == kBatch || current_.names == nullptr) {
      if (!spill()) return;  // no array for a new batch: the record stays unused in its block
    }
    current_.names[current_.count++] = n;
  }

 private:
  // Records a thread keeps at hand: a batch in use and a full spare one, so that a thread
  // going back and forth around a batch's edge does not take the shared lock each time.
  static constexpr size_t kBatch = 1024;
  // How far ahead of the record taken the next ones are fetched: a pass's thread takes a
  // record every few hits, and the hits keep its fetches busy (at 15 threads on two
  // bacterial genomes, 16 gave 0.92 of the time of 8, and none 1.10).
  static constexpr size_t kAhead = 16;
  // Never destroyed: a thread's pool gives its batches back when the thread ends, the main
  // thread's at exit, after the statics may have gone; and the batches' arrays, which
  // hold the only addresses of free chain cells, stay reachable to the end.
  static SharedBatches<Record>& shared() {
    static SharedBatches<Record>* const batches = new SharedBatches<Record>();
    return *batches;
  }
  // An array for a new batch, from the empty ones or new (nullptr: no memory); under the
  // shared lock.
  static Name* empty_array(SharedBatches<Record>& sb) {
    if (sb.empty.empty()) return new (std::nothrow) Name[kBatch];
    Name* names = sb.empty.back();
    sb.empty.pop_back();
    return names;
  }
  // The current batch is full (or has no array yet): it becomes the spare one, and a new
  // empty batch takes its place. Only a full spare goes to the others: a thread going
  // back and forth around a batch's edge swaps its two batches without the lock.
  bool spill() {
    Name* names = nullptr;
    if (spare_.count == 0 && spare_.names != nullptr) {
      names = spare_.names;
    } else {
      SharedBatches<Record>& sb = shared();
      std::lock_guard<std::mutex> lock(sb.mutex);
      names = empty_array(sb);
      if (names == nullptr) return false;
      if (spare_.count > 0 && current_.names != nullptr) sb.full.push_back(spare_);
    }
    if (current_.names != nullptr) {
      spare_ = current_;
    } else if (spare_.names == names) {
      spare_ = {};
    }
    current_ = {names, 0};
    return true;
  }
  // The current batch is empty: the spare one takes its place, or a shared one (the empty
  // array kept as the spare), or a new block is made.
  bool refill() {
    if (spare_.count > 0) {
      std::swap(current_, spare_);
    } else {
      SharedBatches<Record>& sb = shared();
      std::unique_lock<std::mutex> lock(sb.mutex);
      if (sb.full.empty()) {
        lock.unlock();
        return grow() && current_.count > 0;
      }
      if (current_.names != nullptr) {
        if (spare_.names == nullptr)
          spare_ = {current_.names, 0};
        else
          sb.empty.push_back(current_.names);
      }
      current_ = sb.full.back();
      sb.full.pop_back();
    }
    for (size_t k = 1; k <= kAhead && k <= current_.count; ++k)
      __builtin_prefetch(FreeName<Record>::record(current_.names[current_.count - k]), 1);
    return true;
  }
  bool grow() {
    if constexpr (std::is_same_v<Record, Tuple>) {
      const size_t number = tuple_blocks_made.fetch_add(1);
      if (number >= (size_t{1} << kTupleBlockBits)) return false;
      Tuple* block = static_cast<Tuple*>(std::malloc(kTupleBlock * sizeof(Tuple)));
      if (block == nullptr) return false;
      tuple_blocks[number] = block;
      // the first record of the first block would be number 0, which names none
      for (size_t i = kTupleBlock; i-- > (number == 0 ? 1 : 0);) {
        block[i].handle = static_cast<TupleHandle>(number << kTupleIndexBits | i);
        give(&block[i]);
      }
    } else {
      Record* block = static_cast<Record*>(std::malloc(kBlock * sizeof(Record)));
      if (block == nullptr) return false;
      for (size_t i = kBlock; i-- > 0;) give(&block[i]);
    }
    return true;
  }
  static constexpr size_t kBlock = 4096;
  Batch<Record> current_, spare_;
};

#endif

// One pool per thread: a pass takes its records on the thread that runs it; a released
// record goes to the pool of the thread that releases it, and on to the shared batches
// once that pool holds two full ones.
thread_local RecordPool<Tuple> tuple_pool;
thread_local RecordPool<TupleList> cell_pool;

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
Tuple* tuple_of(TupleHandle h) {
  if (h == 0) return nullptr;
  return handle_chunks[h >> kChunkBits].load(std::memory_order_acquire)[h & ((TupleHandle{1} << kChunkBits) - 1)];
}
#else
Tuple* tuple_blocks[size_t{1} << kTupleBlockBits];
#endif

Tuple* CreateTuple(int64_t pos, int64_t diag, int64_t size) {
  Tuple* __tuple_tmp__ = tuple_pool.take();
  KIVO_CHECK_ALLOC(__tuple_tmp__, "CreateTuple()");
  *__tuple_tmp__ = Tuple{.next = nullptr, .handle = __tuple_tmp__->handle, .pos = pos, .diag = diag, .size = size, .chain = nullptr};
  return __tuple_tmp__;
}

// Every record of the pool has a handle; a tuple without one is a scratch copy that its
// owner keeps (a chain copied for an extension on another thread).
void free_tuple(Tuple* t) {
  if (t->handle != 0) tuple_pool.give(t);
}

void free_tuple_chain(Tuple* t) {
  while (t != nullptr) {
    Tuple* next = t->next;
    free_tuple(t);
    t = next;
  }
}

TupleList* CreateTupleList(const char* variable) {
  TupleList* cell = cell_pool.take();
  if (cell == nullptr) allocation_failed(variable, "CreateTupleList()");
  *cell = TupleList{nullptr, nullptr};
  return cell;
}

void release_tuples(TupleList* cell, Tuple* before, Tuple* first, Tuple* last) {
  Tuple* after = last->next;
  last->next = nullptr;
  free_tuple_chain(first);
  if (before != nullptr)
    before->next = after;
  else
    cell->tuples = after;
}

void remove_tuple_list_cell(TupleList*& current, TupleList* previous, TupleList*& last) {
  if (current == last) last = previous;
  free_tuple_chain(current->tuples);
  previous->next = current->next;
  cell_pool.give(current);
  current = previous->next;
}

void free_tuple_list_cell(TupleList* cell) {
  free_tuple_chain(cell->tuples);
  cell_pool.give(cell);
}

void free_read_cells(const std::vector<TupleList*>& cells, const std::vector<TupleHandle>& tuples) {
  for (const TupleHandle h : tuples) tuple_pool.give_name(h);
  for (TupleList* cell : cells) cell_pool.give(cell);
}

void drop_chains(Feature* f) {
  if (f->tuple_list == nullptr) return;
  while (f->tuple_list->next != nullptr) {
    TupleList* current = f->tuple_list->next;
    remove_tuple_list_cell(current, f->tuple_list, f->tuple_list_last);
  }
  f->tuple_list_last = f->tuple_list;
}

void display_tuple(const Tuple* t) {
  message_printf("\t tuple : [(TBL:%9ld,TEL:%9ld),(TBR:%9ld,TBL:%9ld)] \t diag : %9ld \t size : %9ld \n",
               static_cast<long>(t->pos - t->diag - t->size), static_cast<long>(t->pos - t->diag),
               static_cast<long>(t->pos - t->size), static_cast<long>(t->pos), static_cast<long>(t->diag),
               static_cast<long>(t->size));
}

MA* CreateMA(int64_t begin1, int64_t begin2, int64_t end1, int64_t end2, int64_t left_score,
             int64_t right_score, double entropy, TupleList* cell, Tuple* before, Tuple* first,
             Tuple* last, int64_t score, Feature* feature) {
  MA* ma = new (std::nothrow) MA();
  KIVO_CHECK_ALLOC(ma, "CreateMA()");
  ma->next = nullptr;
  ma->begin1 = begin1;
  ma->begin2 = begin2;
  ma->end1 = end1;
  ma->end2 = end2;
  ma->left_score = left_score;
  ma->right_score = right_score;
  ma->score = score;
  ma->entropy = static_cast<float>(entropy);

  // Cut the run out of the chain. The alignment owns its tuples: scratch copies among them
  // give way to records of the pool.
  Tuple* after = last->next;
  if (before != nullptr)
    before->next = after;
  else
    cell->tuples = after;
  last->next = nullptr;
  ma->tuples = first;
  for (Tuple** link = &ma->tuples; *link != nullptr; link = &(*link)->next) {
    if ((*link)->handle != 0) continue;
    const Tuple* scratch = *link;
    Tuple* kept = CreateTuple(scratch->pos, scratch->diag, scratch->size);
    kept->next = scratch->next;
    *link = kept;
  }
  first = ma->tuples;

  ma->reverse = static_cast<int8_t>(feature->reverse);
  ma->first_chunk = feature->first_chunk;
  ma->chunk = feature->chunk;
  for (Tuple* t = first; t != nullptr; t = t->next) t->diag -= feature->diag_offset;

  if (feature->MA_list == nullptr)
    feature->MA_list = ma;
  else
    feature->MA_list_last->next = ma;
  feature->MA_list_last = ma;
  feature->nb_align_detected++;
  return ma;
}

void append_alignments(Feature* f, MA* head, MA* tail) {
  if (head == nullptr) return;
  if (f->MA_list == nullptr)
    f->MA_list = head;
  else
    f->MA_list_last->next = head;
  f->MA_list_last = tail;
}

void free_MA_list(MA* head) {
  while (head != nullptr) {
    MA* next = head->next;
    free_MA(head);
    head = next;
  }
}

void free_MA(MA* ma) {
  free_tuple_chain(ma->tuples);
  delete ma;
}
