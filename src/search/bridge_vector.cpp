#include "search/bridge_vector.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "control/settings.h"
#include "search/band.h"
#include "search/score_bytes.h"

#if KIVO_X86
#include <immintrin.h>
#endif

// The band is held as two half-bands that share the centre: the cells where the short
// sequence is ahead and those where the long one is ahead, each numbered by its distance u
// from the centre (u = 0 is the centre itself, computed alike on both). Both then run the
// same way: a gap at u comes from u - 1 in the same layer (toward the centre) or from u + 1
// in the layer before (away from it), so the gap scores of a layer are a running maximum
// from the centre outward, decreasing by ext per cell, which eight lanes compute in three
// shift-and-max steps. Register k holds the cells u = 8k .. 8k + 7 of the short half in its
// lower 128 bits and those of the long half in its upper 128 bits, so that every shift
// stays within a half and both halves run in the same instructions.
//
// Why 16 bits give the 64-bit scores exactly. A cell of the 64-bit band holds either the
// score of a path from the start point, or exactly minus infinity: the match score of a
// cell that no layer has computed yet, every array of a trimmed cell, and the cells beyond
// the band. (From layer 1 on, a live cell's gap score always has a live neighbour to come
// from, and a computed match score adds a pair to a live gap or match score; sums with
// minus infinity only ever lose a maximum.) A path score is bounded by the letters it
// consumes, which the checks below keep within 16 bits; minus infinity becomes INT16_MIN,
// which saturating sums leave where it is, below every path score and every bound. The
// neighbours beyond the edge then read as minus infinity, which is how the edge cell's
// gap score leaves them out.

namespace {

bool enabled = true;

// Each thread runs its own passes, each with its own copy of the scores.
thread_local ScoreBytes score_bytes;

constexpr int64_t kPathBound = 30000;  // largest |path score| the 16-bit cells may hold
constexpr int16_t kMinusInf16 = INT16_MIN;
constexpr int kMaxRegisters = 4;       // 32 cells on each side

#if KIVO_X86

// The letters of a bridge (or of each of a pair), copied with room after them so that
// eight can always be read.
std::vector<uint8_t>& letter_copy(int which) {
  thread_local std::vector<uint8_t> copy[kMaxLaneBridges];
  return copy[which];
}

#define KIVO_AVX2 __attribute__((target("avx2"))) inline

KIVO_AVX2 __m256i add(__m256i a, __m256i b) { return _mm256_adds_epi16(a, b); }
KIVO_AVX2 __m256i halves(int64_t low, int64_t high) {
  return _mm256_setr_m128i(_mm_set1_epi16(static_cast<int16_t>(low)), _mm_set1_epi16(static_cast<int16_t>(high)));
}
// Within each half: lane j takes lane j - 1, lane 0 takes lane 7 of before.
KIVO_AVX2 __m256i up1(__m256i v, __m256i before) { return _mm256_alignr_epi8(v, before, 14); }
// Within each half: lane j takes lane j + 1, lane 7 takes lane 0 of after.
KIVO_AVX2 __m256i down1(__m256i v, __m256i after) { return _mm256_alignr_epi8(after, v, 2); }

// The state of the band: register k of each array, and the farthest live cell of each half.
template <int N>
struct Band {
  __m256i Mp[N], Gp[N], Mc[N], Gc[N];
  __m256i index[N];   // u of each lane
  __m256i beyond[N];  // lanes beyond the live cells of their half
  int64_t live_short, live_long;
  __m256i edges;      // live_short in the lower half, live_long in the upper
};

template <int N>
KIVO_AVX2 void set_edges(Band<N>& band) {
  band.edges = halves(band.live_short, band.live_long);
  for (int k = 0; k < N; ++k) band.beyond[k] = _mm256_cmpgt_epi16(band.index[k], band.edges);
}

// Layer 0: the start point has M = 0; every other cell of the band is reached from it by
// one gap, open + (u - 1) * ext.
template <int N>
KIVO_AVX2 void start_layer(Band<N>& band, const BandShape& b, int16_t open, int16_t ext) {
  const __m256i none = _mm256_set1_epi16(kMinusInf16);
  const __m256i lanes = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
  band.live_short = b.Q;
  band.live_long = b.W - 1 - b.Q;
  for (int k = 0; k < N; ++k) band.index[k] = _mm256_add_epi16(lanes, _mm256_set1_epi16(static_cast<int16_t>(8 * k)));
  set_edges(band);
  for (int k = 0; k < N; ++k) {
    const __m256i gap = _mm256_add_epi16(_mm256_set1_epi16(static_cast<int16_t>(open - ext)),
                                         _mm256_mullo_epi16(band.index[k], _mm256_set1_epi16(ext)));
    band.Gp[k] = _mm256_blendv_epi8(gap, none, band.beyond[k]);
    band.Mp[k] = band.Mc[k] = band.Gc[k] = none;
  }
  band.Mp[0] = _mm256_blend_epi16(band.Mp[0], _mm256_setzero_si256(), 1);
  band.Gp[0] = _mm256_blend_epi16(band.Gp[0], none, 1);
}

// Pair scores of register k: the short half faces the fixed long letter with the short
// letters from shorts, the long half the fixed short letter with the long letters.
template <bool kLowCodes>
KIVO_AVX2 __m256i pair_scores(__m256i table_low, __m256i table_high, const uint8_t* shorts, const uint8_t* longs) {
  const __m256i x = _mm256_setr_m128i(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(shorts)),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(longs)));
  __m256i bytes = _mm256_shuffle_epi8(table_low, x);
  // codes 16..31 (bit 4) come from the second half of the table
  if (!kLowCodes) bytes = _mm256_blendv_epi8(bytes, _mm256_shuffle_epi8(table_high, x), _mm256_slli_epi16(x, 3));
  // the eight bytes of each half, sign-extended
  return _mm256_srai_epi16(_mm256_unpacklo_epi8(bytes, bytes), 8);
}

// The farthest live cell at or inside the dead edge live (bits: the dead cells of a half),
// the centre at worst. Kept out of line: the edges move in few layers, and the band's
// registers stay in registers only while nothing takes its address.
__attribute__((noinline)) int64_t new_edge(uint32_t dead_cells, int64_t live) {
  const uint32_t alive = ~dead_cells & static_cast<uint32_t>((uint64_t{2} << live) - 1) & ~uint32_t{1};
  return alive == 0 ? 0 : 31 - __builtin_clz(alive);
}

// Trims each half's edge while both its match scores are below bound: the new edge is the
// farthest cell at or inside the old one still alive (the centre at worst), and every cell
// beyond it dies.
template <int N>
__attribute__((target("avx2"), always_inline)) inline void trim_edges(Band<N>& band, __m256i bound) {
  __m256i dead[kMaxRegisters];
  for (int k = 0; k < N; ++k)
    dead[k] = _mm256_and_si256(_mm256_cmpgt_epi16(bound, band.Mc[k]), _mm256_cmpgt_epi16(bound, band.Mp[k]));
  // bits 0..15: short cells u = 0..15, bits 16..31: long cells; the same for u = 16..31
  const uint32_t first = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(dead[0], dead[N > 1 ? 1 : 0])));
  uint32_t second = 0;
  if (N > 2) second = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(dead[2], dead[N > 3 ? 3 : 2])));
  const uint32_t dead_short = (first & 0xFFFF) | (second << 16);
  const uint32_t dead_long = (first >> 16) | (second & 0xFFFF0000);
  const bool short_edge = band.live_short > 0 && ((dead_short >> band.live_short) & 1) != 0;
  const bool long_edge = band.live_long > 0 && ((dead_long >> band.live_long) & 1) != 0;
  if (!short_edge && !long_edge) return;
  if (short_edge) band.live_short = new_edge(dead_short, band.live_short);
  if (long_edge) band.live_long = new_edge(dead_long, band.live_long);
  set_edges(band);
  const __m256i none = _mm256_set1_epi16(kMinusInf16);
  for (int k = 0; k < N; ++k) {
    band.Mp[k] = _mm256_blendv_epi8(band.Mp[k], none, band.beyond[k]);
    band.Gp[k] = _mm256_blendv_epi8(band.Gp[k], none, band.beyond[k]);
    band.Mc[k] = _mm256_blendv_epi8(band.Mc[k], none, band.beyond[k]);
    band.Gc[k] = _mm256_blendv_epi8(band.Gc[k], none, band.beyond[k]);
  }
}

// Gap scores of the live cells. The centre's gap comes from its neighbours away from it
// on both halves: the larger of lane 0 of the two halves' away terms.
template <int N>
KIVO_AVX2 void gap_cells(Band<N>& band, __m256i vopen, __m256i ext1, __m256i ext2, __m256i ext4,
                         __m256i carry_steps) {
  const __m256i none = _mm256_set1_epi16(kMinusInf16);
  const __m256i last_lane = _mm256_set1_epi16(0x0F0E);  // bytes 14, 15 of each half
  __m256i g[N];
  for (int k = 0; k < N; ++k) {
    const __m256i next_M = k + 1 < N ? band.Mp[k + 1] : none;
    const __m256i next_G = k + 1 < N ? band.Gp[k + 1] : none;
    // from the cell away from the centre in the layer before (none beyond the edge), or
    // opened after the match of the cell toward the centre
    const __m256i away = _mm256_max_epi16(add(down1(band.Gp[k], next_G), ext1), add(down1(band.Mp[k], next_M), vopen));
    const __m256i before = k > 0 ? band.Mc[k - 1] : none;
    g[k] = _mm256_max_epi16(away, add(up1(band.Mc[k], before), vopen));
    if (k == 0) {
      const __m256i centre = _mm256_max_epi16(away, _mm256_permute2x128_si256(away, away, 1));
      g[k] = _mm256_blend_epi16(g[k], centre, 1);
    }
    // the running maximum from lane 0 upward, less ext per lane
    g[k] = _mm256_max_epi16(g[k], add(_mm256_alignr_epi8(g[k], none, 14), ext1));
    g[k] = _mm256_max_epi16(g[k], add(_mm256_alignr_epi8(g[k], none, 12), ext2));
    g[k] = _mm256_max_epi16(g[k], add(_mm256_alignr_epi8(g[k], none, 8), ext4));
  }
  // each group of eight continues from the last lane of the one before
  for (int k = 1; k < N; ++k) g[k] = _mm256_max_epi16(g[k], add(_mm256_shuffle_epi8(g[k - 1], last_lane), carry_steps));
  for (int k = 0; k < N; ++k) band.Gc[k] = _mm256_blendv_epi8(g[k], none, band.beyond[k]);
}

// max(M, G) of the long half's cell u in the last layer.
template <int N>
KIVO_AVX2 int64_t target_score(const Band<N>& band, int64_t u) {
  alignas(32) int16_t M[16 * N], G[16 * N];
  for (int k = 0; k < N; ++k) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(M + 16 * k), band.Mp[k]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(G + 16 * k), band.Gp[k]);
  }
  const int64_t at = 16 * (u / 8) + 8 + u % 8;
  const int16_t best = std::max(M[at], G[at]);
  return best == kMinusInf16 ? kMinusInfinity : best;
}

// What the layers of one bridge read besides its band: its letters (shorts[c] and
// longs[c] are the c-th letters after the start point, c >= 1), its limits and bound, and
// the score tables of the fixed letters.
struct Layers16 {
  const uint8_t* shorts;
  const uint8_t* longs;
  int64_t short_lim, long_lim, bound;
  const int8_t (*against_long)[32];   // the table of a long letter: its scores against short letters
  const int8_t (*against_short)[32];  // and the other way round
  __m256i vbound, vopen, ext1, ext2, ext4, carry_steps, limits;
};

KIVO_AVX2 Layers16 layers16(const uint8_t* shorts, const uint8_t* longs, const BandShape& b, int64_t bound) {
  const int16_t ext = static_cast<int16_t>(gp_gap_extend);
  Layers16 v;
  v.shorts = shorts;
  v.longs = longs;
  v.short_lim = b.short_lim;
  v.long_lim = b.long_lim;
  v.bound = bound;
  // the tables of a fixed letter: score(long letter, short letter), row = first sequence
  v.against_long = b.first_is_long ? score_bytes.row : score_bytes.column;
  v.against_short = b.first_is_long ? score_bytes.column : score_bytes.row;
  // Minus infinity lies below every bound; path scores compare with it as in 64 bits.
  v.vbound = _mm256_set1_epi16(static_cast<int16_t>(std::clamp<int64_t>(bound, INT16_MIN + 1, INT16_MAX)));
  v.vopen = _mm256_set1_epi16(static_cast<int16_t>(gp_gap_open));
  v.ext1 = _mm256_set1_epi16(ext);
  v.ext2 = _mm256_set1_epi16(static_cast<int16_t>(2 * ext));
  v.ext4 = _mm256_set1_epi16(static_cast<int16_t>(4 * ext));
  // lane j after the last lane of the eight before: j + 1 steps
  v.carry_steps = _mm256_mullo_epi16(_mm256_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8), v.ext1);
  v.limits = halves(b.short_lim, b.long_lim);
  return v;
}

// Layer B of a band; false when every cell has died (the bridge then scores its bound).
template <bool kLowCodes, int N>
__attribute__((target("avx2"), always_inline)) inline bool run_layer(Band<N>& band, const Layers16& v, int64_t B) {
  // Match scores of the cells whose letters lie within the limits; the others keep what
  // they hold.
  const int8_t* short_table = v.against_long[v.longs[B]];
  const int8_t* long_table = v.against_short[v.shorts[B]];
  const __m256i table_low = _mm256_setr_m128i(_mm_load_si128(reinterpret_cast<const __m128i*>(short_table)),
                                              _mm_load_si128(reinterpret_cast<const __m128i*>(long_table)));
  __m256i table_high = table_low;
  if (!kLowCodes)
    table_high = _mm256_setr_m128i(_mm_load_si128(reinterpret_cast<const __m128i*>(short_table + 16)),
                                   _mm_load_si128(reinterpret_cast<const __m128i*>(long_table + 16)));
  const __m256i computed =
      _mm256_min_epi16(band.edges, _mm256_sub_epi16(v.limits, _mm256_set1_epi16(static_cast<int16_t>(B))));
  for (int k = 0; k < N; ++k) {
    const __m256i pair = pair_scores<kLowCodes>(table_low, table_high, v.shorts + B + 8 * k, v.longs + B + 8 * k);
    const __m256i m = add(_mm256_max_epi16(band.Mp[k], band.Gp[k]), pair);
    band.Mc[k] = _mm256_blendv_epi8(m, band.Mc[k], _mm256_cmpgt_epi16(band.index[k], computed));
  }
  trim_edges(band, v.vbound);
  if (band.live_short == 0 && band.live_long == 0) return false;
  gap_cells(band, v.vopen, v.ext1, v.ext2, v.ext4, v.carry_steps);
  for (int k = 0; k < N; ++k) {
    std::swap(band.Mp[k], band.Mc[k]);
    std::swap(band.Gp[k], band.Gc[k]);
  }
  return true;
}

// Once both halves live within their first eight cells, the second register holds only
// dead cells for good: the rest of the layers run on the first one alone.
inline bool fits_one_register(const Band<2>& band) { return band.live_short < 8 && band.live_long < 8; }

KIVO_AVX2 Band<1> first_register(const Band<2>& band) {
  Band<1> narrow;
  narrow.Mp[0] = band.Mp[0];
  narrow.Gp[0] = band.Gp[0];
  narrow.Mc[0] = band.Mc[0];
  narrow.Gc[0] = band.Gc[0];
  narrow.index[0] = band.index[0];
  narrow.live_short = band.live_short;
  narrow.live_long = band.live_long;
  set_edges(narrow);
  return narrow;
}

// The score of the bridge once its last layer has run. A target beyond the registers was
// trimmed away (a narrowed band).
template <int N>
KIVO_AVX2 int64_t last_layer_score(const Band<N>& band, const Layers16& v) {
  const int64_t target = v.long_lim - v.short_lim;
  return target < 8 * N ? target_score(band, target) : kMinusInfinity;
}

// The layers B0 .. of a band of N registers. The band comes by value: a band reached
// through a reference lives in memory, and every layer would store and load it again.
template <bool kLowCodes, int N>
__attribute__((target("avx2"))) int64_t run_layers(Band<N> band, const Layers16& v, int64_t B0) {
  for (int64_t B = B0; B <= v.short_lim; ++B) {
    if constexpr (N == 2) {
      if (fits_one_register(band)) return run_layers<kLowCodes, 1>(first_register(band), v, B);
    }
    if (!run_layer<kLowCodes>(band, v, B)) return v.bound;
  }
  return last_layer_score(band, v);
}

template <bool kLowCodes, int N>
__attribute__((target("avx2"))) int64_t run_bridge(const Layers16& v, const BandShape& b) {
  Band<N> band;
  start_layer(band, b, static_cast<int16_t>(gp_gap_open), static_cast<int16_t>(gp_gap_extend));
  return run_layers<kLowCodes, N>(band, v, 1);
}

template <bool kLowCodes>
int64_t run_bridge_for(int N, const Layers16& v, const BandShape& b) {
  switch (N) {
    case 1: return run_bridge<kLowCodes, 1>(v, b);
    case 2: return run_bridge<kLowCodes, 2>(v, b);
    case 3: return run_bridge<kLowCodes, 3>(v, b);
    default: return run_bridge<kLowCodes, 4>(v, b);
  }
}

// Bridges two at a time, layer by layer side by side. A layer of one band waits for the
// layer before it (a chain of a score, a trim and a gap maximum, lane after lane), which
// leaves most of the processor idle; the layers of two bands are independent and fill it.
// Each band runs the steps its own run would, at the same layers (narrowing included), so
// each scores what it would alone. When one ends, the next bridge of the queue takes its
// place; once the queue is empty, the other goes on alone. The bridges hold only letter
// codes below 16.
struct LaneQueue {
  const Layers16* v;
  const BandShape* shape;
  const int* registers;
  const int* order;  // the bridges to run, in this order
  int count = 0;
  int next = 0;      // of order
  int64_t* score;
};

template <int NA, int NB>
__attribute__((target("avx2"))) void run_lanes(Band<NA> a, int ia, int64_t Ba, Band<NB> b, int ib, int64_t Bb,
                                               LaneQueue& q);

// Band i of the queue beside band b, in the place given by kFirst.
template <bool kFirst, int N, int NB>
__attribute__((target("avx2"))) void start_lane(int i, Band<NB> b, int ib, int64_t Bb, LaneQueue& q) {
  Band<N> band;
  start_layer(band, q.shape[i], static_cast<int16_t>(gp_gap_open), static_cast<int16_t>(gp_gap_extend));
  if constexpr (kFirst)
    run_lanes<N, NB>(band, i, 1, b, ib, Bb, q);
  else
    run_lanes<NB, N>(b, ib, Bb, band, i, 1, q);
}

// Starts the queue's next bridge beside band b (which runs alone when none is left); the
// new band takes the place given by kFirst.
template <bool kFirst, int NB>
__attribute__((target("avx2"))) void refill_lane(Band<NB> b, int ib, int64_t Bb, LaneQueue& q) {
  if (q.next == q.count) {
    q.score[ib] = run_layers<true, NB>(b, q.v[ib], Bb);
    return;
  }
  const int i = q.order[q.next++];
  if (q.registers[i] == 1)
    start_lane<kFirst, 1, NB>(i, b, ib, Bb, q);
  else
    start_lane<kFirst, 2, NB>(i, b, ib, Bb, q);
}

template <int NA, int NB>
__attribute__((target("avx2"))) void run_lanes(Band<NA> a, int ia, int64_t Ba, Band<NB> b, int ib, int64_t Bb,
                                               LaneQueue& q) {
  const Layers16& va = q.v[ia];
  const Layers16& vb = q.v[ib];
  for (;;) {
    if (Ba > va.short_lim) {
      q.score[ia] = last_layer_score(a, va);
      return refill_lane<true, NB>(b, ib, Bb, q);
    }
    if constexpr (NA == 2) {
      if (fits_one_register(a)) return run_lanes<1, NB>(first_register(a), ia, Ba, b, ib, Bb, q);
    }
    if (!run_layer<true>(a, va, Ba)) {
      q.score[ia] = va.bound;
      return refill_lane<true, NB>(b, ib, Bb, q);
    }
    ++Ba;
    if (Bb > vb.short_lim) {
      q.score[ib] = last_layer_score(b, vb);
      return refill_lane<false, NA>(a, ia, Ba, q);
    }
    if constexpr (NB == 2) {
      if (fits_one_register(b)) return run_lanes<NA, 1>(a, ia, Ba, first_register(b), ib, Bb, q);
    }
    if (!run_layer<true>(b, vb, Bb)) {
      q.score[ib] = vb.bound;
      return refill_lane<false, NA>(a, ia, Ba, q);
    }
    ++Bb;
  }
}

// Runs the queue: its first bridge alone while it is the only one, else its first two side
// by side.
__attribute__((target("avx2"))) void run_queue(LaneQueue& q) {
  if (q.count == 0) return;
  const int i = q.order[q.next++];
  const int16_t open = static_cast<int16_t>(gp_gap_open), ext = static_cast<int16_t>(gp_gap_extend);
  if (q.registers[i] == 1) {
    Band<1> band;
    start_layer(band, q.shape[i], open, ext);
    refill_lane<false, 1>(band, i, 1, q);
  } else {
    Band<2> band;
    start_layer(band, q.shape[i], open, ext);
    refill_lane<false, 2>(band, i, 1, q);
  }
}

// ---- 32-bit cells: the bands the 16-bit registers cannot hold ------------------------------
//
// Wider bands (up to 256 cells on each side) and longer bridges run on 32-bit cells, four of
// each half a register (lanes 0..3 the short half, lanes 4..7 the long half), in the same
// layout and the same steps as above. Minus infinity is the 64-bit band's own value and sums
// are plain 32-bit sums: a cell holds exactly what the 64-bit band holds, which the range
// check before the run keeps far from the ends of 32 bits. A band starts on the fewest
// registers (a power of two) that hold its wider half and goes on with half as many once
// its live cells fit them: after its first layers a band of -m 50 lives on about three.

constexpr int kMaxRegisters32 = 64;  // 256 cells on each side
constexpr int64_t kPathBound32 = 500000000;  // largest drift from a path score or from minus infinity

KIVO_AVX2 __m256i halves32(int64_t low, int64_t high) {
  return _mm256_setr_m128i(_mm_set1_epi32(static_cast<int32_t>(low)), _mm_set1_epi32(static_cast<int32_t>(high)));
}
// Within each half: lane j takes lane j - 1, lane 0 takes lane 3 of before.
KIVO_AVX2 __m256i up1_32(__m256i v, __m256i before) { return _mm256_alignr_epi8(v, before, 12); }
// Within each half: lane j takes lane j + 1, lane 3 takes lane 0 of after.
KIVO_AVX2 __m256i down1_32(__m256i v, __m256i after) { return _mm256_alignr_epi8(after, v, 4); }

// N registers of each array (a power of two up to kMaxRegisters32), of which regs reach the
// farther live edge; the others hold minus infinity for good. Up to four registers, every
// one is computed (they stay in registers); beyond, only those in use.
template <int N>
struct Band32 {
  __m256i Mp[N], Gp[N], Mc[N], Gc[N];
  __m256i index[N];   // u of each lane
  __m256i beyond[N];  // lanes beyond the live cells of their half
  int64_t live_short, live_long;
  int regs;
  __m256i edges;
  int used() const { return N <= 4 ? N : regs; }
};

template <int N>
KIVO_AVX2 void set_edges32(Band32<N>& band) {
  band.edges = halves32(band.live_short, band.live_long);
  for (int k = 0; k < band.used(); ++k) band.beyond[k] = _mm256_cmpgt_epi32(band.index[k], band.edges);
}

template <int N>
KIVO_AVX2 void start_layer32(Band32<N>& band, const BandShape& b, int32_t open, int32_t ext) {
  const __m256i none = _mm256_set1_epi32(static_cast<int32_t>(kMinusInfinity));
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
  band.live_short = b.Q;
  band.live_long = b.W - 1 - b.Q;
  band.regs = static_cast<int>(std::max(band.live_short, band.live_long) / 4 + 1);
  for (int k = 0; k < N; ++k) band.index[k] = _mm256_add_epi32(lanes, _mm256_set1_epi32(4 * k));
  band.edges = halves32(band.live_short, band.live_long);
  for (int k = 0; k < N; ++k) {
    band.beyond[k] = _mm256_cmpgt_epi32(band.index[k], band.edges);
    const __m256i gap =
        _mm256_add_epi32(_mm256_set1_epi32(open - ext), _mm256_mullo_epi32(band.index[k], _mm256_set1_epi32(ext)));
    band.Gp[k] = _mm256_blendv_epi8(gap, none, band.beyond[k]);
    band.Mp[k] = band.Mc[k] = band.Gc[k] = none;
  }
  // the centre (lane 0 of both halves): M = 0, no gap
  band.Mp[0] = _mm256_blend_epi32(band.Mp[0], _mm256_setzero_si256(), 0x11);
  band.Gp[0] = _mm256_blend_epi32(band.Gp[0], none, 0x11);
}

// Pair scores of register k, from the 16-byte tables of the fixed letters of each half;
// with high, codes 16..31 (bit 4) come from the second half of each table.
KIVO_AVX2 __m256i pair_scores32(__m128i short_low, __m128i short_high, __m128i long_low, __m128i long_high,
                                bool high, const uint8_t* shorts, const uint8_t* longs) {
  int32_t s4 = 0, l4 = 0;
  std::memcpy(&s4, shorts, 4);
  std::memcpy(&l4, longs, 4);
  const __m128i xs = _mm_cvtsi32_si128(s4), xl = _mm_cvtsi32_si128(l4);
  __m128i s = _mm_shuffle_epi8(short_low, xs), l = _mm_shuffle_epi8(long_low, xl);
  if (high) {
    s = _mm_blendv_epi8(s, _mm_shuffle_epi8(short_high, xs), _mm_slli_epi16(xs, 3));
    l = _mm_blendv_epi8(l, _mm_shuffle_epi8(long_high, xl), _mm_slli_epi16(xl, 3));
  }
  return _mm256_cvtepi8_epi32(_mm_unpacklo_epi32(s, l));
}

// Whether any of the n letters from letters on lies in the second half of the tables
// (codes 16..31), eight at a time: the n letters must be followed by seven readable bytes.
inline bool high_codes(const uint8_t* letters, int64_t n) {
  uint64_t any = 0;
  for (int64_t c = 0; c < n; c += 8) {
    uint64_t word = 0;
    std::memcpy(&word, letters + c, 8);
    any |= word;
  }
  return (any & 0xF0F0F0F0F0F0F0F0ull) != 0;
}

// The letters of one side of a long bridge, numbered from 1 (copy[c] = source[c - 1]) and
// copied block by block as the layers reach them, with zeros after the limit: most bands
// of a long bridge die long before its end.
struct LazyLetters {
  const uint8_t* source;
  int64_t limit;
  uint8_t* copy;       // room for a block and the farthest register beyond the limit
  int64_t ready = 0;   // copy[1 .. ready] holds the letters or the zeros after them
  bool high = false;   // some letter copied so far lies in the second half of the tables
  static constexpr int64_t kBlock = 256;
  // Makes copy[1 .. upto] ready.
  void reach(int64_t upto) {
    while (ready < upto) {
      const int64_t from = ready + 1;
      const int64_t letters = std::clamp<int64_t>(limit - ready, 0, kBlock);
      std::memcpy(copy + from, source + ready, static_cast<size_t>(letters));
      std::memset(copy + from + letters, 0, static_cast<size_t>(kBlock - letters));
      high = high || high_codes(copy + from, letters);
      ready += kBlock;
    }
  }
};

// The dead cells of register k: bits 0..3 the short half, 4..7 the long half.
template <int N>
KIVO_AVX2 unsigned dead_cells32(const Band32<N>& band, int k, __m256i bound) {
  const __m256i dead = _mm256_and_si256(_mm256_cmpgt_epi32(bound, band.Mc[k]), _mm256_cmpgt_epi32(bound, band.Mp[k]));
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(dead)));
}

// The farthest live cell at or inside the dead edge live of one half (shift 0: short, 4:
// long), the centre at worst. Only the registers from the edge inward are read.
template <int N>
KIVO_AVX2 int64_t alive_edge32(const Band32<N>& band, __m256i bound, int64_t live, int shift) {
  for (int64_t k = live / 4; k >= 0; --k) {
    unsigned alive = ~(dead_cells32(band, static_cast<int>(k), bound) >> shift) & 0xF;
    if (k == live / 4) alive &= (2u << (live % 4)) - 1;
    if (k == 0) alive &= ~1u;
    if (alive != 0) return 4 * k + 31 - __builtin_clz(alive);
  }
  return 0;
}

// Whether the edge cell live of one half (shift 0: short, 4: long) is dead.
template <int N>
KIVO_AVX2 bool edge_dead32(const Band32<N>& band, __m256i bound, int64_t live, int shift) {
  return live > 0 && ((dead_cells32(band, static_cast<int>(live / 4), bound) >> (shift + live % 4)) & 1) != 0;
}

// Trims each half's edge while both its match scores are below bound; the registers
// beyond both edges are left out from then on.
template <int N>
KIVO_AVX2 void trim_edges32(Band32<N>& band, __m256i bound) {
  const bool short_edge = edge_dead32(band, bound, band.live_short, 0);
  const bool long_edge = edge_dead32(band, bound, band.live_long, 4);
  if (!short_edge && !long_edge) return;
  if (short_edge) band.live_short = alive_edge32(band, bound, band.live_short, 0);
  if (long_edge) band.live_long = alive_edge32(band, bound, band.live_long, 4);
  set_edges32(band);
  const __m256i none = _mm256_set1_epi32(static_cast<int32_t>(kMinusInfinity));
  for (int k = 0; k < band.used(); ++k) {
    band.Mp[k] = _mm256_blendv_epi8(band.Mp[k], none, band.beyond[k]);
    band.Gp[k] = _mm256_blendv_epi8(band.Gp[k], none, band.beyond[k]);
    band.Mc[k] = _mm256_blendv_epi8(band.Mc[k], none, band.beyond[k]);
    band.Gc[k] = _mm256_blendv_epi8(band.Gc[k], none, band.beyond[k]);
  }
  // the registers beyond both edges now hold minus infinity only
  band.regs = static_cast<int>(std::max(band.live_short, band.live_long) / 4 + 1);
}

template <int N>
KIVO_AVX2 void gap_cells32(Band32<N>& band, __m256i vopen, __m256i ext1, __m256i ext2, __m256i carry_steps) {
  const __m256i none = _mm256_set1_epi32(static_cast<int32_t>(kMinusInfinity));
  const int n = band.used();
  for (int k = 0; k < n; ++k) {
    const __m256i next_M = k + 1 < n ? band.Mp[k + 1] : none;
    const __m256i next_G = k + 1 < n ? band.Gp[k + 1] : none;
    const __m256i away = _mm256_max_epi32(_mm256_add_epi32(down1_32(band.Gp[k], next_G), ext1),
                                          _mm256_add_epi32(down1_32(band.Mp[k], next_M), vopen));
    const __m256i before = k > 0 ? band.Mc[k - 1] : none;
    __m256i g = _mm256_max_epi32(away, _mm256_add_epi32(up1_32(band.Mc[k], before), vopen));
    if (k == 0) {
      const __m256i centre = _mm256_max_epi32(away, _mm256_permute2x128_si256(away, away, 1));
      g = _mm256_blend_epi32(g, centre, 0x11);
    }
    // the running maximum from lane 0 upward, less ext per lane
    g = _mm256_max_epi32(g, _mm256_add_epi32(_mm256_alignr_epi8(g, none, 12), ext1));
    g = _mm256_max_epi32(g, _mm256_add_epi32(_mm256_alignr_epi8(g, none, 8), ext2));
    band.Gc[k] = g;
  }
  // each group of four continues from the last lane of the one before: the one chain of
  // the layer, kept in a register
  __m256i carried = band.Gc[0];
  band.Gc[0] = _mm256_blendv_epi8(carried, none, band.beyond[0]);
  for (int k = 1; k < n; ++k) {
    carried = _mm256_max_epi32(band.Gc[k], _mm256_add_epi32(_mm256_shuffle_epi32(carried, 0xFF), carry_steps));
    band.Gc[k] = _mm256_blendv_epi8(carried, none, band.beyond[k]);
  }
}

// The settings of a bridge's layers, as vectors.
struct Layer32Constants {
  __m256i bound, open, ext1, ext2, carry_steps, limits;
  int64_t bound_value;  // what a collapsed band gives
};

// The layers B0 .. of a band of N registers; a band whose live cells fit half of them goes
// on with half as many.
template <bool kFirstLong, int N>
__attribute__((target("avx2"))) int64_t run_layers32(Band32<N>& band, LazyLetters& shorts, LazyLetters& longs,
                                                     const BandShape& b, const Layer32Constants& v, int64_t B0) {
  const int8_t(*const against_long)[32] = kFirstLong ? score_bytes.row : score_bytes.column;
  const int8_t(*const against_short)[32] = kFirstLong ? score_bytes.column : score_bytes.row;
  for (int64_t B = B0; B <= b.short_lim; ++B) {
    if constexpr (N > 1) {
      if (band.regs <= N / 2) {
        Band32<N / 2> narrow;
        for (int k = 0; k < N / 2; ++k) {
          narrow.Mp[k] = band.Mp[k];
          narrow.Gp[k] = band.Gp[k];
          narrow.Mc[k] = band.Mc[k];
          narrow.Gc[k] = band.Gc[k];
          narrow.index[k] = band.index[k];
          narrow.beyond[k] = band.beyond[k];
        }
        narrow.live_short = band.live_short;
        narrow.live_long = band.live_long;
        narrow.regs = band.regs;
        narrow.edges = band.edges;
        return run_layers32<kFirstLong, N / 2>(narrow, shorts, longs, b, v, B);
      }
    }
    // the layer reads the letters B .. B + 4 * used + 3 of each side
    const int64_t farthest = B + 4 * band.used() + 3;
    if (farthest > shorts.ready) shorts.reach(farthest);
    if (farthest > longs.ready) longs.reach(farthest);
    const bool high = shorts.high || longs.high;
    const int8_t* short_table = against_long[longs.copy[B]];
    const int8_t* long_table = against_short[shorts.copy[B]];
    const __m128i short_low = _mm_load_si128(reinterpret_cast<const __m128i*>(short_table));
    const __m128i long_low = _mm_load_si128(reinterpret_cast<const __m128i*>(long_table));
    const __m128i short_high = _mm_load_si128(reinterpret_cast<const __m128i*>(short_table + 16));
    const __m128i long_high = _mm_load_si128(reinterpret_cast<const __m128i*>(long_table + 16));
    const __m256i computed =
        _mm256_min_epi32(band.edges, _mm256_sub_epi32(v.limits, _mm256_set1_epi32(static_cast<int32_t>(B))));
    for (int k = 0; k < band.used(); ++k) {
      const __m256i pair = pair_scores32(short_low, short_high, long_low, long_high, high, shorts.copy + B + 4 * k,
                                         longs.copy + B + 4 * k);
      const __m256i m = _mm256_add_epi32(_mm256_max_epi32(band.Mp[k], band.Gp[k]), pair);
      band.Mc[k] = _mm256_blendv_epi8(m, band.Mc[k], _mm256_cmpgt_epi32(band.index[k], computed));
    }
    trim_edges32(band, v.bound);
    if (band.live_short == 0 && band.live_long == 0) return v.bound_value;
    gap_cells32(band, v.open, v.ext1, v.ext2, v.carry_steps);
    for (int k = 0; k < band.used(); ++k) {
      std::swap(band.Mp[k], band.Mc[k]);
      std::swap(band.Gp[k], band.Gc[k]);
    }
  }
  const int64_t target = b.long_lim - b.short_lim;
  if (target >= 4 * band.regs) return kMinusInfinity;  // trimmed away with its register
  alignas(32) int32_t M[8], G[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(M), band.Mp[target / 4]);
  _mm256_store_si256(reinterpret_cast<__m256i*>(G), band.Gp[target / 4]);
  return std::max(M[4 + target % 4], G[4 + target % 4]);
}

template <bool kFirstLong, int N>
__attribute__((target("avx2"))) int64_t start_bridge32(LazyLetters& shorts, LazyLetters& longs, const BandShape& b,
                                                       const Layer32Constants& v) {
  Band32<N> band;
  start_layer32(band, b, static_cast<int32_t>(gp_gap_open), static_cast<int32_t>(gp_gap_extend));
  return run_layers32<kFirstLong, N>(band, shorts, longs, b, v, 1);
}

template <bool kFirstLong>
__attribute__((target("avx2"))) int64_t run_bridge32(LazyLetters& shorts, LazyLetters& longs, const BandShape& b,
                                                     int64_t bound) {
  const int32_t ext = static_cast<int32_t>(gp_gap_extend);
  Layer32Constants v;
  v.bound = _mm256_set1_epi32(static_cast<int32_t>(bound));
  v.bound_value = bound;
  v.open = _mm256_set1_epi32(static_cast<int32_t>(gp_gap_open));
  v.ext1 = _mm256_set1_epi32(ext);
  v.ext2 = _mm256_set1_epi32(2 * ext);
  // lane j after the last lane of the four before: j + 1 steps
  v.carry_steps = _mm256_mullo_epi32(_mm256_setr_epi32(1, 2, 3, 4, 1, 2, 3, 4), v.ext1);
  v.limits = halves32(b.short_lim, b.long_lim);
  const int64_t regs = std::max(b.Q, b.W - 1 - b.Q) / 4 + 1;
  if (regs <= 1) return start_bridge32<kFirstLong, 1>(shorts, longs, b, v);
  if (regs <= 2) return start_bridge32<kFirstLong, 2>(shorts, longs, b, v);
  if (regs <= 4) return start_bridge32<kFirstLong, 4>(shorts, longs, b, v);
  if (regs <= 8) return start_bridge32<kFirstLong, 8>(shorts, longs, b, v);
  if (regs <= 16) return start_bridge32<kFirstLong, 16>(shorts, longs, b, v);
  if (regs <= 32) return start_bridge32<kFirstLong, 32>(shorts, longs, b, v);
  return start_bridge32<kFirstLong, kMaxRegisters32>(shorts, longs, b, v);
}

#endif  // KIVO_X86

}  // namespace

ScoreBytes& pass_score_bytes() { return score_bytes; }

namespace {

// The A, C, G, T block of m as bytes, when every one of its sixteen scores fits.
ScoreBytes::AcgtState copy_acgt(const ScoreMatrix m, int8_t* acgt) {
  for (int a = 0; a < 4; ++a)
    for (int c = 0; c < 4; ++c) {
      if (m[a][c] < INT8_MIN || m[a][c] > INT8_MAX) return ScoreBytes::kAcgtTooWide;
      acgt[4 * a + c] = static_cast<int8_t>(m[a][c]);
    }
  return ScoreBytes::kAcgtInBytes;
}

}  // namespace

BridgeScores::BridgeScores() : was_ready(score_bytes.ready), acgt_before(score_bytes.acgt_state) {
  score_bytes.ready = false;
  score_bytes.acgt_state = ScoreBytes::kAcgtUncopied;
  const ScoreMatrix m = gv_score_matrix;
  if (m == nullptr) return;
  score_bytes.acgt_state = copy_acgt(m, score_bytes.acgt);
  int64_t largest = 0;
  for (int a = 0; a < 32; ++a)
    for (int c = 0; c < 32; ++c) {
      if (m[a][c] < INT8_MIN || m[a][c] > INT8_MAX) return;  // the 64-bit band takes such scores
      largest = std::max(largest, m[a][c] < 0 ? -m[a][c] : m[a][c]);
      score_bytes.row[a][c] = static_cast<int8_t>(m[a][c]);
      score_bytes.column[c][a] = static_cast<int8_t>(m[a][c]);
    }
  score_bytes.largest = largest;
  score_bytes.ready = true;
}

BridgeScores::~BridgeScores() {
  score_bytes.ready = was_ready;
  score_bytes.acgt_state = static_cast<ScoreBytes::AcgtState>(acgt_before);
}

void use_bridge_vector(bool on) { enabled = on; }

namespace {

#if KIVO_X86

// How a bridge runs in vector registers, if at all.
enum class Cells { kNone, k16, k32 };

struct BridgePlan {
  BandShape b;
  Cells cells = Cells::kNone;
  int registers = 0;  // of each array, on 16-bit cells
  const uint8_t* short_seq = nullptr;  // the letters after the start point
  const uint8_t* long_seq = nullptr;
};

BridgePlan plan_bridge(const BridgeQuery& q) {
  BridgePlan plan;
  if (!enabled || !gv_vector_kernels || !score_bytes.ready) return plan;
  const BandShape b = bridge_band(gv_delta, q.g1, q.g2);
  const int64_t half = std::max(b.Q + 1, b.W - b.Q);  // cells of the wider half, the centre included
  // A path to a cell of layer B has at most B pairs, B + 1 gap openings and 2B + W gap
  // letters; minus infinity must lie below every bound, as it does in 64 bits.
  const int64_t open = gp_gap_open < 0 ? -gp_gap_open : gp_gap_open;
  const int64_t ext = gp_gap_extend < 0 ? -gp_gap_extend : gp_gap_extend;
  if (q.V > 1000000000 || q.V < -1000000000) return plan;
  const int64_t layers = b.short_lim + 1;
  auto within = [&](int64_t bound) {
    return open <= bound && ext <= bound && layers * (score_bytes.largest + open + 2 * ext) + (b.W + 1) * ext <= bound;
  };
  if (half <= 8 * kMaxRegisters && within(kPathBound))
    plan.cells = Cells::k16;
  else if (half <= 4 * kMaxRegisters32 && within(kPathBound32))
    plan.cells = Cells::k32;
  else
    return plan;
  plan.b = b;
  plan.registers = static_cast<int>((half + 7) / 8);
  plan.short_seq = b.first_is_long ? q.s2 + q.p2 : q.s1 + q.p1;
  plan.long_seq = b.first_is_long ? q.s1 + q.p1 : q.s2 + q.p2;
  return plan;
}

// The letters after the start point, numbered from 1, in copy (room: what a run may read
// beyond the limit of each side).
void place_letters(const BridgePlan& plan, int64_t room, std::vector<uint8_t>& copy, uint8_t*& shorts,
                   uint8_t*& longs) {
  const size_t need = static_cast<size_t>(plan.b.short_lim + plan.b.long_lim + 2 * room + 2);
  if (copy.size() < need) copy.resize(need);
  shorts = copy.data();
  longs = shorts + plan.b.short_lim + room + 1;
}

// The letters of a 16-bit run, with a full vector of zeros beyond the farthest cell; true
// when all of them lie in the first half of the tables (codes below 16).
bool copy_letters16(const BridgePlan& plan, std::vector<uint8_t>& copy, uint8_t*& shorts, uint8_t*& longs) {
  constexpr int64_t room = 8 * kMaxRegisters + 8;
  const BandShape& b = plan.b;
  place_letters(plan, room, copy, shorts, longs);
  shorts[0] = longs[0] = 0;
  std::memcpy(shorts + 1, plan.short_seq, static_cast<size_t>(b.short_lim));
  std::memset(shorts + 1 + b.short_lim, 0, static_cast<size_t>(room));
  std::memcpy(longs + 1, plan.long_seq, static_cast<size_t>(b.long_lim));
  std::memset(longs + 1 + b.long_lim, 0, static_cast<size_t>(room));
  // The zeros after each copy complete the last word.
  return !high_codes(shorts + 1, b.short_lim) && !high_codes(longs + 1, b.long_lim);
}

// The vector settings live only in functions built for the vector instructions, which
// keep their 32-byte alignment on the stack.
__attribute__((target("avx2"))) int64_t run_bridge16(const BridgePlan& plan, int64_t bound) {
  uint8_t* shorts = nullptr;
  uint8_t* longs = nullptr;
  const bool low = copy_letters16(plan, letter_copy(0), shorts, longs);
  const Layers16 v = layers16(shorts, longs, plan.b, bound);
  return low ? run_bridge_for<true>(plan.registers, v, plan.b) : run_bridge_for<false>(plan.registers, v, plan.b);
}

__attribute__((target("avx2"))) void run_lanes16(const BridgeQuery* q, int n, int64_t* result, bool* done) {
  Layers16 v[kMaxLaneBridges];
  BandShape shape[kMaxLaneBridges];
  int registers[kMaxLaneBridges];
  int order[kMaxLaneBridges];
  LaneQueue queue;
  for (int i = 0; i < n; ++i) {
    const BridgePlan plan = plan_bridge(q[i]);
    if (plan.cells != Cells::k16 || plan.registers > 2) continue;
    uint8_t* shorts = nullptr;
    uint8_t* longs = nullptr;
    if (!copy_letters16(plan, letter_copy(i), shorts, longs)) continue;
    v[i] = layers16(shorts, longs, plan.b, -q[i].V);
    shape[i] = plan.b;
    registers[i] = plan.registers;
    order[queue.count++] = i;
    done[i] = true;
  }
  queue.v = v;
  queue.shape = shape;
  queue.registers = registers;
  queue.order = order;
  queue.score = result;
  run_queue(queue);
}

#endif  // KIVO_X86

}  // namespace

bool bridge_vector(const uint8_t* s1, int64_t p1, int64_t g1, const uint8_t* s2, int64_t p2, int64_t g2,
                   int64_t V, int64_t& result) {
#if KIVO_X86
  const BridgePlan plan = plan_bridge(BridgeQuery{s1, p1, g1, s2, p2, g2, V});
  const BandShape& b = plan.b;
  uint8_t* shorts = nullptr;
  uint8_t* longs = nullptr;
  switch (plan.cells) {
    case Cells::kNone: return false;
    case Cells::k32: {
      // room for a last block copied whole
      place_letters(plan, LazyLetters::kBlock + 4 * kMaxRegisters32 + 8, letter_copy(0), shorts, longs);
      LazyLetters short_letters{plan.short_seq, b.short_lim, shorts};
      LazyLetters long_letters{plan.long_seq, b.long_lim, longs};
      result = b.first_is_long ? run_bridge32<true>(short_letters, long_letters, b, -V)
                               : run_bridge32<false>(short_letters, long_letters, b, -V);
      return true;
    }
    case Cells::k16:
      result = run_bridge16(plan, -V);
      return true;
  }
  return false;
#else
  (void)s1, (void)p1, (void)g1, (void)s2, (void)p2, (void)g2, (void)V, (void)result, (void)enabled;
  return false;
#endif
}

void bridge_vector_lanes(const BridgeQuery* q, int n, int64_t* result, bool* done) {
  for (int i = 0; i < n; ++i) done[i] = false;
#if KIVO_X86
  run_lanes16(q, std::min(n, kMaxLaneBridges), result, done);
#else
  (void)q, (void)result;
#endif
}
