// A long second sequence scanned in parts at once: the pass's own thread scans the first
// part, other threads the later ones, each starting some way before its own so that its
// diagonal slots and chains are those of the part before it by the time it reaches its own.
//
// From a position on, the scan depends on nothing but the slots holding a recent position
// (within rho, or within a seed span for a growing tuple) and on which chain the tuple of
// each such slot belongs to; the flushes never feed back into it. So when both threads are
// done, the earlier part's state at the split is compared with the later part's, and when
// they agree the later part's work is joined: the growth and the tuples it added to the
// chains it shares with the earlier part go to the earlier part's chains, its own chains'
// alignments come in flush order after those of the earlier part's chains in the same
// flush, and the progress dots and messages where the one-thread run writes them. The
// later part's flushes extend only its own chains (the shared ones are only counted), and
// its extensions run from the pass's starting -O state: the join is made only when no -O
// raise can have happened in the later part. Otherwise, or when the states differ, the
// pass's thread scans the later part itself, and the results are those of one thread in
// every case. A later part that stops at the next one's split hands its state there to the
// pass's thread, which joins the next part to it the same way.
//
// A pass over a second file of many records hands whole records over the same way, to
// threads that would otherwise wait for it: a record part scans some records that follow
// each other, from the cleared state every record starts from, and is joined as a later
// part split at its first record's first position, where no chain crosses.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct ScanState;
struct LaterPart;

struct LaterPartRelease {
  void operator()(LaterPart* part) const;
};
using LaterPartHandle = std::unique_ptr<LaterPart, LaterPartRelease>;

// Whether the scan of st may be split in parts on a second sequence of longest letters:
// its diagonal tables then keep the slots' tuples compact, each part holding a set.
bool may_split(const ScanState& st, int64_t longest);

// Where the current second sequence is split, in increasing order (each later part's first
// position, one past a flush); none when it is not split.
std::vector<int64_t> split_points(const ScanState& st);

// Hands the scan of the later part from split to stop (the sequence's end, or the next
// part's split) over to the pass's helpers; nullptr when that cannot be done (no memory for
// its state). Releasing it calls it off and waits until it has stopped.
LaterPartHandle start_later_part(const ScanState& st, int64_t split, int64_t stop);

// A record of the second file: its number, first letter and length.
struct PartRecord {
  int64_t chunk = 0, start = 0, length = 0;
};

// The letters the records of one record part should add up to at least in the pass of
// st; 0 when its scan cannot be handed over so.
int64_t record_part_length(const ScanState& st);

// The memory a record part of the pass of st takes while it runs, set aside in the run's
// share for record parts (each has its own diagonal tables, as large as the pass's); 0
// when the parts running now hold what they may (size2: the letters of the second file).
int64_t reserve_record_part(const ScanState& st, int64_t size2);

// Hands the scan of whole records of the second file, which follow each other, over to
// the pass's helpers (a record part): st is the pass's scan state, data2 the letters
// their starts count from, reserved what reserve_record_part gave (the part gives it
// back when its scan is over). What it gives is joined as a later part split at the first
// record's first position, where no chain crosses; nullptr when it cannot be handed over.
LaterPartHandle start_record_part(const ScanState& st, const uint8_t* data2, std::vector<PartRecord> records,
                                  int64_t reserved);
// The records a successful join of part has done (a later part: its one sequence).
int64_t records_joined(const LaterPart& part);

// Once st has scanned and flushed up to the split and committed its handed-over chains:
// joins the later part's work when it gives what scanning on would give, and returns true;
// false when st must scan on. The sequence is then done up to the part's stop: to its end,
// its final flush included, or to the next part's split, where st goes on with the state
// the part left (its chains still growing and its diagonal tables).
bool join_later_part(ScanState& st, LaterPart& part, int64_t progress_base, int64_t progress_total);
