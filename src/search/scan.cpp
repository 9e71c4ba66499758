#include "search/scan.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "control/feature.h"
#include "control/messages.h"
#include "control/run_data.h"
#include "control/settings.h"
#include "search/extend.h"
#include "search/handover.h"
#include "search/records.h"
#include "search/scan_core.h"
#include "search/scan_split.h"
#include "seeds/key_index.h"

namespace {

// The scan's fast path reads its own copies of the index, never the key tables nor the
// occurrence lists. The lists go at once: each index call makes its own.
void release_occurrence_lists(ScanState& st) {
  for (int64_t s = 0; s < gp_nb_motifs; ++s) {
    delete[] st.occurrences[s];
    st.occurrences[s] = nullptr;
  }
}

// The tables go too on a search state that does not keep them for its next index call:
// that call creates them anew, and the strand state it continues brings back the marks
// and the last entry. A lent set goes back to the other threads instead.
void release_key_tables(ScanState& st) {
  Feature* f = st.f;
  const bool lent = f->key_tables_lent;
  give_back_key_tables(f);
  for (int64_t s = 0; s < gp_nb_motifs; ++s) {
    if (!lent) {
      std::vector<int64_t>().swap(f->keycode_first[s]);
      std::vector<int64_t>().swap(f->keycode_bucket[s]);
      std::vector<int64_t>().swap(f->keycode_count[s]);
      f->key_marks[s] = false;
    }
  }
  release_occurrence_lists(st);
}

// A first sequence this long has its seeds indexed side by side when the pass has other
// threads to help it: the calls take a good part of a second each.
constexpr int64_t kSideBySideLength = int64_t{1} << 20;

void index_seed(ScanState& st, const uint8_t* first, int64_t len1, int64_t s) {
  int64_t bytes = 0;
  st.occurrences[s] = CreateKeyList(first, len1, s, &bytes, st.f);
  st.occurrence_entries[s] = occurrence_entries(s, bytes / 8 - 1, st.f);  // 8 * total + 8 bytes
}

// The index call of one seed on a thread of its own: its messages, and the exit status of
// the error that ended it (-1: none).
struct SeedCall {
  MessageBuffer messages;
  int failure = -1;
};

void index_seed_captured(ScanState& st, const uint8_t* first, int64_t len1, int64_t s, SeedCall& call) {
  call.failure = run_captured(&call.messages, [&] { index_seed(st, first, len1, s); });
}

// Indexes every seed. Each seed has its own tables, so that side by side the calls give what
// one after the other gives; the messages of a seed come after those of the seeds before it,
// and an error stops the run where the first seed to meet one stops it.
void index_seeds(ScanState& st, const uint8_t* first, int64_t len1) {
  const bool side_by_side = st.f->extension_help != nullptr && gp_nb_motifs > 1 && len1 >= kSideBySideLength;
  std::vector<SeedCall> calls(static_cast<size_t>(gp_nb_motifs));
  std::vector<std::thread> helpers;
  for (int64_t s = 1; side_by_side && s < gp_nb_motifs; ++s) {
    try {
      helpers.emplace_back(index_seed_captured, std::ref(st), first, len1, s, std::ref(calls[static_cast<size_t>(s)]));
    } catch (const std::system_error&) {
      break;  // no thread: the remaining seeds here
    }
  }
  const int64_t helped_until = static_cast<int64_t>(helpers.size());  // seeds 1 .. helped_until
  try {
    index_seed(st, first, len1, 0);
  } catch (...) {
    for (std::thread& h : helpers) h.join();
    throw;
  }
  for (std::thread& h : helpers) h.join();
  for (int64_t s = 1; s < gp_nb_motifs; ++s) {
    if (s <= helped_until) {
      const SeedCall& call = calls[static_cast<size_t>(s)];
      write_messages(call.messages);
      if (call.failure != -1) end_run(call.failure);
    } else {
      index_seed(st, first, len1, s);
    }
  }
}

// Scan start: the sentinel chain cell, the diagonal offset and the index of every seed.
// largest_position bounds every position the diagonal slots will store (the longest
// second sequence).
void start_scan(ScanState& st, const uint8_t* first, int64_t len1, int64_t diag_offset, int64_t largest_position) {
  Feature* f = st.f;
  f->clock_mark = processor_time();
  if (f->tuple_list == nullptr) {
    f->tuple_list = CreateTupleList("tl");
    f->tuple_list_last = f->tuple_list;
  }
  f->diag_offset = diag_offset;
  st.s1 = first;
  st.len1 = len1;
  st.slots = diagonal_slots(len1);
  // The index calls continue the strand's earlier ones, which may run on other threads.
  if (f->index_handoff != nullptr) f->index_handoff->receive(f->index_carry);
  if (f->key_table_lending != nullptr && !f->key_tables_lent) {
    f->key_table_lending->take(f);
    f->key_tables_lent = true;
  }
  index_seeds(st, first, len1);
  if (f->index_handoff != nullptr) f->index_handoff->hand_on(f->index_carry);
  for (int64_t s = 0; s < gp_nb_motifs; ++s) prepare_fast_index(st, s);
  if (fast_scan(st)) {
    if (f->keep_tables)
      release_occurrence_lists(st);
    else
      release_key_tables(st);
  }
  st.largest_position = largest_position;
  st.compact_slots = may_split(st, largest_position);
  allocate_diagonal_tables(st);
  add_elapsed(f, f->cpu_preproc);
}

// Scan end: releases the tables and the occurrence lists.
void finish_scan(ScanState& st) {
  give_back_key_tables(st.f);  // the straightforward scan read them to the end
  release_diagonal_tables(st);
  release_occurrence_lists(st);
  for (int64_t s = 0; s < gp_nb_motifs; ++s) {
    // the table of a heavy seed's keys is as large as the sequence it indexed
    std::vector<HashedKeys::Slot>().swap(st.f->hashed_keys[s].slots);
    std::vector<uint64_t>().swap(st.f->hashed_keys[s].filter);
  }
  add_elapsed(st.f, st.f->cpu_preproc);
}

// Commits the chains handed over at the previous flush (their extension's time).
void commit_pending(ScanState& st) {
  if (st.pending == nullptr || st.pending->jobs.empty()) return;
  add_elapsed(st.f, st.f->cpu_chain);
  commit_extensions(*st.pending);
  add_elapsed(st.f, st.f->cpu_align);
}

// Under the two-hit criterion the scan reads nothing the extension writes, so other
// threads, when there are, extend its chains while it goes on.
bool hands_over(const Feature* f) { return f->extension_help != nullptr && gp_hit_criterion != 1; }

// The periodic (or final) hand-over of chains to the extension. With no chain to hand
// over there is nothing to time: the processor clock is a system call, and reading it
// twice per second-file chunk would cost more than scanning the short chunks of a
// fragmented assembly. The time since the mark then goes to the next reading, which is
// the scan's own (or, after the last chunk, the closing of the scan).
// Handed-over chains of the previous flush are committed first, before this flush's dots,
// where their extension's messages come in the one-thread run. The chains are handed over
// only while fewer passes run than there are threads: otherwise no thread would take them
// before the next flush, and the pass would extend them then, having held two flushes'
// worth of chains meanwhile.
void flush(ScanState& st, int64_t progress_pos, int64_t progress_total, int final) {
  Feature* f = st.f;
  if (f->cancel != nullptr && f->cancel->load(std::memory_order_relaxed)) throw PassCancelled{};
  commit_pending(st);
  show_progress(progress_pos, progress_total, f);
  if (f->tuple_list == f->tuple_list_last) return;
  add_elapsed(f, f->cpu_chain);
  if (st.pending != nullptr && f->extension_help->passes_running() < f->extension_help->threads)
    hand_over_chains(st.s1, st.len1, st.s2, st.len2, final, f, *st.pending);
  else
    flush_chains(st.s1, st.len1, st.s2, st.len2, final, f);
  add_elapsed(f, f->cpu_align);
}

// Scans the positions from .. to - 1, committing the handed-over chains as they are done
// (a scan that hands none over goes straight through).
void scan_and_commit(ScanState& st, int64_t from, int64_t to) {
  for (int64_t q = from; q < to;) {
    const int64_t end = st.pending != nullptr ? std::min(to, q + kCommitPeriod) : to;
    scan_positions(st, q, end);
    q = end;
    if (st.pending == nullptr || st.pending->jobs.empty()) continue;
    add_elapsed(st.f, st.f->cpu_chain);
    commit_finished_extensions(*st.pending);
    add_elapsed(st.f, st.f->cpu_align);
  }
}

// Scans the positions from .. to - 1 of the current second sequence, flushing the chains
// after every multiple of the flush period, from position 0 on; progress positions are
// progress_base + p.
void scan_range(ScanState& st, int64_t from, int64_t to, int64_t progress_base, int64_t progress_total) {
  for (int64_t p = from; p < to;) {
    const int64_t flush_at = flush_after(p);
    const int64_t end = std::min(flush_at + 1, to);
    scan_and_commit(st, p, end);
    st.f->scan_pos = end - 1;
    if (end - 1 == flush_at) flush(st, progress_base + flush_at, progress_total, 0);
    p = end;
  }
}

// Slides over the current second sequence, then flushes every chain left. A long sequence
// has its later part scanned by another thread meanwhile, and joined when it gives what
// this thread would give; so is a record part that starts with this sequence. Returns the
// number of second-file records done: more than one when such a part was joined.
int64_t scan_sequence(ScanState& st, int64_t progress_base, int64_t progress_total, LaterPartHandle records = nullptr) {
  if (records != nullptr) {
    commit_pending(st);
    if (join_later_part(st, *records, progress_base, progress_total)) return records_joined(*records);
    records.reset();
  }
  const std::vector<int64_t> splits = hands_over(st.f) ? split_points(st) : std::vector<int64_t>{};
  std::vector<LaterPartHandle> later;
  for (size_t k = 0; k < splits.size(); ++k) {
    LaterPartHandle part = start_later_part(st, splits[k], k + 1 < splits.size() ? splits[k + 1] : st.len2);
    if (part == nullptr) break;
    later.push_back(std::move(part));
  }
  int64_t from = 0;
  for (size_t k = 0; k < later.size(); ++k) {
    scan_range(st, from, splits[k], progress_base, progress_total);
    commit_pending(st);
    from = splits[k];
    if (join_later_part(st, *later[k], progress_base, progress_total)) {
      if (k + 1 == splits.size()) return 1;
      from = splits[k + 1];
    }
    later[k].reset();
  }
  scan_range(st, from, st.len2, progress_base, progress_total);
  flush(st, progress_base + st.len2, progress_total, 1);
  return 1;
}

// The record parts handed over by a pass, each with its first record, the latest (the
// nearest to the front of the file) last.
using RecordParts = std::vector<std::pair<int64_t, LaterPartHandle>>;

// While threads have nothing to do, the records at the end of the second file are handed
// over to them, the last first, and this thread scans on from the front until it reaches
// them: a long first sequence's pass, which would otherwise scan the whole file alone,
// then ends with the others instead of after them. Short records go together, so that a
// part repays its own tables. Records from handed_from on are handed over or left to this
// thread already; st is the pass's scan state at record c.
void hand_out_records(const ScanState& st, int64_t c, int64_t& handed_from, RecordParts& parts, const uint8_t* data2,
                      int64_t size2, const int64_t* chunksize2, const int64_t* chunkstart2) {
  const Feature* f = st.f;
  if (!hands_over(f)) return;
  const int64_t length = record_part_length(st);
  if (length <= 0) return;
  while (handed_from > c + 1 && f->extension_help->spare_threads() > 0) {
    int64_t from = handed_from, letters = 0;
    while (from > c + 1 && letters < length) letters += chunksize2[--from];
    if (letters < length) {  // too few letters left to repay a part: this thread scans them
      handed_from = from;
      return;
    }
    // Parts hold all the memory they may: the records wait for the next look.
    const int64_t reserved = reserve_record_part(st, size2);
    if (reserved == 0) return;
    std::vector<PartRecord> records;
    for (int64_t j = from; j < handed_from; ++j) records.push_back({j, chunkstart2[j], chunksize2[j]});
    handed_from = from;
    LaterPartHandle part = start_record_part(st, data2, std::move(records), reserved);
    if (part != nullptr) parts.emplace_back(handed_from, std::move(part));
  }
}

// One first sequence against one second sequence of the same length (a chunk against
// itself, or its reverse complement against it).
void scan_one_sequence(ScanVariant variant, const uint8_t* first, const uint8_t* second, int64_t len,
                       int64_t diag_offset, Feature* f) {
  PendingExtensions pending;
  ScanState st;
  st.f = f;
  st.variant = variant;
  if (hands_over(f)) st.pending = &pending;
  start_scan(st, first, len, diag_offset, len);
  attach_key_cache(st, second, len);
  point_window_keys(st, 0);
  add_elapsed(f, f->cpu_preproc);
  st.s2 = second;
  st.len2 = len;
  scan_sequence(st, 0, len);
  commit_pending(st);
  finish_scan(st);
}

}  // namespace

void scan_self(const uint8_t* seq, int64_t len, Feature* f) {
  scan_one_sequence(ScanVariant::kSelf, seq, seq, len, 0, f);
}

void scan_reverse(const uint8_t* first, const uint8_t* second, int64_t len, Feature* f) {
  scan_one_sequence(ScanVariant::kReverse, first, second, len, len, f);
}

void Assemble(const uint8_t* first, int64_t len1, const uint8_t* data2, int64_t size2, int64_t nbchunks2,
              const int64_t* chunksize2, const int64_t* chunkstart2, Feature* f) {
  PendingExtensions pending;
  ScanState st;
  st.f = f;
  st.variant = ScanVariant::kAssemble;
  if (hands_over(f)) st.pending = &pending;
  const int64_t longest = nbchunks2 > 0 ? *std::max_element(chunksize2, chunksize2 + nbchunks2) : 0;
  start_scan(st, first, len1, len1, longest);
  attach_key_cache(st, data2, size2);
  add_elapsed(f, f->cpu_preproc);
  f->chunk = 0;
  RecordParts parts;
  int64_t handed_from = nbchunks2;
  // The threads are asked whether any has nothing to do once per flush period of letters
  // at most: a file of many short records would otherwise take their lock at every record.
  int64_t next_look = 0;
  for (int64_t c = 0; c < nbchunks2;) {
    reset_touched_diagonals(st);
    point_window_keys(st, chunkstart2[c]);
    st.s2 = data2 + chunkstart2[c];
    st.len2 = chunksize2[c];
    select_group_bounds(st);
    if (chunkstart2[c] >= next_look) {
      hand_out_records(st, c, handed_from, parts, data2, size2, chunksize2, chunkstart2);
      next_look = chunkstart2[c] + kFlushPeriod;
    }
    LaterPartHandle part;
    if (!parts.empty() && parts.back().first == c) {
      part = std::move(parts.back().second);
      parts.pop_back();
    }
    const int64_t done = scan_sequence(st, chunkstart2[c], size2, std::move(part));
    c += done;
    f->chunk += done;
  }
  commit_pending(st);
  finish_scan(st);
}

void show_progress(int64_t position, int64_t total, Feature* f) {
  int64_t width = 0;
  if (gp_selected_chunk != 0)
    width = gp_strands == 2 ? 40 : 80;
  else if (f->first_chunk >= 0 && f->first_chunk < static_cast<int64_t>(dots.size()))
    width = dots[static_cast<size_t>(f->first_chunk)];
  while (f->dots_printed < width &&
         static_cast<double>(f->dots_printed) * static_cast<double>(total) <
             static_cast<double>(position) * static_cast<double>(width)) {
    progress_dot();
    f->dots_printed++;
  }
}
