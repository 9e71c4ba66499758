#include "output/formats.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "control/messages.h"
#include "control/run_data.h"
#include "control/settings.h"
#include "input/letters.h"
#include "output/display.h"
#include "output/psl.h"
#include "output/results_file.h"
#include "search/records.h"

namespace {

// The results file while display_MA_list runs; nullptr means standard output.
FILE* g_results_file = nullptr;
// Where a thread that writes records into memory, for the results stream to take them in
// order, writes them instead.
thread_local FILE* t_record_stream = nullptr;

// A first-file chunk index that no chunk takes: the track lines start afresh.
constexpr int64_t kNoChunk = -1;

// The -o file is written only now, when the results are about to be written, and replaced
// only once they all are, so that a run that stopped earlier, or failed while writing, left
// it untouched.
FILE* open_results() {
  if (gp_output.empty()) return stdout;
  g_results_file = open_results_file(gp_output);
  if (g_results_file == nullptr) fatal("unable to write the results");
  return g_results_file;
}

// A write error anywhere (a full disk, a closed pipe) leaves the stream's error flag set;
// the last buffered bytes only fail at the flush or the close.
void close_results(FILE* out) {
  bool failed = false;
  if (out != stdout) {
    failed = !finish_results_file(out);
    g_results_file = nullptr;
  } else {
    failed = std::ferror(out) != 0;
    failed = (std::fflush(out) != 0) || failed;
  }
  if (failed) fatal("unable to write the results");
}

void write_header(FILE* out) {
  switch (gp_display) {
    case 2:
      std::fprintf(out,
                   "# Fields: Query id, Subject id, %% identity, alignment length, mismatches, gap "
                   "openings, q. start, q. end, s. start, s. end, e-value, bit score\n");
      break;
    case 3:
      std::fputs(
          "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit "
          "score\te-value\n",
          out);
      break;
    case 4:
      std::fprintf(
          out,
          "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%%"
          "identity\n");
      break;
    default:
      break;
  }
}

// What every format reads of one alignment, derived once.
struct RecordView {
  const MA* ma;
  int64_t L1, L2;      // chunk sizes
  int64_t len1, len2;  // lengths covered on each sequence
  int64_t g;           // gap columns
  int64_t mismatches;  // ts + tv
  double evalue, bitscore;
  const char* name1;
  const char* name2;
  bool reverse;
};

RecordView view_of(const MA* ma) {
  RecordView v{};
  v.ma = ma;
  v.L1 = first_file.chunksize[ma->first_chunk];
  v.L2 = second_file.chunksize[ma->chunk];
  v.len1 = ma->end1 - ma->begin1;
  v.len2 = ma->end2 - ma->begin2;
  v.g = static_cast<int64_t>(ma->gap_columns);
  v.mismatches = static_cast<int64_t>(ma->ts + ma->tv);
  // The search space: the selected chunk alone, or the whole first file.
  const int64_t m = gp_selected_chunk != 0 ? v.L1 : first_file.size;
  v.evalue = score_to_evalue(m, second_file.size, ma->score, gp_K, gp_lambda);
  v.bitscore = score_to_bitscore(ma->score, gp_K, gp_lambda);
  v.name1 = first_file.chunkname[ma->first_chunk].c_str();
  v.name2 = second_file.chunkname[ma->chunk].c_str();
  v.reverse = ma->reverse != 0;
  return v;
}

// Matching columns over the alignment length, in percent.
double percent_identity(const RecordView& v) {
  const int64_t differing = v.mismatches + v.g;
  const int64_t twice_columns = v.len1 + v.len2 + v.g;
  return 100.0 - (static_cast<double>(differing * 2) / static_cast<double>(twice_columns)) * 100.0;
}

// The letters of the alignment's first-file chunk on its strand, and of its second chunk.
const uint8_t* first_letters(const MA* ma) {
  const int64_t start = first_file.chunkstart[ma->first_chunk];
  return (ma->reverse ? data_rev.data() : first_file.data) + start;
}
const uint8_t* second_letters(const MA* ma) {
  return second_file.data + second_file.chunkstart[ma->chunk];
}

long as_long(int64_t v) { return static_cast<long>(v); }
long as_long(uint64_t v) { return static_cast<long>(v); }

void write_positions_line(FILE* out, const RecordView& v) {
  const MA* ma = v.ma;
  // On the reverse strand the first-file pair is shown on the forward strand, high to low.
  const int64_t p1 = v.reverse ? v.L1 - ma->begin1 : ma->begin1 + 1;
  const int64_t p2 = v.reverse ? v.L1 - ma->end1 + 1 : ma->end1;
  std::fprintf(out, "*(%ld-%ld)(%ld-%ld)", as_long(p1), as_long(p2), as_long(ma->begin2 + 1),
               as_long(ma->end2));
  std::fprintf(out, " Ev: %g s: %ld/%ld %c\n", v.evalue, as_long(v.len1), as_long(v.len2),
               v.reverse ? 'r' : 'f');
}

void write_statistics_lines(FILE* out, const RecordView& v) {
  const MA* ma = v.ma;
  std::fprintf(out, "* \"%s\" (%ld bp) / \"%s\" (%ld bp)\n", v.name1, as_long(v.L1), v.name2,
               as_long(v.L2));
  std::fprintf(out, "* score = %ld : bitscore = %.2f\n", as_long(ma->score),
               static_cast<double>(static_cast<float>(v.bitscore)));
  const float probability = static_cast<float>(triplet_probability(
      static_cast<int64_t>(ma->mutations1[0]), static_cast<int64_t>(ma->mutations1[1]),
      static_cast<int64_t>(ma->mutations1[2])));
  std::fprintf(
      out, "* mutations per triplet %ld, %ld, %ld (%.2e) | ts : %ld tv : %ld | entropy : %g\n\n",
      as_long(ma->mutations1[0]), as_long(ma->mutations1[1]), as_long(ma->mutations1[2]),
      static_cast<double>(probability), as_long(ma->ts), as_long(ma->tv),
      static_cast<double>(ma->entropy));
}

void write_blast_tab(FILE* out, const RecordView& v) {
  const MA* ma = v.ma;
  const int64_t q_start = v.reverse ? v.L1 - ma->end1 + 1 : ma->begin1 + 1;
  const int64_t q_end = v.reverse ? v.L1 - ma->begin1 : ma->end1;
  // The subject pair runs high to low on the reverse strand.
  const int64_t s_start = v.reverse ? ma->end2 : ma->begin2 + 1;
  const int64_t s_end = v.reverse ? ma->begin2 + 1 : ma->end2;
  std::fprintf(out, "%s\t%s\t", v.name1, v.name2);
  std::fprintf(out, "%3.2f\t", percent_identity(v));
  std::fprintf(out, "%ld\t", as_long((v.len1 + v.len2 + v.g) / 2));
  std::fprintf(out, "%ld\t%ld\t", as_long(v.mismatches), as_long(ma->gap_opens1 + ma->gap_opens2));
  std::fprintf(out, "%ld\t%ld\t%ld\t%ld\t", as_long(q_start), as_long(q_end), as_long(s_start),
               as_long(s_end));
  std::fprintf(out, "%.2g\t%.3g\n", v.evalue, v.bitscore);
}

void write_light_tab(FILE* out, const RecordView& v) {
  const MA* ma = v.ma;
  const int64_t q_start = v.reverse ? v.L1 - ma->end1 + 1 : ma->begin1 + 1;
  const int64_t q_end = v.reverse ? v.L1 - ma->begin1 : ma->end1;
  std::fprintf(out, "%ld\t%ld\t%ld\t%ld", as_long(q_start), as_long(q_end), as_long(ma->begin2 + 1),
               as_long(ma->end2));
  std::fprintf(out, "\t%ld\t%ld\t%c\t%2g\t%3g\n", as_long(v.len1), as_long(v.len2),
               v.reverse ? 'r' : 'f', v.bitscore, v.evalue);
}

void write_track_line(FILE* out, const RecordView& v, int64_t& previous_chunk) {
  if (v.ma->first_chunk == previous_chunk) return;
  std::fprintf(out, "track name=\"%s\" description=\"%s\"\n", v.name1, "empty");
  previous_chunk = v.ma->first_chunk;
}

void write_bed(FILE* out, const RecordView& v) {
  const MA* ma = v.ma;
  const int64_t start = v.reverse ? v.L1 - ma->end1 : ma->begin1;
  const int64_t end = v.reverse ? v.L1 - ma->begin1 : ma->end1;
  std::fprintf(out, "%s\t", v.name1);
  std::fprintf(out, "%ld\t%ld\t%c\t%ld\t%ld\t", as_long(start), as_long(end), v.reverse ? '-' : '+',
               as_long(ma->begin2), as_long(ma->end2));
  std::fprintf(out, "%.3g\t%.2g\t", v.bitscore, v.evalue);
  std::fprintf(out, "%3.2f\n", percent_identity(v));
}

void write_psl(FILE* out, const RecordView& v) {
  const MA* ma = v.ma;
  const uint8_t* s1 = first_letters(ma);
  // The insert counts are the gap runs between blocks that skip letters of each side, as
  // PSL readers recount them from the blocks: a run that holds letters of both sequences
  // (one opening followed by extensions on the other side) is an insert on both sides.
  const std::vector<PslBlock> blocks = PSL_blocks(s1, second_letters(ma), ma);
  // An alignment may end in gap columns (a free gap opening makes them cost nothing); a
  // PSL line ends with its last block, so those columns are left out of its ranges and
  // base inserts. The matches count is unchanged: each such column counts once in the
  // lengths and once in the gap columns.
  const PslBlock& last = blocks.back();
  const int64_t trailing1 = std::max<int64_t>(0, ma->end1 - (last.q_start + last.size));
  const int64_t trailing2 = std::max<int64_t>(0, ma->end2 - (last.t_start + last.size));
  const int64_t end1 = ma->end1 - trailing1, end2 = ma->end2 - trailing2;
  // Masked (lower-case) letters and N/n letters of the query's aligned stretch.
  int64_t rep_matches = 0, n_count = 0;
  for (int64_t p = ma->begin1; p < end1; ++p) {
    if (s1[p] >= kLowerCaseBit) ++rep_matches;
    if ((s1[p] & 15) == kCodeN) ++n_count;
  }
  const int64_t matches = (v.len1 + v.len2 - v.g) / 2 - v.mismatches;
  const int64_t q_start = v.reverse ? v.L1 - end1 : ma->begin1;
  const int64_t q_end = v.reverse ? v.L1 - ma->begin1 : end1;
  std::fprintf(out, "%ld\t", as_long(matches));
  std::fprintf(out, "%ld\t", as_long(v.mismatches));
  std::fprintf(out, "%ld\t%ld\t", as_long(rep_matches), as_long(n_count));
  std::fprintf(out, "%ld\t%ld\t", as_long(PSL_query_inserts(blocks)),
               as_long(static_cast<int64_t>(ma->gap_columns1) - trailing1));
  std::fprintf(out, "%ld\t%ld\t", as_long(PSL_target_inserts(blocks)),
               as_long(static_cast<int64_t>(ma->gap_columns2) - trailing2));
  std::fprintf(out, "%c\t", v.reverse ? '-' : '+');
  std::fprintf(out, "%s\t%ld\t%ld\t%ld\t", v.name1, as_long(v.L1), as_long(q_start),
               as_long(q_end));
  std::fprintf(out, "%s\t%ld\t%ld\t%ld\t", v.name2, as_long(v.L2), as_long(ma->begin2),
               as_long(end2));
  print_PSL_block_columns(out, blocks);
}

void write_record(FILE* out, const MA* ma, int64_t& previous_chunk) {
  const RecordView v = view_of(ma);
  switch (gp_display) {
    case 0:
      write_positions_line(out, v);
      break;
    case 1:
      write_positions_line(out, v);
      write_statistics_lines(out, v);
      display_MA(first_letters(ma), second_letters(ma), ma);
      break;
    case 2:
      write_blast_tab(out, v);
      break;
    case 3:
      write_light_tab(out, v);
      break;
    case 4:
      write_track_line(out, v, previous_chunk);
      write_bed(out, v);
      break;
    case 5:
      write_track_line(out, v, previous_chunk);
      write_psl(out, v);
      break;
    default:
      break;
  }
}

// ---- records written on several threads ----------------------------------------------
//
// Drawing an alignment realigns it, and the records of a whole genome pair make tens of
// megabytes: helper threads write the records into memory, in batches, and the results
// stream takes them in order, with the messages each one gave (a realignment's warning, an
// error) replayed just before its bytes, as the writing of one record after the other
// gives them.

// One record written into memory: its bytes, its messages, and the exit status of the
// error that ended its writing (-1: none).
struct WrittenRecord {
  std::unique_ptr<char, decltype(&std::free)> bytes{nullptr, &std::free};
  size_t size = 0;
  MessageBuffer messages;
  int failure = -1;
};

void write_record_into_memory(const MA* ma, int64_t previous_chunk, WrittenRecord& r) {
  char* data = nullptr;
  FILE* memory = nullptr;
  r.failure = run_captured(&r.messages, [&] {
    memory = open_memstream(&data, &r.size);
    if (memory == nullptr) allocation_failed("memory", "kivo_main()");
    t_record_stream = memory;
    write_record(memory, ma, previous_chunk);
  });
  t_record_stream = nullptr;
  // the memory stream's last bytes go in at its close
  const bool closed = memory == nullptr || std::fclose(memory) == 0;
  if (!closed && r.failure == -1)
    r.failure = run_captured(&r.messages, [] { allocation_failed("memory", "kivo_main()"); });
  r.bytes.reset(data);
}

// The records to write, in batches that threads take in order; a thread writes a batch
// only while it lies within a window ahead of the one the results stream takes, so that
// few of the written bytes wait in memory.
struct RecordBatches {
  static constexpr size_t kBatch = 32;
  std::vector<const MA*> records;
  std::vector<WrittenRecord> written;
  std::vector<int> state;  // 0: waiting, 1: being written, 2: written
  size_t next = 0;         // the first batch no thread has taken
  size_t taken_out = 0;    // batches the results stream has taken
  size_t window = 0;
  bool stop = false;
  std::mutex mutex;
  std::condition_variable changed;

  size_t batches() const { return (records.size() + kBatch - 1) / kBatch; }
};

void write_batch(RecordBatches& rb, size_t b) {
  const size_t end = std::min(rb.records.size(), (b + 1) * RecordBatches::kBatch);
  for (size_t i = b * RecordBatches::kBatch; i < end; ++i)
    write_record_into_memory(rb.records[i], i == 0 ? kNoChunk : rb.records[i - 1]->first_chunk, rb.written[i]);
}

// Takes the next batch within the window (the lock held); false when there is none now.
bool take_batch(RecordBatches& rb, size_t& b) {
  if (rb.next >= rb.batches() || rb.next >= rb.taken_out + rb.window) return false;
  b = rb.next++;
  rb.state[b] = 1;
  return true;
}

void batch_writer(RecordBatches& rb) {
  std::unique_lock<std::mutex> lock(rb.mutex);
  while (!rb.stop && rb.next < rb.batches()) {
    size_t b = 0;
    if (!take_batch(rb, b)) {
      rb.changed.wait(lock);
      continue;
    }
    lock.unlock();
    write_batch(rb, b);
    lock.lock();
    rb.state[b] = 2;
    rb.changed.notify_all();
  }
}

// Batch b for the results stream: written by a helper, or now by this thread.
void wait_for_batch(RecordBatches& rb, size_t b) {
  std::unique_lock<std::mutex> lock(rb.mutex);
  if (rb.state[b] == 0 && rb.next == b) {
    take_batch(rb, b);
    lock.unlock();
    write_batch(rb, b);
    lock.lock();
    rb.state[b] = 2;
  }
  rb.changed.wait(lock, [&rb, b] { return rb.state[b] == 2; });
}

void release_batch(RecordBatches& rb, size_t b) {
  const size_t end = std::min(rb.records.size(), (b + 1) * RecordBatches::kBatch);
  for (size_t i = b * RecordBatches::kBatch; i < end; ++i) rb.written[i] = WrittenRecord{};
  std::lock_guard<std::mutex> lock(rb.mutex);
  rb.taken_out = b + 1;
  rb.changed.notify_all();
}

void stop_writers(RecordBatches& rb, std::vector<std::thread>& helpers) {
  {
    std::lock_guard<std::mutex> lock(rb.mutex);
    rb.stop = true;
  }
  rb.changed.notify_all();
  for (std::thread& h : helpers) h.join();
  helpers.clear();
}

// The records of the list (at most -O of them) to out, written on threads threads. Returns
// the exit status of the first error a record met (its messages replayed), or -1.
int write_records_on_threads(FILE* out, const MA* head, int64_t threads) {
  RecordBatches rb;
  for (const MA* ma = head; ma != nullptr && static_cast<int64_t>(rb.records.size()) < gp_ungapped_limit;
       ma = ma->next)
    rb.records.push_back(ma);
  rb.written.resize(rb.records.size());
  rb.state.assign(rb.batches(), 0);
  rb.window = 4 * static_cast<size_t>(threads);
  std::vector<std::thread> helpers;
  for (int64_t t = 1; t < threads && static_cast<size_t>(t) < rb.batches(); ++t) {
    try {
      helpers.emplace_back(batch_writer, std::ref(rb));
    } catch (const std::system_error&) {
      break;  // fewer helpers: the same bytes
    }
  }
  int failure = -1;
  for (size_t b = 0; b < rb.batches() && failure == -1 && !std::ferror(out); ++b) {
    wait_for_batch(rb, b);
    const size_t end = std::min(rb.records.size(), (b + 1) * RecordBatches::kBatch);
    // Stop at the first failed write, as one record after the other would.
    for (size_t i = b * RecordBatches::kBatch; i < end && failure == -1 && !std::ferror(out); ++i) {
      // A record whose writing failed leaves what it wrote before, as it does in the stream.
      WrittenRecord& r = rb.written[i];
      replay_messages(r.messages);
      failure = r.failure;
      if (r.size > 0) std::fwrite(r.bytes.get(), 1, r.size, out);
    }
    release_batch(rb, b);
  }
  stop_writers(rb, helpers);
  return failure;
}

}  // namespace

FILE* results_stream() {
  if (t_record_stream != nullptr) return t_record_stream;
  return g_results_file != nullptr ? g_results_file : stdout;
}

void display_MA_list(MA* head, int64_t threads) {
  FILE* out = open_results();
  write_header(out);
  if (threads > 1 && head != nullptr && head->next != nullptr) {
    const int failure = write_records_on_threads(out, head, threads);
    if (failure != -1) end_run(failure);
    close_results(out);
    return;
  }
  int64_t previous_chunk = kNoChunk;
  int64_t visited = 0;
  // Stop at the first failed write: nothing after it could reach the reader.
  for (const MA* ma = head; ma != nullptr && visited < gp_ungapped_limit && !std::ferror(out);
       ma = ma->next) {
    write_record(out, ma, previous_chunk);
    ++visited;
  }
  close_results(out);
}

double score_to_evalue(int64_t m, int64_t n, int64_t S, double K, double lambda) {
  return ((K * static_cast<double>(m)) * static_cast<double>(n)) *
         std::exp(static_cast<double>(S) * (-lambda));
}

double score_to_bitscore(int64_t S, double K, double lambda) {
  return (static_cast<double>(S) * lambda - std::log(K)) / std::log(2.0);
}

double triplet_probability(int64_t m1, int64_t m2, int64_t m3) {
  const int64_t t = m1 + m2 + m3;
  if (t <= 0) return 1.0;
  // t! / (m1! m2! m3! 3^t) from the factors i/3 (i = 1..t) and the divisors 1..m1, 1..m2,
  // 1..m3: a factor is taken while the running value is below 1, a divisor otherwise, so
  // the value stays near 1 until one of the two kinds runs out.
  const int64_t counts[3] = {m1, m2, m3};
  int which = 0;     // the count whose divisors are being used
  int64_t next = 1;  // next divisor of that count
  auto divisor_left = [&]() {
    while (which < 3 && next > counts[which]) {
      ++which;
      next = 1;
    }
    return which < 3;
  };
  double p = 1.0;
  int64_t i = 1;
  while (i <= t || divisor_left()) {
    if (i <= t && (p < 1.0 || !divisor_left())) {
      p *= static_cast<double>(i) / 3.0;
      ++i;
    } else {
      p /= static_cast<double>(next);
      ++next;
    }
  }
  return p;
}
