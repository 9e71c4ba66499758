#include "output/realign.h"

#include <algorithm>
#include <exception>
#include <string>

#include "control/messages.h"
#include "control/settings.h"
#include "search/band.h"

namespace {

// Working memory reused from region to region, one per thread; a scratch that grew beyond
// this many cells (128 KB a matrix) for one large region is released after it, so that
// the threads do not each keep the largest they met. Such a region takes far longer to
// fill than to allocate.
constexpr size_t kKeptCells = size_t{1} << 14;

struct RealignScratch {
  std::vector<int64_t> M;   // match state, one row of W cells per layer
  std::vector<int64_t> G;   // gap state, same shape
  std::vector<int32_t> bk;  // codes of a traceback that runs against sequence order
};

RealignScratch& scratch() {
  thread_local RealignScratch s;  // passes on other threads realign at the same time
  return s;
}

template <typename T>
void reserve_cells(std::vector<T>& v, size_t n, T init, const char* variable, const char* function) {
  try {
    v.assign(n, init);
  } catch (const std::exception&) {
    allocation_failed(variable, function);
  }
}

template <typename T>
void release_if_large(std::vector<T>& v) {
  if (v.capacity() > kKeptCells) std::vector<T>().swap(v);
}

// The band of a region. Between two segments the far corner lies |k1 - k2| cells from the
// centre, so the band reaches it. A border's far corner lies within the band for every
// extension; one that does not gets the band widened on its long side just enough to reach
// it, so that it can be traced all the same.
BandShape region_band(RegionKind kind, int64_t k1, int64_t k2) {
  const int64_t d = k1 > k2 ? k1 - k2 : k2 - k1;
  int64_t extra = d;
  if (kind != RegionKind::Between) extra = d > gv_delta + 1 ? d - gv_delta - 1 : 0;
  return make_band(gv_delta, k1, k2, extra);
}

size_t region_cells(const BandShape& b) { return static_cast<size_t>(b.short_lim + 1) * static_cast<size_t>(b.W); }

// One region, its band and its two matrices. Layers count from the anchor: the right border
// and the region between two segments consume their letters from (b1, b2) on, the left
// border consumes them backward from (b1 + k1, b2 + k2).
class Region {
 public:
  Region(RegionKind kind, const BandShape& band, const uint8_t* s1, int64_t b1, const uint8_t* s2, int64_t b2,
         int64_t* M, int64_t* G)
      : backward_(kind == RegionKind::Left), s1_(s1), s2_(s2), M_(M), G_(G), band_(band) {
    const int64_t k1 = band.first_is_long ? band.long_lim : band.short_lim;
    const int64_t k2 = band.first_is_long ? band.short_lim : band.long_lim;
    start1_ = backward_ ? b1 + k1 : b1 - 1;
    start2_ = backward_ ? b2 + k2 : b2 - 1;
  }

  const BandShape& band() const { return band_; }

  // Every layer from the anchor to the shorter stretch's end, no X-drop.
  void fill() {
    const BandShape& b = band_;
    const int64_t open = gp_gap_open;
    const int64_t ext = gp_gap_extend;
    band_start_layer(b, open, ext, M_, G_);
    for (int64_t B = 1; B <= b.short_lim; ++B) {
      const int64_t* Mp = M_ + (B - 1) * b.W;
      const int64_t* Gp = G_ + (B - 1) * b.W;
      int64_t* Mc = M_ + B * b.W;
      int64_t* Gc = G_ + B * b.W;
      auto cell_pair = [&](int64_t t, int64_t) { return pair(B, t); };
      band_match_layer(b, B, 0, b.W - 1, Mp, Gp, Mc, cell_pair, cell_pair, [](int64_t, int64_t) {});
      band_gap_layer(b, 0, b.W - 1, open, ext, Mp, Gp, Mc, Gc);
    }
  }

  int64_t M(int64_t B, int64_t t) const { return t < 0 || t >= band_.W ? kMinusInfinity : M_[B * band_.W + t]; }
  int64_t G(int64_t B, int64_t t) const { return t < 0 || t >= band_.W ? kMinusInfinity : G_[B * band_.W + t]; }

  // Pair score of the last column of cell t in layer B; a letter facing itself at the same
  // address is forbidden.
  int64_t pair(int64_t B, int64_t t) const {
    const int64_t c1 = band_first_consumed(band_, B, t);
    const int64_t c2 = band_second_consumed(band_, B, t);
    const uint8_t* x = backward_ ? s1_ + (start1_ - c1) : s1_ + (start1_ + c1);
    const uint8_t* y = backward_ ? s2_ + (start2_ - c2) : s2_ + (start2_ + c2);
    if (x == y) return kMinusInfinity;
    return gv_score_matrix[*x][*y];
  }

 private:
  bool backward_;
  const uint8_t* s1_;
  const uint8_t* s2_;
  int64_t start1_ = 0, start2_ = 0;  // letter of consumed count c is at start + c (or start - c)
  int64_t* M_;
  int64_t* G_;
  BandShape band_;
};

// The traceback from the far corner toward the anchor. emit receives the codes in the
// order of the walk. Returns false after the warning of a step without a consistent
// predecessor, which ends the walk.
template <typename Emit>
bool trace_back(const Region& r, RegionKind kind, const char* name, Emit&& emit) {
  const BandShape& b = r.band();
  const int64_t Q = b.Q;
  const int64_t open = gp_gap_open;
  const int64_t ext = gp_gap_extend;
  // Gap codes of a letter of the long and of the short stretch (the first counts as the
  // longer when both stretches have the same length).
  const int32_t open_long = b.first_is_long ? 3 : 4;
  const int32_t open_short = open_long == 3 ? 4 : 3;
  int64_t B = b.short_lim;
  int64_t t = Q + (b.long_lim - b.short_lim);
  // The match state, unless the gap state is strictly greater; the left border's first
  // column, at the alignment start, is always aligned.
  bool in_gap = kind != RegionKind::Left && r.G(B, t) > r.M(B, t);
  while (B > 0) {
    if (!in_gap) {
      const int64_t v = r.M(B, t);
      const int64_t p = r.pair(B, t);
      if (r.M(B - 1, t) + p == v) {
        emit(1);
      } else if (r.G(B - 1, t) + p == v) {
        emit(2);
        in_gap = true;
      } else {
        warning(std::string(name) + " 1");
        return false;
      }
      --B;
      continue;
    }
    // The neighbours one letter closer to the anchor: consuming a letter of the long or of
    // the short stretch.
    int64_t Bl = B, tl = t - 1, Bs = B - 1, ts = t + 1;  // long stretch ahead
    if (t < Q) {
      Bl = B - 1, tl = t - 1, Bs = B, ts = t + 1;
    } else if (t == Q) {
      Bl = B - 1, tl = Q - 1, Bs = B - 1, ts = Q + 1;
    }
    const int64_t v = r.G(B, t);
    if (r.M(Bl, tl) + open == v) {
      emit(open_long);
      B = Bl, t = tl, in_gap = false;
    } else if (r.M(Bs, ts) + open == v) {
      emit(open_short);
      B = Bs, t = ts, in_gap = false;
    } else if (r.G(Bl, tl) + ext == v) {
      emit(open_long + 2);
      B = Bl, t = tl;
    } else if (r.G(Bs, ts) + ext == v) {
      emit(open_short + 2);
      B = Bs, t = ts;
    } else {
      warning(std::string(name) + " 2");
      return false;
    }
  }
  // On the anchor's row or column before the anchor: the letters left of the stretch ahead
  // are one gap run next to the anchor, its opening the column that touches the anchor.
  if (t != Q) {
    const bool long_ahead = t > Q;
    const int64_t left_over = long_ahead ? t - Q : Q - t;
    const int32_t opening = long_ahead ? open_long : open_short;
    for (int64_t i = 1; i < left_over; ++i) emit(opening + 2);
    emit(opening);
  }
  return true;
}

}  // namespace

bool realign_region(RegionKind kind, const uint8_t* s1, int64_t b1, int64_t k1, const uint8_t* s2,
                    int64_t b2, int64_t k2, const RegionNames& names, std::vector<uint8_t>& codes) {
  codes.clear();
  if (k1 < 0 || k2 < 0 || (k1 == 0 && k2 == 0)) return true;
  RealignScratch& mem = scratch();
  const BandShape band = region_band(kind, k1, k2);
  reserve_cells(mem.M, region_cells(band), kMinusInfinity, "itable", "int_directtable()");
  reserve_cells(mem.G, region_cells(band), kMinusInfinity, "itable", "int_directtable()");
  Region region(kind, band, s1, b1, s2, b2, mem.M.data(), mem.G.data());
  region.fill();

  bool ok = true;
  if (kind == RegionKind::Left) {
    // Traced from the alignment start toward the segment: already in sequence order.
    ok = trace_back(region, kind, names.left, [&](int32_t code) { codes.push_back(static_cast<uint8_t>(code)); });
  } else {
    const char* name = kind == RegionKind::Between ? names.between : names.right;
    const char* bk_name = kind == RegionKind::Between ? names.between_bk : names.right_bk;
    reserve_cells(mem.bk, static_cast<size_t>(k1 + k2 + 1), int32_t{0}, "bk", bk_name ? bk_name : name);
    size_t stored = 0;
    ok = trace_back(region, kind, name, [&](int32_t code) {
      if (stored < mem.bk.size()) mem.bk[stored++] = code;
    });
    // Read back from the last stored code to the first: sequence order.
    for (size_t i = stored; i-- > 0;) {
      const int32_t code = mem.bk[i];
      if (code < 1 || code > 6) {
        warning(std::string(name) + " 3");
        continue;
      }
      codes.push_back(static_cast<uint8_t>(code));
    }
    release_if_large(mem.bk);
  }
  release_if_large(mem.M);
  release_if_large(mem.G);
  return ok;
}
