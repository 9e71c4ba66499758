// The shifted ungapped extension and the segment score, in two builds with one result: a
// plain one that runs everywhere, and one that scores eight letter pairs at a time with
// AVX2 (x86 processors that have it; gv_vector_kernels chooses, once at start-up). Both
// read the 32 x 32 scores as one block (int_directtable), row = first letter: one load
// per letter pair.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "control/settings.h"
#include "search/kernels.h"
#include "search/score_bytes.h"

#if KIVO_X86
#include <immintrin.h>
#endif

namespace {

// The best so far of one extension: its score and the shift and step where it was reached
// (shift 0, step 0 while nothing beat the caller); the two positions it reports follow
// from those once the walks are done.
struct ShiftBest {
  int64_t top;
  int64_t shift = 0, step = 0;
};

// The letters of one walk: after i steps the pair is (a[i], b[i]) rightward and
// (a[-i], b[-i]) leftward; s is the walk's shift.
struct Diagonal {
  const int64_t* scores;
  const uint8_t* a;
  const uint8_t* b;
  int64_t s;
};

// Records a strict improvement reached after step i of the walk d.
template <bool kLeft>
inline void improve(ShiftBest& best, const Diagonal& d, int64_t run, int64_t i) {
  best.top = run;
  best.shift = d.s;
  best.step = i;
}

// One walk pair by pair from step i with the running score run, until the score falls
// below drop or the step limit n. Returns the step where the walk ended (n at the limit).
template <bool kLeft>
inline int64_t walk_plain(const Diagonal& d, int64_t i, int64_t n, int64_t run, int64_t drop, ShiftBest& best) {
  for (; i < n; ++i) {
    const int64_t k = kLeft ? -i : i;
    run += d.scores[32 * static_cast<int64_t>(d.a[k]) + d.b[k]];
    if (run < drop) break;  // below -X, not below best - X
    if (run > best.top) improve<kLeft>(best, d, run, i);  // strict improvement only
  }
  return i;
}

// The shift of order o in the order 0, +1, -1, +2, -2, ...
constexpr int64_t shift_of_order(int64_t o) {
  const int64_t size = (o + 1) >> 1;  // o >= 0
  return (o & 1) != 0 ? size : -size;
}

// What settles shifts ahead of the walk: the start of the extension and its settings.
struct ShiftContext {
  const uint8_t* a;   // s1 + p1
  const uint8_t* b;   // s2 + p2
  int64_t n, drop, open, ext, delta;
};

// The build that settles nothing: every shift is walked.
struct SettleNone {
  unsigned operator()(const ShiftContext&, const ShiftBest&, int) const { return 0; }
};

// The shift order 0, +1, -1, ..., +delta, -delta: each shift walks one diagonal, a positive
// one consuming that many more letters of the second sequence. A shift after the first
// restarts from the best so far, paying one gap to reach its diagonal: leftward at the
// letter pair beyond the best run, rightward at the pair of the best run's last
// first-sequence letter. A walk that reaches the step limit ends the extension. Walk(d, i,
// n, run, drop, best) is one of the walk builds. A walk that falls below drop before the
// limit without improving the best leaves everything as it was; settle(context, best, o)
// returns the orders after o of such walks when it can tell them ahead (bit o for order
// o), and those are not walked: it is asked after the first shift and after each
// improvement, the only points where the restart of the later shifts changes.
template <bool kLeft, typename Walk, typename Settle>
inline __attribute__((always_inline)) void shift_order(const uint8_t* s1, int64_t p1, int64_t lim1, const uint8_t* s2,
                                                       int64_t p2, int64_t lim2, int64_t X, int64_t& best,
                                                       int64_t& out1, int64_t& out2, Walk walk, Settle settle) {
  const ShiftContext c{s1 + p1, s2 + p2, std::min(lim1, lim2) - gv_delta, -X, gp_gap_open, gp_gap_extend, gv_delta};
  const int64_t* const scores = gv_score_matrix[0];
  const int64_t offset = address_offset(s1, p1, s2, p2);
  // kept in locals while the walks run: the caller's three values may share nothing with
  // the letters, but the compiler cannot know it
  ShiftBest b{best};
  unsigned settled = 0;
  for (int64_t order = 0; order <= 2 * c.delta;) {
    const int64_t s = shift_of_order(order);
    int64_t run = 0;
    if (s != 0) {
      const int64_t jump = s > b.shift ? s - b.shift : b.shift - s;
      run = b.top + c.open + jump * c.ext;
    }
    int64_t i = kLeft ? b.step + 1 : b.step;
    const int64_t top_before = b.top;
    // the diagonal of a letter facing itself is skipped whole
    const bool identity = kLeft ? offset == s : offset == -s;
    if (!identity) {
      const Diagonal d{scores, c.a, kLeft ? c.b - s : c.b + s, s};
      i = walk(d, i, c.n, run, c.drop, b);
    }
    if (i >= c.n) break;  // the step limit ends the whole extension
    if (order == 0 || b.top != top_before) settled = settle(c, b, static_cast<int>(order));
    ++order;
    // settled orders lie below 32: the next order whose walk is not settled
    if (settled != 0) order += __builtin_ctz(~settled >> order);
  }
  if (b.top == best) return;  // nothing beat the caller: the positions stay
  best = b.top;
  out1 = kLeft ? p1 - b.step : p1 + b.step + 1;
  out2 = kLeft ? p2 - b.shift - b.step : p2 + b.shift + b.step + 1;
}

// ---- the AVX2 build ----------------------------------------------------------------------
#if KIVO_X86
//
// Most walks run on letters A, C, G, T (codes 0..3) and most matrices score them within
// -128..127: the sixteen scores then fit one byte table, and eight letter pairs are scored
// with one byte shuffle. Everything else (another letter in the eight, a wider score) goes
// pair by pair, so every input gets the plain result.

constexpr uint64_t kNotACGT = 0xFCFCFCFCFCFCFCFCull;  // the bits of eight letter codes above 3

// The scores of the pairs of A, C, G, T as bytes, cell 4 * row + column; false when one of
// them does not fit a byte.
__attribute__((target("avx2"))) inline bool acgt_table(const int64_t* scores, __m128i& table) {
  __m256i rows[4];
  __m256i outside = _mm256_setzero_si256();
  for (int r = 0; r < 4; ++r) {
    rows[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(scores + 32 * r));
    outside = _mm256_or_si256(outside, _mm256_add_epi64(rows[r], _mm256_set1_epi64x(128)));
  }
  if (!_mm256_testz_si256(outside, _mm256_set1_epi64x(~int64_t{255}))) return false;  // beyond -128..127
  // the low 32 bits of each score, then saturating packs that saturate nothing
  const __m256i low_words = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  __m128i words[4];
  for (int r = 0; r < 4; ++r) words[r] = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(rows[r], low_words));
  table = _mm_packs_epi16(_mm_packs_epi32(words[0], words[1]), _mm_packs_epi32(words[2], words[3]));
  return true;
}

// The byte table of the scores of the run: the pass's copy, made once for all its
// extensions, or outside of a pass (a test) one made now.
__attribute__((target("avx2"))) inline bool pass_acgt_table(__m128i& table) {
  const ScoreBytes& bytes = pass_score_bytes();
  if (bytes.acgt_state == ScoreBytes::kAcgtUncopied) return acgt_table(gv_score_matrix[0], table);
  if (bytes.acgt_state == ScoreBytes::kAcgtTooWide) return false;
  table = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes.acgt));
  return true;
}

// True when v fits a signed 16-bit lane.
inline bool fits16(int64_t v) { return static_cast<uint64_t>(v + 32768) <= 65535; }

// Running sums of eight 16-bit lanes: lane j holds x0 + ... + xj.
__attribute__((target("avx2"))) inline __m128i prefix_sums(__m128i x) {
  x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
  x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
  return _mm_add_epi16(x, _mm_slli_si128(x, 8));
}

// The walk of walk_plain, eight steps a block. The running scores after the steps of a
// block are the running score before it plus the block's prefix sums (at most 8 x 128 in
// size), compared in 16-bit lanes with drop and the best, both taken relative to the
// running score: while the walk goes on, drop <= run <= best, so both differences fit when
// best - drop does. The walk stops at the first step below drop; an improvement can only
// come from a step before that one, and the steps of such a block are then taken in order,
// so the first pair reaching a new best wins exactly as pair by pair.
template <bool kLeft>
__attribute__((target("avx2"))) inline int64_t walk_blocks(const Diagonal& d, __m128i table, int64_t i, int64_t n,
                                                           int64_t run, int64_t drop, ShiftBest& best) {
  // the three differences fit 16 bits when each lies within -32768 .. 32767, that is when
  // none of them plus 32768, taken unsigned, has a bit above the low 16
  const uint64_t offset_differences = static_cast<uint64_t>(drop - run + 32768) |
                                      static_cast<uint64_t>(best.top - run + 32768) |
                                      static_cast<uint64_t>(best.top - drop + 32768);
  if (i + 8 > n || offset_differences > 65535) return walk_plain<kLeft>(d, i, n, run, drop, best);
  __m128i drop_rel = _mm_set1_epi16(static_cast<int16_t>(drop - run));
  __m128i top_rel = _mm_set1_epi16(static_cast<int16_t>(best.top - run));
  const __m128i last_lane = _mm_set1_epi16(0x0F0E);
  do {
    uint64_t first, second;
    std::memcpy(&first, kLeft ? d.a - i - 7 : d.a + i, 8);
    std::memcpy(&second, kLeft ? d.b - i - 7 : d.b + i, 8);
    if (((first | second) & kNotACGT) != 0) {  // another letter among the eight: pair by pair
      const int64_t end = i + 8;
      for (; i < end; ++i) {
        const int64_t k = kLeft ? -i : i;
        run += d.scores[32 * static_cast<int64_t>(d.a[k]) + d.b[k]];
        if (run < drop) return i;  // below -X, not below best - X
        if (run > best.top) improve<kLeft>(best, d, run, i);  // strict improvement only
      }
      if (!fits16(best.top - drop)) return walk_plain<kLeft>(d, i, n, run, drop, best);
      drop_rel = _mm_set1_epi16(static_cast<int16_t>(drop - run));
      top_rel = _mm_set1_epi16(static_cast<int16_t>(best.top - run));
      continue;
    }
    uint64_t cells = first << 2 | second;     // 4 * row + column, one byte a pair
    if (kLeft) cells = __builtin_bswap64(cells);  // in step order
    const __m128i sums = prefix_sums(_mm_cvtepi8_epi16(_mm_shuffle_epi8(table, _mm_cvtsi64_si128(cells))));
    const __m128i below = _mm_cmpgt_epi16(drop_rel, sums);  // below -X
    const __m128i above = _mm_cmpgt_epi16(sums, top_rel);
    const unsigned lanes = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(below, above)));
    const unsigned below_bits = lanes & 0xFF;
    const unsigned before_stop = (below_bits ^ (below_bits - 1)) >> 1;  // the steps before the first one below
    if (((lanes >> 8) & before_stop) != 0) {
      // The steps taken in order would end on the highest sum before the stop, at the
      // first step reaching it: the lowest of 0x7FFF - sum and its first lane, the steps
      // from the stop on counted as 0xFFFF (they lose, as one step beats the best).
      const __m128i taken = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<int16_t>(__builtin_popcount(before_stop))),
                                            _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
      const __m128i flipped =
          _mm_or_si128(_mm_sub_epi16(_mm_set1_epi16(0x7FFF), sums), _mm_andnot_si128(taken, _mm_set1_epi16(-1)));
      const __m128i lowest = _mm_minpos_epu16(flipped);
      const int64_t top = 0x7FFF - _mm_extract_epi16(lowest, 0);
      improve<kLeft>(best, d, run + top, i + _mm_extract_epi16(lowest, 1));  // strict: some step beats the best
      if (below_bits == 0 && !fits16(best.top - drop))
        return walk_plain<kLeft>(d, i + 8, n, run + static_cast<int16_t>(_mm_extract_epi16(sums, 7)), drop, best);
      top_rel = _mm_set1_epi16(static_cast<int16_t>(best.top - run));
    }
    if (below_bits != 0) return i + __builtin_ctz(below_bits);
    const __m128i total = _mm_shuffle_epi8(sums, last_lane);
    run += static_cast<int16_t>(_mm_extract_epi16(sums, 7));
    drop_rel = _mm_sub_epi16(drop_rel, total);
    top_rel = _mm_sub_epi16(top_rel, total);
    i += 8;
  } while (i + 8 <= n);
  return walk_plain<kLeft>(d, i, n, run, drop, best);
}

// Settling the shifts ahead, all at once: lane o of a vector of sixteen 16-bit lanes walks
// the shift of order o for kHorizon steps from the common restart step, holding its running
// score minus the best. A lane that falls below drop within them, with no step above the
// best before, is a walk that changes nothing. Lane o reads the second-sequence letter at
// kShiftLanes[kLeft][delta][o] of sixteen bytes loaded around the diagonal of shift 0
// (lanes beyond 2 * delta read nothing).
constexpr int kHorizon = 12;
static_assert(kHorizon <= 16, "the first letters of the horizon are one load of sixteen");
constexpr int32_t kDeepest = -30500;  // the lowest restart a lane holds, relative to the best
static_assert(kDeepest - 128 * kHorizon >= -32768 && kDeepest + 128 < -30000, "a lane stays within 16 bits");
constexpr int64_t kMaxSettleDelta = 7;  // 2 * delta + 1 lanes of sixteen

struct ShiftLanes {
  uint8_t lane[2][kMaxSettleDelta + 1][16];
};
constexpr ShiftLanes make_shift_lanes() {
  ShiftLanes t{};
  for (int left = 0; left < 2; ++left) {
    for (int delta = 0; delta <= kMaxSettleDelta; ++delta) {
      for (int o = 0; o < 16; ++o) {
        const int64_t s = shift_of_order(o);
        // rightward the bytes start at the letter of shift -delta, leftward they end at it
        const int64_t byte = left ? 15 - delta - s : s + delta;
        t.lane[left][delta][o] = o <= 2 * delta ? static_cast<uint8_t>(byte) : 0x80;
      }
    }
  }
  return t;
}
constexpr ShiftLanes kShiftLanes = make_shift_lanes();

// 0xFC in the bytes of the horizon's steps: the letters of the sixteen loaded that a
// horizon uses must be of A, C, G, T.
struct HorizonBytes {
  uint8_t bytes[16];
};
constexpr HorizonBytes make_horizon_bytes() {
  HorizonBytes h{};
  for (int j = 0; j < kHorizon; ++j) h.bytes[j] = 0xFC;
  return h;
}
constexpr HorizonBytes kNotACGTHorizon = make_horizon_bytes();

template <bool kLeft>
struct SettleAhead {
  __m128i table;
  // Bits of the orders after order whose walks change nothing; 0 where the letters are not
  // all of A, C, G, T, the horizon comes within 16 steps of the limit, or a score relative to
  // the best might not fit its lane.
  __attribute__((target("avx2"))) unsigned operator()(const ShiftContext& c, const ShiftBest& b, int order) const {
    const int64_t i0 = kLeft ? b.step + 1 : b.step;
    const int64_t floor = c.drop - b.top;  // below -X, relative to the best
    if (c.delta > kMaxSettleDelta || i0 + kHorizon + 16 > c.n || floor < -30000 || floor > 30000) return 0;
    if (c.open > 0 || c.ext > 0 || c.open < -1000000 || c.ext < -1000000) return 0;
    // byte j: the first-sequence letter of step i0 + j, times 4 (its row of the table)
    __m128i rows = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLeft ? c.a - i0 - 15 : c.a + i0));
    if (kLeft) rows = _mm_shuffle_epi8(rows, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
    const __m128i first_letters = rows;
    rows = _mm_slli_epi16(rows, 2);  // no carry into the next byte while the letters are below 4

    // the restart of each lane relative to the best: open + |s - shift of the best| * ext,
    // held at kDeepest at most below it: the best lies at most 30000 above -X, so a lane that
    // far down dies at its first step anyway
    const __m256i shifts_lo = _mm256_setr_epi32(0, 1, -1, 2, -2, 3, -3, 4);
    const __m256i shifts_hi = _mm256_setr_epi32(-4, 5, -5, 6, -6, 7, -7, 8);
    const __m256i from = _mm256_set1_epi32(static_cast<int32_t>(b.shift));
    const __m256i open = _mm256_set1_epi32(static_cast<int32_t>(c.open));
    const __m256i ext = _mm256_set1_epi32(static_cast<int32_t>(c.ext));
    const __m256i deepest = _mm256_set1_epi32(kDeepest);
    const __m256i restart_lo = _mm256_max_epi32(
        _mm256_add_epi32(open, _mm256_mullo_epi32(_mm256_abs_epi32(_mm256_sub_epi32(shifts_lo, from)), ext)), deepest);
    const __m256i restart_hi = _mm256_max_epi32(
        _mm256_add_epi32(open, _mm256_mullo_epi32(_mm256_abs_epi32(_mm256_sub_epi32(shifts_hi, from)), ext)), deepest);
    __m256i runs = _mm256_permute4x64_epi64(_mm256_packs_epi32(restart_lo, restart_hi), 0xD8);

    const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShiftLanes.lane[kLeft][c.delta]));
    const __m256i floors = _mm256_set1_epi16(static_cast<int16_t>(floor));
    const __m256i zero = _mm256_setzero_si256();
    // the bits above 3 of the horizon's first letters and of every second letter
    const __m128i kHorizonBytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kNotACGTHorizon.bytes));
    __m256i dead = zero, improved = zero;
    __m128i letters_seen = _mm_setzero_si128();
    for (int j = 0; j < kHorizon; ++j) {
      const int64_t i = i0 + j;
      const uint8_t* const bytes = kLeft ? c.b - i + c.delta - 15 : c.b + i - c.delta;
      const __m128i seconds = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), lanes);
      letters_seen = _mm_or_si128(letters_seen, seconds);
      const __m128i cells = _mm_or_si128(seconds, _mm_shuffle_epi8(rows, _mm_set1_epi8(static_cast<char>(j))));
      runs = _mm256_add_epi16(runs, _mm256_cvtepi8_epi16(_mm_shuffle_epi8(table, cells)));
      dead = _mm256_or_si256(dead, _mm256_cmpgt_epi16(floors, runs));  // below -X ends the walk
      improved = _mm256_or_si256(improved, _mm256_andnot_si256(dead, _mm256_cmpgt_epi16(runs, zero)));
    }
    // a letter beyond A, C, G, T on either sequence
    if (!_mm_testz_si128(first_letters, kHorizonBytes)) return 0;
    if (!_mm_testz_si128(letters_seen, _mm_set1_epi8(static_cast<char>(0xFC)))) return 0;
    const __m256i quiet = _mm256_andnot_si256(improved, dead);
    const unsigned bits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm256_castsi256_si128(quiet), _mm256_extracti128_si256(quiet, 1))));
    return bits & ~((2u << order) - 1) & ((2u << (2 * c.delta)) - 1);
  }
};

// The block walk with the byte table of one extension.
template <bool kLeft>
struct BlockWalk {
  __m128i table;
  __attribute__((target("avx2"))) int64_t operator()(const Diagonal& d, int64_t i, int64_t n, int64_t run,
                                                     int64_t drop, ShiftBest& b) const {
    return walk_blocks<kLeft>(d, table, i, n, run, drop, b);
  }
};

template <bool kLeft>
__attribute__((target("avx2"), flatten)) void extend_shift_avx2(const uint8_t* s1, int64_t p1, int64_t lim1,
                                                                const uint8_t* s2, int64_t p2, int64_t lim2, int64_t X,
                                                                int64_t& best, int64_t& out1, int64_t& out2) {
  __m128i table;
  if (!pass_acgt_table(table)) {
    shift_order<kLeft>(s1, p1, lim1, s2, p2, lim2, X, best, out1, out2, walk_plain<kLeft>, SettleNone{});
    return;
  }
  shift_order<kLeft>(s1, p1, lim1, s2, p2, lim2, X, best, out1, out2, BlockWalk<kLeft>{table},
                     SettleAhead<kLeft>{table});
}

// The sum of the scores of the last r pairs (1 <= r <= 8) of the n >= 8 from first and
// second, read as the eight pairs that end there, those before the r scoring 0 (an index
// byte with its top bit set shuffles in a zero); false when a letter of the eight is not
// one of A, C, G, T.
__attribute__((target("avx2"))) inline bool last_pairs_acgt(const uint8_t* first, const uint8_t* second, int64_t n,
                                                             int64_t r, __m128i table, __m128i ones, int64_t& sum) {
  uint64_t f, g;
  std::memcpy(&f, first + n - 8, 8);
  std::memcpy(&g, second + n - 8, 8);
  if (((f | g) & kNotACGT) != 0) return false;
  const uint64_t before = r == 8 ? 0 : (~uint64_t{0} >> (8 * r)) & 0x8080808080808080ull;  // the low 8 - r bytes
  const __m128i cells = _mm_cvtsi64_si128(static_cast<int64_t>((f << 2 | g) | before));  // row = first letter
  __m128i quads = _mm_madd_epi16(_mm_cvtepi8_epi16(_mm_shuffle_epi8(table, cells)), ones);
  quads = _mm_hadd_epi32(quads, quads);
  sum = _mm_cvtsi128_si32(_mm_hadd_epi32(quads, quads));
  return true;
}

// The sum of segment_score, eight pairs a round where they are all of A, C, G, T.
__attribute__((target("avx2"))) int64_t segment_score_avx2(const uint8_t* s1, int64_t b1, const uint8_t* s2,
                                                           int64_t b2, int64_t n) {
  const int64_t* const scores = gv_score_matrix[0];
  const uint8_t* const first = s1 + b1;
  const uint8_t* const second = s2 + b2;
  int64_t sum = 0;
  int64_t i = 0;
  __m128i table;
  if (n >= 8 && pass_acgt_table(table)) {
    const __m128i ones = _mm_set1_epi16(1);
    // most tuples are short: their first eight pairs and their last ones
    if (n <= 16) {
      int64_t head = 0, tail = 0;
      if (last_pairs_acgt(first, second, 8, 8, table, ones, head) &&
          (n == 8 || last_pairs_acgt(first, second, n, n - 8, table, ones, tail)))
        return head + tail;
      return segment_score_plain(s1, b1, s2, b2, n);
    }
    // 32-bit lanes of at most 2 x 128 a round: emptied into sum every 2^20 rounds
    while (i + 8 <= n) {
      __m128i lanes = _mm_setzero_si128();
      for (int64_t round = 0; round < (int64_t{1} << 20) && i + 8 <= n; ++round, i += 8) {
        uint64_t f, g;
        std::memcpy(&f, first + i, 8);
        std::memcpy(&g, second + i, 8);
        if (((f | g) & kNotACGT) != 0) {
          for (int64_t k = i; k < i + 8; ++k) sum += scores[32 * static_cast<int64_t>(first[k]) + second[k]];
          continue;
        }
        const __m128i cells = _mm_cvtsi64_si128(static_cast<int64_t>(f << 2 | g));  // row = first letter
        lanes = _mm_add_epi32(lanes, _mm_madd_epi16(_mm_cvtepi8_epi16(_mm_shuffle_epi8(table, cells)), ones));
      }
      alignas(16) int32_t part[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(part), lanes);
      sum += int64_t{part[0]} + part[1] + part[2] + part[3];
    }
    // the last pairs, fewer than eight
    if (i < n) {
      int64_t last = 0;
      if (last_pairs_acgt(first, second, n, n - i, table, ones, last)) return sum + last;
    }
  }
  for (; i < n; ++i) sum += scores[32 * static_cast<int64_t>(first[i]) + second[i]];
  return sum;
}

#endif  // KIVO_X86

}  // namespace

bool shift_kernels_use_avx2() {
#if KIVO_X86
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return available;
#else
  return false;
#endif
}

void left_extend_shift_plain(const uint8_t* s1, int64_t p1, int64_t lim1, const uint8_t* s2, int64_t p2,
                             int64_t lim2, int64_t X, int64_t& best, int64_t& out1, int64_t& out2) {
  shift_order<true>(s1, p1, lim1, s2, p2, lim2, X, best, out1, out2, walk_plain<true>, SettleNone{});
}

void right_extend_shift_plain(const uint8_t* s1, int64_t p1, int64_t lim1, const uint8_t* s2, int64_t p2,
                              int64_t lim2, int64_t X, int64_t& best, int64_t& out1, int64_t& out2) {
  shift_order<false>(s1, p1, lim1, s2, p2, lim2, X, best, out1, out2, walk_plain<false>, SettleNone{});
}

int64_t segment_score_plain(const uint8_t* s1, int64_t b1, const uint8_t* s2, int64_t b2, int64_t n) {
  const ScoreMatrix mat = gv_score_matrix;
  int64_t sum = 0;
  for (int64_t i = 0; i < n; ++i) sum += mat[s1[b1 + i]][s2[b2 + i]];  // row = first letter
  return sum;
}

#if KIVO_X86

void left_extend_shift_avx2(const uint8_t* s1, int64_t p1, int64_t lim1, const uint8_t* s2, int64_t p2,
                            int64_t lim2, int64_t X, int64_t& best, int64_t& out1, int64_t& out2) {
  extend_shift_avx2<true>(s1, p1, lim1, s2, p2, lim2, X, best, out1, out2);
}

void right_extend_shift_avx2(const uint8_t* s1, int64_t p1, int64_t lim1, const uint8_t* s2, int64_t p2,
                             int64_t lim2, int64_t X, int64_t& best, int64_t& out1, int64_t& out2) {
  extend_shift_avx2<false>(s1, p1, lim1, s2, p2, lim2, X, best, out1, out2);
}

int64_t segment_score_vector(const uint8_t* s1, int64_t b1, const uint8_t* s2, int64_t b2, int64_t n) {
  if (!shift_kernels_use_avx2()) return segment_score_plain(s1, b1, s2, b2, n);
  return segment_score_avx2(s1, b1, s2, b2, n);
}

#else  // the plain build under the same names, for the tests that compare the two

void left_extend_shift_avx2(const uint8_t* s1, int64_t p1, int64_t lim1, const uint8_t* s2, int64_t p2,
                            int64_t lim2, int64_t X, int64_t& best, int64_t& out1, int64_t& out2) {
  left_extend_shift_plain(s1, p1, lim1, s2, p2, lim2, X, best, out1, out2);
}

void right_extend_shift_avx2(const uint8_t* s1, int64_t p1, int64_t lim1, const uint8_t* s2, int64_t p2,
                             int64_t lim2, int64_t X, int64_t& best, int64_t& out1, int64_t& out2) {
  right_extend_shift_plain(s1, p1, lim1, s2, p2, lim2, X, best, out1, out2);
}

int64_t segment_score_vector(const uint8_t* s1, int64_t b1, const uint8_t* s2, int64_t b2, int64_t n) {
  return segment_score_plain(s1, b1, s2, b2, n);
}

#endif  // KIVO_X86

void left_extend_shift(const uint8_t* s1, int64_t p1, int64_t lim1, const uint8_t* s2, int64_t p2,
                       int64_t lim2, int64_t X, int64_t& best, int64_t& out1, int64_t& out2) {
  if (gv_vector_kernels) return left_extend_shift_avx2(s1, p1, lim1, s2, p2, lim2, X, best, out1, out2);
  left_extend_shift_plain(s1, p1, lim1, s2, p2, lim2, X, best, out1, out2);
}

void right_extend_shift(const uint8_t* s1, int64_t p1, int64_t lim1, const uint8_t* s2, int64_t p2,
                        int64_t lim2, int64_t X, int64_t& best, int64_t& out1, int64_t& out2) {
  if (gv_vector_kernels) return right_extend_shift_avx2(s1, p1, lim1, s2, p2, lim2, X, best, out1, out2);
  right_extend_shift_plain(s1, p1, lim1, s2, p2, lim2, X, best, out1, out2);
}

int64_t segment_score(const uint8_t* s1, int64_t b1, const uint8_t* s2, int64_t b2, int64_t n) {
#if KIVO_X86
  if (gv_vector_kernels) return segment_score_avx2(s1, b1, s2, b2, n);  // set only where AVX2 runs
#endif
  return segment_score_plain(s1, b1, s2, b2, n);
}
