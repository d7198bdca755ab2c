// The anti-diagonal local kernel (sw_diagonal.h says how it works),
// compiled once per vector width: sw_diagonal.h includes this file with
// VSD_NS (the namespace), VSD_TARGET (the target attribute), VSD_INLINE (the
// same, always inlined) and VSD_OPS (the lane operations, L = VSD_OPS::kLanes
// lanes of int16) defined. No include guard on purpose.

namespace VSD_NS {

using O = VSD_OPS;
using V = O::V;
using Mask = O::Mask;
constexpr int L = O::kLanes;
// Rows a call of fill_pair fills: two stripes.
constexpr int kBand = 2 * L;

// The trace planes, in the order store_planes takes them.
enum Plane : int { kZero = 0, kDiagEq, kEEq, kEExt, kFExt };
constexpr std::size_t kStreams = O::kStreams;  // words a step

struct Lanes {
  V h, e, f, diag;  // H, E, F of the last step; H above at the last step
  V best, pos;      // each lane's maximum and the first step reaching it
};

struct Consts {
  V go, ge, match, mismatch, a;
};

using sw_window::Best;
using sw_window::Keep;
using sw_window::Region;

// Regions hold the row above from top_h + kTopBefore on, with 64 elements
// after column nc (read, not used), and are padded to a multiple of 64 rows
// after; rb is scratch of nc + 64 elements.
constexpr std::size_t kTopBefore = 32;

// What a fill tracks: nothing (trace windows); each lane's maximum over
// both stripes of a pair, in stripe A's best (one register for the pair);
// or each lane's row maximum and the first step reaching it (strict >).
enum Maxima : int { kNoMaxima, kPairMaximum, kFirstMaxima };

// One step t of a stripe. kEdge: some lane lies outside columns 1 .. nc
// (ramps), so the border lane is set and the maxima are masked to real
// columns. rb: b reversed (lane l reads b's column t - l). The row above the
// stripe enters lane 0 from the last lane of top_h / top_f (loaded from the
// row above in memory, or the stripe above's vectors in registers).
template <bool kEdge, bool kCodes, Maxima kMax>
VSD_INLINE void step(Lanes& s, V& best, const Consts& c, int t, int nc, const int16_t* rb,
                     V top_h, V top_f, const int16_t* left_h, const int16_t* left_e,
                     uint32_t* planes, std::size_t stride) {
  const V bv = O::load(rb + (nc + L - t));
  const V sc = O::select(O::eq(c.a, bv), c.mismatch, c.match);
  const V up_h = O::shift_in(s.h, top_h);
  const V up_f = O::shift_in(s.f, top_f);
  const V dg = O::adds(s.diag, sc);
  const V e_ext = O::subs(s.e, c.ge), e_open = O::subs(s.h, c.go);
  const V f_ext = O::subs(up_f, c.ge), f_open = O::subs(up_h, c.go);
  V e = O::max(e_ext, e_open);
  const V f = O::max(f_ext, f_open);
  // F last: it is the one behind the lane shift.
  V h = O::max(O::max(e, O::max(dg, O::zero())), f);
  if (kEdge) {
    // Lane t is at column 0 (the left border); lanes outside columns
    // 1 .. nc stay out of the maxima.
    if (t < L) {
      const Mask lane = O::lane(t);
      h = O::select1(lane, h, left_h[t]);
      e = O::select1(lane, e, left_e[t]);
    }
    if (kMax != kNoMaxima) {
      const Mask gain = O::gt_in(O::columns(t, nc), h, best);
      best = O::select(gain, best, h);
      if (kMax == kFirstMaxima) s.pos = O::select1(gain, s.pos, static_cast<int16_t>(t));
    }
  } else {
    if (kMax == kFirstMaxima) s.pos = O::select1(O::gt(h, best), s.pos, static_cast<int16_t>(t));
    if (kMax != kNoMaxima) best = O::max(best, h);
  }
  if (kCodes) {
    // (A mask the ops do not store is not computed.)
    O::store_planes(planes, stride, O::eq(h, O::zero()), O::eq(h, dg), O::eq(h, e),
                    O::gt(e_ext, e_open), O::gt(f_ext, f_open));
  }
  s.diag = up_h;
  s.h = h;
  s.e = e;
  s.f = f;
}

// A step whose edge flag is known only at run time (ramps).
template <bool kCodes, Maxima kMax>
VSD_INLINE void any_step(Lanes& s, V& best, const Consts& c, int t, int nc, const int16_t* rb,
                         V top_h, V top_f, const int16_t* left_h, const int16_t* left_e,
                         uint32_t* planes, std::size_t stride) {
  if (t < L || t > nc) {
    step<true, kCodes, kMax>(s, best, c, t, nc, rb, top_h, top_f, left_h, left_e, planes,
                             stride);
  } else {
    step<false, kCodes, kMax>(s, best, c, t, nc, rb, top_h, top_f, left_h, left_e, planes,
                              stride);
  }
}

// The last lane's cell after step t, column t - (L - 1), into the row
// buffers (with O::kRing: the whole vector into slot t of the ring).
VSD_INLINE void store_bottom(const Lanes& s, int t, int16_t* row_h, int16_t* row_f) {
  if constexpr (O::kRing) {
    O::store(row_h + t * L, s.h);
    O::store(row_f + t * L, s.f);
  } else {
    O::store_last(row_h + t - (L - 1), s.h);
    O::store_last(row_f + t - (L - 1), s.f);
  }
}

// Column checkpoints of one stripe: lane l reaches checkpoint column c at
// step c + l; its H and E are gathered into two vectors (one masked move a
// step while a checkpoint column passes) and stored whole once the last
// lane has reached it. (Single-lane stores into the checkpoints cost far
// more.)
struct Gather {
  V h, e;
};

// After step t of the stripe whose lane 0 is row row0 + 1.
VSD_INLINE void keep_column(const Lanes& s, Gather& g, const Keep& k, int t, int nc,
                            std::size_t row0) {
  const int lane = t & ((1 << k.col_log2) - 1);
  if (lane >= L) return;
  const Mask bit = O::lane(lane);
  g.h = O::select(bit, g.h, s.h);
  g.e = O::select(bit, g.e, s.e);
  if (lane == L - 1) {
    const int col = t - (L - 1);
    if (col <= 0 || col >= nc) return;
    const std::size_t at = static_cast<std::size_t>((col >> k.col_log2) - 1) * k.col_stride + row0;
    O::store(k.col_h + at, g.h);
    O::store(k.col_e + at, g.e);
  }
}

// After a stripe's last step t (when the last lane's turn at the column
// being gathered never came: the lanes below the last row are not needed).
VSD_INLINE void keep_column_end(const Gather& g, const Keep& k, int t, int nc, std::size_t row0) {
  const int lane = t & ((1 << k.col_log2) - 1);
  const int col = t - lane;
  if (lane >= L - 1 || col <= 0 || col >= nc) return;
  const std::size_t at = static_cast<std::size_t>((col >> k.col_log2) - 1) * k.col_stride + row0;
  O::store(k.col_h + at, g.h);
  O::store(k.col_e + at, g.e);
}

// Lane 0 of a stripe's first step t reads the row above at column t: the
// last lane of the vector that ends there (with O::kRing: of ring slot
// t + L - 1, where the stripe above left it).
VSD_INLINE V above(const int16_t* row, int t) {
  if constexpr (O::kRing) {
    return O::load(row + (t + L - 1) * L);
  } else {
    return O::load(row + t - (L - 1));
  }
}

// Column c of a row buffer.
inline int16_t& row_at(int16_t* row, std::size_t c) {
  if constexpr (O::kRing) {
    return row[(c + L - 1) * L + L - 1];
  } else {
    return row[c];
  }
}

// A fill under way: the region, its constants and what it keeps. A pair
// reads the row above from above_h / above_f and leaves its last row in
// below_h / below_f: the region's top rows (the same buffers), or with
// O::kRing rings of whole vectors, one a step. planes: the trace (when the
// fill keeps it): for each stripe of L rows, kStreams streams of nc + L
// words, one a step.
struct Pass {
  Region g;
  uint32_t* planes;
  int16_t *above_h, *above_f, *below_h, *below_f;
  int w;              // columns
  std::size_t steps;  // words a stream of a stripe
  const Keep* keep;
  Consts c;
};

// Rows r + 1 .. r + 2 L of the region: stripe A and (if any rows are left)
// stripe B, filled together, B L - 1 steps behind A: B's lane 0 then takes
// A's last lane of the same step straight from registers, and the two
// dependency chains overlap. sa and sb end with the lanes' maxima.
template <bool kCodes, Maxima kMax, bool kKeep>
VSD_TARGET void fill_pair(const Pass& pass, std::size_t r, Lanes& out_a, Lanes& out_b) {
  const Region& g = pass.g;
  const std::size_t nr = g.nr;
  const int w = pass.w;
  const std::size_t steps = pass.steps;
  // A local copy: stores into the rows cannot alias it, so nothing of it is
  // reloaded a step (and a constant null without checkpoints).
  const Keep kept = kKeep ? *pass.keep : Keep{};
  const Keep* keep = kKeep ? &kept : nullptr;
  const int col_mask = (1 << kept.col_log2) - 1;
  const int16_t* top_h = pass.above_h;
  const int16_t* top_f = pass.above_f;
  int16_t* bottom_h = pass.below_h;
  int16_t* bottom_f = pass.below_f;
  const int16_t* rb = g.rb;
  // Stripe A: rows r + 1 .. r + L; stripe B (if any) the next L.
  const int rows_a = static_cast<int>(std::min<std::size_t>(L, nr - r));
  const int rows_b = nr - r > L ? static_cast<int>(std::min<std::size_t>(L, nr - r - L)) : 0;
  alignas(64) int16_t av[2 * L];
  for (int l = 0; l < 2 * L; ++l) {
    av[l] = l < rows_a + rows_b ? static_cast<int16_t>(g.a[r + static_cast<std::size_t>(l)])
                                : int16_t{-2};
  }
  // Local lanes (the planes' stores may alias what is behind a reference).
  Consts c = pass.c;
  Lanes sa, sb;
  sa.h = sa.e = sa.f = sa.diag = sa.best = sa.pos = O::zero();
  sb = sa;
  Gather ga{O::zero(), O::zero()}, gb{O::zero(), O::zero()};
  Consts cb = c;
  c.a = O::load(av);
  cb.a = O::load(av + L);
  const int16_t* lha = g.left_h + r + 1;  // lane l's border is row r + 1 + l
  const int16_t* lea = g.left_e + r + 1;
  const int16_t* lhb = lha + L;
  const int16_t* leb = lea + L;
  uint32_t* pa = kCodes ? pass.planes + r / L * kStreams * steps : pass.planes;
  uint32_t* pb = kCodes ? pa + kStreams * steps : pass.planes;
  const int last_a = w + rows_a - 1;  // lane rows - 1 reaches column nc
  const int last_b = w + rows_b - 1;
  if (rows_b == 0) {
    for (int t = 0; t <= last_a; ++t) {
      any_step<kCodes, kMax>(sa, sa.best, c, t, w, rb, above(top_h, t), above(top_f, t), lha,
                             lea, pa + t, steps);
      if (t >= L - 1) store_bottom(sa, t, bottom_h, bottom_f);
      if (keep != nullptr) keep_column(sa, ga, *keep, t, w, r);
    }
    if (keep != nullptr) keep_column_end(ga, *keep, last_a, w, r);
    out_a = sa;
    out_b = sb;
    return;
  }
  // Iteration u: A at step u, B at step u - (L - 1) (all of B's steps lie
  // within its own edges or A's: B is never past A).
  V& best_b = kMax == kPairMaximum ? sa.best : sb.best;
  const int end = last_b + L - 1;
  for (int u = 0; u <= end;) {
    if (u >= 2 * L - 1 && u <= w) {  // both stripes clear of their edges
      for (; u <= w; ++u) {
        step<false, kCodes, kMax>(sa, sa.best, c, u, w, rb, above(top_h, u), above(top_f, u),
                                  lha, lea, pa + u, steps);
        step<false, kCodes, kMax>(sb, best_b, cb, u - (L - 1), w, rb, sa.h, sa.f, lhb, leb,
                                  pb + u - (L - 1), steps);
        store_bottom(sb, u - (L - 1), bottom_h, bottom_f);
        if (keep != nullptr && (u & col_mask) < 2 * L) {  // a checkpoint column passes
          keep_column(sa, ga, *keep, u, w, r);
          keep_column(sb, gb, *keep, u - (L - 1), w, r + L);
        }
      }
      continue;
    }
    if (u <= last_a) {
      any_step<kCodes, kMax>(sa, sa.best, c, u, w, rb, above(top_h, u), above(top_f, u), lha,
                             lea, pa + u, steps);
      if (keep != nullptr) keep_column(sa, ga, *keep, u, w, r);
    }
    // Past A's last step its last lane is right of column nc, and so is
    // B's lane 0: what it reads there feeds no real cell.
    const int tb = u - (L - 1);
    if (tb >= 0) {
      any_step<kCodes, kMax>(sb, best_b, cb, tb, w, rb, sa.h, sa.f, lhb, leb, pb + tb, steps);
      if (tb >= L - 1) store_bottom(sb, tb, bottom_h, bottom_f);
      if (keep != nullptr) keep_column(sb, gb, *keep, tb, w, r + L);
    }
    ++u;
  }
  if (keep != nullptr) keep_column_end(gb, *keep, last_b, w, r + L);
  out_a = sa;
  out_b = sb;
}

// The lanes' maxima of the pair at row r into `out` (2 L values, then 2 L
// first steps).
VSD_INLINE void store_maxima(const Lanes& sa, const Lanes& sb, int16_t* out) {
  O::store(out, sa.best);
  O::store(out + L, sb.best);
  O::store(out + 2 * L, sa.pos);
  O::store(out + 3 * L, sb.pos);
}

// The rows a fill hands from pair to pair. Without O::kRing, the region's
// top rows, overwritten in place (and copied before each pair when the best
// pair's input must be kept, `keep_input`). With O::kRing, three rings of
// nc + 2 L whole vectors that change roles: a pair reads one, writes the
// next, and the one that held the best pair's input is left alone.
class Rows {
 public:
  VSD_TARGET Rows(int16_t* top_h, int16_t* top_f, std::size_t nc, bool keep_input)
      : top_h_(top_h), top_f_(top_f), nc_(nc), keep_input_(keep_input) {
    if constexpr (O::kRing) {
      slots_ = (nc + 2 * L) * L;
      store_.reset(new int16_t[6 * slots_]);
      // Slots a pair does not write but the next one reads (right of the
      // last column): defined values.
      for (int16_t* ring = store_.get(); ring != store_.get() + 6 * slots_; ring += slots_) {
        std::fill(ring + (nc + L) * L, ring + slots_, int16_t{0});
      }
      for (std::size_t t = 0; t < nc + L; ++t) {  // the top rows, each value in a whole slot
        O::store(ring_h(0) + (t + L - 1) * L, O::set1(top_h[t]));
        O::store(ring_f(0) + (t + L - 1) * L, O::set1(top_f[t]));
      }
    } else if (keep_input) {
      store_.reset(new int16_t[4 * (nc + 97)]);
    }
  }

  VSD_TARGET void before_pair(Pass& pass) {
    if constexpr (O::kRing) {
      aim(pass, in_, out_);
    } else {
      pass.above_h = pass.below_h = top_h_;
      pass.above_f = pass.below_f = top_f_;
      if (keep_input_) {
        std::copy(top_h_ - 32, top_h_ + nc_ + 65, now_h());
        std::copy(top_f_ - 32, top_f_ + nc_ + 65, now_f());
      }
    }
  }

  // The pair's last row becomes the next pair's row above; `input_best`:
  // keep the pair's row above for refill().
  void after_pair(bool input_best) {
    if (O::kRing) {
      if (input_best) {
        const int spare = kept_ < 0 ? 3 - in_ - out_ : kept_;
        kept_ = in_;
        in_ = out_;
        out_ = spare;
      } else {
        std::swap(in_, out_);
      }
    } else if (input_best) {
      now_ = 1 - now_;
    }
  }

  // H and F of the row above the next pair, columns 0 .. nc.
  VSD_TARGET void copy_above(int16_t* h, int16_t* f) {
    int16_t* rh = O::kRing ? ring_h(in_) : top_h_;
    int16_t* rf = O::kRing ? ring_f(in_) : top_f_;
    for (std::size_t c = 0; c <= nc_; ++c) {
      h[c] = row_at(rh, c);
      f[c] = row_at(rf, c);
    }
  }

  // Points the pass at the kept row above the best pair.
  VSD_TARGET void refill(Pass& pass) {
    if constexpr (O::kRing) {
      aim(pass, kept_, out_);
    } else {
      pass.above_h = pass.below_h = kept_h() + 32;
      pass.above_f = pass.below_f = kept_f() + 32;
    }
  }

 private:
  void aim(Pass& pass, int above, int below) {
    pass.above_h = ring_h(above);
    pass.above_f = ring_f(above);
    pass.below_h = ring_h(below);
    pass.below_f = ring_f(below);
  }
  int16_t* ring_h(int k) { return store_.get() + 2 * static_cast<std::size_t>(k) * slots_; }
  int16_t* ring_f(int k) { return ring_h(k) + slots_; }
  int16_t* now_h() { return store_.get() + 2 * static_cast<std::size_t>(now_) * (nc_ + 97); }
  int16_t* now_f() { return now_h() + nc_ + 97; }
  int16_t* kept_h() { return store_.get() + 2 * static_cast<std::size_t>(1 - now_) * (nc_ + 97); }
  int16_t* kept_f() { return kept_h() + nc_ + 97; }

  int16_t *top_h_, *top_f_;
  std::size_t nc_, slots_ = 0;
  bool keep_input_;
  std::unique_ptr<int16_t[]> store_;
  int in_ = 0, out_ = 1, kept_ = -1;  // rings by role
  int now_ = 0;                       // copy of the current pair's row above
};

// Fills a region of nr rows and nc columns (nc <= kDiagonalMaxColumns),
// keeping its trace in `planes` if kCodes. When `best` is given, the region's first
// maximum in row-major order, if strictly above best->score, replaces it.
// `keep` (or null) takes checkpoints.
//
// Taking each row's maximum and its first step costs a few operations and
// registers a step; with O::kLateFirstStep, regions of many rows take only
// each pair's maximum and then refill the first pair reaching the best one,
// from a copy of the row above it, for the row and the step.
template <bool kCodes>
VSD_TARGET void fill_region(const Region& region, const SWParams& p, uint32_t* planes,
                            Best* best, const Keep* keep) {
  const std::size_t nr = region.nr, nc = region.nc;
  const int w = static_cast<int>(nc);
  // rb[k] = b[nc + L - 1 - k] where that is a column, -1 (no byte) elsewhere.
  int16_t* rb = region.rb;
  std::fill(rb, rb + L, int16_t{-1});
  for (std::size_t j = 0; j < nc; ++j) rb[nc + L - 1 - j] = static_cast<int16_t>(region.b[j]);
  std::fill(rb + nc + L, rb + nc + 2 * L, int16_t{-1});
  const bool late = best != nullptr && O::kLateFirstStep && nr > 8 * kBand;
  Rows rows_between(region.top_h + kTopBefore, region.top_f + kTopBefore, nc, late);
  Pass pass{region, planes, nullptr, nullptr, nullptr, nullptr, w, nc + L, keep, {}};
  pass.c.go = O::set1(static_cast<int16_t>(p.gap_open));
  pass.c.ge = O::set1(static_cast<int16_t>(p.gap_extend));
  pass.c.match = O::set1(static_cast<int16_t>(p.match));
  pass.c.mismatch = O::set1(static_cast<int16_t>(p.mismatch));
  std::size_t best_pair = 0;
  bool refill = false;  // late, and the region holds the best cell
  Lanes sa, sb;
  alignas(64) int16_t maxima[4 * L];
  for (std::size_t r = 0; r < nr; r += kBand) {
    // The pair maximum also takes lanes below the last row: a last pair
    // short of rows takes row maxima.
    const std::size_t rows = std::min<std::size_t>(kBand, nr - r);
    const bool pair_maximum = late && rows == kBand;
    rows_between.before_pair(pass);
    if (best == nullptr) {
      fill_pair<kCodes, kNoMaxima, false>(pass, r, sa, sb);
    } else if (pair_maximum) {
      if (keep != nullptr) {
        fill_pair<kCodes, kPairMaximum, true>(pass, r, sa, sb);
      } else {
        fill_pair<kCodes, kPairMaximum, false>(pass, r, sa, sb);
      }
    } else if (keep != nullptr) {
      fill_pair<kCodes, kFirstMaxima, true>(pass, r, sa, sb);
    } else {
      fill_pair<kCodes, kFirstMaxima, false>(pass, r, sa, sb);
    }
    bool gained = false;
    if (late) {
      store_maxima(sa, sb, maxima);
      const int16_t top = *std::max_element(maxima, maxima + (pair_maximum ? L : rows));
      if (top > best->score) {
        best->score = top;
        best_pair = r;
        refill = gained = true;
      }
    } else if (best != nullptr) {
      store_maxima(sa, sb, maxima);
      for (std::size_t l = 0; l < rows; ++l) {
        if (maxima[l] > best->score) {
          best->score = maxima[l];
          best->i = r + l + 1;
          best->j = static_cast<std::size_t>(maxima[2 * L + l] - static_cast<int>(l % L));
        }
      }
    }
    rows_between.after_pair(gained);
    if (keep != nullptr && keep->row_every != 0 && (r + kBand) % keep->row_every == 0 &&
        r + kBand < nr) {
      int16_t* to = keep->rows + ((r + kBand) / keep->row_every - 1) * 2 * (nc + 1);
      rows_between.copy_above(to, to + nc + 1);
    }
  }
  if (refill) {
    rows_between.refill(pass);
    pass.keep = nullptr;
    fill_pair<false, kFirstMaxima, false>(pass, best_pair, sa, sb);
    store_maxima(sa, sb, maxima);
    std::size_t l = 0;
    while (maxima[l] != best->score) ++l;  // the first row reaching the pair's maximum
    best->i = best_pair + l + 1;
    best->j = static_cast<std::size_t>(maxima[2 * L + l] - static_cast<int>(l % L));
  }
}

// The fill as sw_window's templates take it (sw_window.h lists the members).
struct Fill {
  using Word = uint32_t;
  static constexpr std::size_t kMaxTraceBytes = sw_detail::kDiagonalMaxTraceBytes;
  static constexpr bool kValues = !O::kZeroPlane;
  static constexpr std::size_t kRowPad = 64;
  static constexpr std::size_t kSmallRows = 64;
  static constexpr int kSmallColLog2 = 5;

  static constexpr std::size_t plane_words(std::size_t nr, std::size_t nc) {
    return (nr + L - 1) / L * (nc + L) * kStreams;
  }
  static std::size_t top_elements(std::size_t nc) { return kTopBefore + nc + 1 + 64; }
  static int16_t& top_at(int16_t* top, std::size_t x) { return top[kTopBefore + x]; }
  static std::size_t rb_elements(std::size_t nc) { return nc + 64; }

  template <bool kCodes, bool /*kKeep: keep is tested at run time*/>
  static void fill(const Region& g, const SWParams& p, uint32_t* planes, Best* best,
                   const Keep* keep) {
    fill_region<kCodes>(g, p, planes, best, keep);
  }

  VELMORA_INLINE static uint8_t code_at(const uint32_t* planes, std::size_t nc, std::size_t i,
                                        std::size_t j) {
    const std::size_t l = (i - 1) % L;
    const std::size_t steps = nc + L;
    const uint32_t* w = planes + (i - 1) / L * kStreams * steps + j + l;
    auto bit = [w, l, steps](Plane k) { return O::plane_bit(w, steps, k, l); };
    using namespace sw_detail;
    const uint8_t hc = O::kZeroPlane && bit(kZero) ? kStop
                       : bit(kDiagEq)                 ? kDiag
                       : bit(kEEq)                    ? kFromE
                                                      : kFromF;
    return static_cast<uint8_t>(hc | (bit(kEExt) ? kExtendE : 0) | (bit(kFExt) ? kExtendF : 0));
  }
};

// Any non-empty grid within sw_fits_16 and kDiagonalMaxColumns.
inline SWResult align(std::string_view a, std::string_view b, const SWParams& p,
                      bool return_cigar) {
  return sw_window::align<Fill>(a, b, p, return_cigar);
}

// Every grid through the windowed traceback, in small windows (tests).
inline SWResult align_small_windows(std::string_view a, std::string_view b, const SWParams& p,
                                    bool return_cigar) {
  return sw_window::align_small_windows<Fill>(a, b, p, return_cigar);
}

}  // namespace VSD_NS
