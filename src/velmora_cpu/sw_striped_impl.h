// Striped (Farrar) local alignment kernel, compiled once per instruction set:
// sw_striped.h includes this file with VSW_TARGET (the target
// attribute) and VSW_NS (the namespace) defined, and an ops class per lane
// width. No include guard on purpose.
//
// Layout: lanes run along b. With w columns, L lanes and S = ceil(w / L)
// segments, column j (1-based) sits in segment (j - 1) % S of lane
// (j - 1) / S; columns beyond w are padding. Padding only ever feeds columns to
// its right, so it never reaches a real cell; it is masked where rows are
// scanned for their maximum.
//
// Per row i (rows follow a, so row-major order is kept):
//   F(i, j) = max(F(i-1, j) - ge, H(i-1, j) - go)          one vector op per segment
//   H(i, j) = max(0, E(i, j), F(i, j), H(i-1, j-1) + s)
//   E(i, j) = max(E(i, j-1) - ge, H(i, j-1) - go)          runs along the lanes
// The first pass carries E within each lane only; the lazy loop then carries
// max(E - ge, H - go) of the updated values across lanes and stops at the first
// segment where no lane's E grows. From there on every cell's inputs are those
// of the first pass, so all values equal the literal fill's, and the trace
// bits are taken from those final values.
// Saturating (16-bit) lanes take E in closed form instead (fill_row_closed),
// with no repeated sweeps.
//
// Memory: the score pass keeps H and F of every K-th row (checkpoints). The
// traceback recomputes one block of K rows at a time with its trace codes,
// only for the columns left of the current cell, bottom block first.
// With 32 lanes of 16 bits (AVX-512BW) the score pass also keeps H and E of
// every kWindowCols-th column of every row, and the traceback recomputes
// only windows of at most K rows and kWindowCols columns around the path,
// with the anti-diagonal kernel: each window's top row comes from a row
// checkpoint and its left column from a column checkpoint, both exact, so
// every value in the window is the literal fill's.

namespace VSW_NS {

template <class O>
class Striped {
 public:
  using T = typename O::T;
  using V = typename O::V;
  static constexpr std::size_t L = O::kLanes;

  // small_windows: every grid takes the windowed traceback (where the lanes
  // allow it) with windows of at most 16 columns, so that small inputs
  // cross many window borders (a test variant).
  VSW_TARGET Striped(std::string_view a, std::string_view b, const SWParams& p,
                     bool small_windows = false)
      : a_(a), b_(b), p_(p), small_windows_(small_windows) {}

  VSW_TARGET SWResult run(bool return_cigar) {
    SWResult out;
    const std::size_t n = a_.size();
    const std::size_t m = b_.size();
    segs_ = (m + L - 1) / L;
    stride_ = segs_ * L;
    // Small grids keep the codes of every row from this one pass: no
    // checkpoints and no recomputation.
    const bool one_pass =
        n * row_bytes() <= kOnePassBytes && !(kWindows && small_windows_);
    window_cols_ = small_windows_ ? 16 : kWindowCols;
    k_ = one_pass ? n : block_rows(n);
    // Checkpoint c holds H and F of row (c + 1) * K.
    const std::size_t checkpoints = (n - 1) / k_;
    const bool windowed = kWindows && !one_pass;
    // Codes of every row, of one block of rows, or none (windows).
    allocate(one_pass ? n : windowed ? 0 : k_, checkpoints);
    layout(m, 0, n);
    ck_stride_ = stride_;
    ck_segs_ = segs_;
    if (windowed) allocate_windows(n, m);
    T* work[2][2] = {{h_[0], f_[0]}, {h_[1], f_[1]}};
    T* hp = h_[0];
    T* fp = f_[0];
    std::fill(hp, hp + stride_, T(0));
    std::fill(fp, fp + stride_, T(0));
    T best = 0;
    std::size_t bi = 1, bj = 1;
    for (std::size_t i = 1; i <= n; ++i) {
      T* hc;
      T* fc;
      if (i % k_ == 0 && i / k_ <= checkpoints) {
        hc = ckpt_ + (i / k_ - 1) * 2 * stride_;
        fc = hc + stride_;
      } else {
        const int w = (hp == work[0][0]) ? 1 : 0;
        hc = work[w][0];
        fc = work[w][1];
      }
      const T* prof = profile_row(a_[i - 1]);
      const V vmax = fill_row(prof, hp, fp, hc, fc);
      if (one_pass) row_codes(prof, hp, fp, hc, codes_ + (i - 1) * row_bytes());
      if (windowed) keep_columns(hc, i);
      if (O::any_gt(vmax, O::set1(best))) {
        const T top = O::hmax(vmax);
        std::size_t j = 0;
        const T row_best = first_max(hc, top, &j);
        if (row_best > best) {
          best = row_best;
          bi = i;
          bj = j;
        }
      }
      hp = hc;
      fp = fc;
    }
    out.score = static_cast<int32_t>(best);
    out.resolved = true;
    if (best == 0) return out;
    block_lo_ = 1;
    block_hi_ = one_pass ? n : 0;
    auto code_at = [this](std::size_t i, std::size_t j) { return code(i, j); };
    sw_detail::sw_traceback(a_, b_, p_, return_cigar, bi, bj, code_at, out);
    return out;
  }

 private:
  // Up to this many bytes of codes (half a byte a cell) the whole grid's
  // are kept.
  static constexpr std::size_t kOnePassBytes = std::size_t{1} << 20;

  // Bytes of codes a row: 4 bits a cell of the padded width.
  std::size_t row_bytes() const { return (segs_ + 1) / 2 * L; }

  // A checkpoint costs 2 sizeof(T) bytes a column and a block row half a
  // byte: K about sqrt(4 n sizeof(T)) balances the two.
  static std::size_t block_rows(std::size_t n) {
    std::size_t k = 16;
    while (k * k < 4 * n * sizeof(T)) k *= 2;
    return k;
  }

  // One allocation for the whole call, at the full width (refilled blocks
  // are narrower and hold fewer symbols): H and F of two rows, E, the
  // striped b and its mask, the profile of a's distinct symbols, the
  // checkpoints and the codes of `code_rows` rows.
  VSW_TARGET void allocate(std::size_t code_rows, std::size_t checkpoints) {
    std::array<bool, 256> seen{};
    std::size_t count = 0;
    for (const char ch : a_) {
      bool& s = seen[static_cast<unsigned char>(ch)];
      count += s ? 0 : 1;
      s = true;
    }
    constexpr std::size_t kAlign = 64;
    auto round = [](std::size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; };
    const std::size_t row = round(stride_ * sizeof(T));
    const std::size_t profile = round(count * stride_ * sizeof(T));
    const std::size_t ckpt = round((checkpoints * 2 * stride_ + 1) * sizeof(T));
    const std::size_t codes = round(code_rows * row_bytes());
    arena_.reset(new unsigned char[7 * row + profile + ckpt + codes + kAlign]);
    const auto addr = reinterpret_cast<std::uintptr_t>(arena_.get());
    unsigned char* next = arena_.get() + ((kAlign - addr % kAlign) % kAlign);
    auto carve = [&next](auto*& buf, std::size_t bytes) {
      buf = reinterpret_cast<std::remove_reference_t<decltype(buf)>>(next);
      next += bytes;
    };
    for (auto* buf : {&h_[0], &h_[1], &f_[0], &f_[1], &e_, &valid_, &col_}) carve(*buf, row);
    carve(profile_, profile);
    carve(ckpt_, ckpt);
    carve(codes_, codes);
  }

  // Striped layout of width w, profile for the symbols of a[lo, hi).
  VSW_TARGET void layout(std::size_t w, std::size_t lo, std::size_t hi) {
    segs_ = (w + L - 1) / L;
    stride_ = segs_ * L;
    // b striped (-1 in padding), then one vector compare per segment and
    // symbol builds the profile.
    for (std::size_t s = 0; s < segs_; ++s) {
      std::size_t j = s;
      for (std::size_t l = 0; l < L; ++l, j += segs_) {
        const bool real = j < w;
        valid_[s * L + l] = real ? T(-1) : T(0);
        col_[s * L + l] = real ? static_cast<T>(static_cast<unsigned char>(b_[j])) : T(-1);
      }
    }
    if constexpr (O::kSaturating) {
      cross_lane_setup<1, 0>(static_cast<int64_t>(segs_) *
                             std::min(p_.gap_extend, p_.gap_open));
    }
    // A loop, not std::array::fill: an out-of-line std template could be
    // another unit's copy, compiled for other instruction sets.
    for (int& slot : sym_) slot = -1;
    std::array<unsigned char, 256> symbols;
    std::size_t count = 0;
    for (std::size_t i = lo; i < hi; ++i) {
      const unsigned char c = static_cast<unsigned char>(a_[i]);
      if (sym_[c] < 0) {
        sym_[c] = static_cast<int>(count);
        symbols[count++] = c;
      }
    }
    const V vmatch = O::set1(static_cast<T>(p_.match));
    const V vmismatch = O::set1(static_cast<T>(p_.mismatch));
    // Padding gets the sentinel: nothing diagonal grows there.
    const V vsentinel = O::set1(O::kSentinel);
    for (std::size_t k = 0; k < count; ++k) {
      const V vc = O::set1(static_cast<T>(symbols[k]));
      T* row = profile_ + k * stride_;
      for (std::size_t s = 0; s < segs_; ++s) {
        const V score = O::blend(vmismatch, vmatch, O::cmpeq(O::load(col_ + s * L), vc));
        O::store(row + s * L, O::blend(vsentinel, score, O::load(valid_ + s * L)));
      }
    }
  }

  const T* profile_row(char c) const {
    return profile_ + static_cast<std::size_t>(sym_[static_cast<unsigned char>(c)]) * stride_;
  }

  // Segment s of row i: stores F into fc and returns max(F, diagonal);
  // vdiag, H(i-1, j-1) of the segment, moves on to H(i-1, j), the next
  // segment's diagonal.
  VSW_TARGET VELMORA_INLINE V vertical(const T* prof, const T* hp, const T* fp,
                                                       T* fc, std::size_t s, V& vdiag, V vge,
                                                       V vgo) const {
    const V vhp = O::load(hp + s * L);
    const V vf = O::max(O::sub(O::load(fp + s * L), vge), O::sub(vhp, vgo));
    O::store(fc + s * L, vf);
    const V dg = O::add(vdiag, O::load(prof + s * L));
    vdiag = vhp;
    return O::max(dg, vf);
  }

  // Fills row i from row i - 1 (hp, fp) into hc, fc and e_. Returns the
  // lane-wise maximum of the row's H, padding lanes included.
  VSW_TARGET V fill_row(const T* prof, const T* hp, const T* fp, T* hc, T* fc) {
    if constexpr (O::kSaturating) return fill_row_closed(prof, hp, fp, hc, fc);
    const V vgo = O::set1(static_cast<T>(p_.gap_open));
    const V vge = O::set1(static_cast<T>(p_.gap_extend));
    const V zero = O::zero();
    const std::size_t S = segs_;
    T* e = e_;
    // E entering segment 0: lane 0 from the zero border, E(i, 1) =
    // max(-ge, -go); other lanes wait for the lazy loop (sentinel).
    V ve = O::or_(O::lane0_only(O::max(O::sub(zero, vge), O::sub(zero, vgo))),
                  O::set_rest(O::kSentinel));
    // H(i-1, j-1) for segment 0: the last segment shifted one lane up,
    // H(i-1, 0) = 0 entering lane 0.
    V vdiag = O::shift_up(O::load(hp + (S - 1) * L));
    V vmax = zero;
    for (std::size_t s = 0; s < S; ++s) {
      const V vh = O::max(vertical(prof, hp, fp, fc, s, vdiag, vge, vgo), O::max(ve, zero));
      O::store(e + s * L, ve);
      O::store(hc + s * L, vh);
      vmax = O::max(vmax, vh);
      ve = O::max(O::sub(ve, vge), O::sub(vh, vgo));
    }
    // Lazy loop: ve is each lane's carry out of its last segment; it enters
    // the next lane's segment 0 (lane 0 takes the sentinel: its left
    // neighbour is the border, already counted). The carries are first
    // chained across all lanes (cross_lane), so one sweep settles the row
    // instead of one per lane a long gap crosses.
    V carry = O::or_(O::shift_up(ve), O::set_lane0(O::kSentinel));
    if (!O::any_gt(carry, O::load(e))) return vmax;  // the loop's first test
    carry = cross_lane(carry);
    for (;;) {
      for (std::size_t s = 0; s < S; ++s) {
        const V old = O::load(e + s * L);
        if (!O::any_gt(carry, old)) return vmax;
        const V ve2 = O::max(old, carry);
        const V vh = O::max(O::load(hc + s * L), ve2);
        O::store(e + s * L, ve2);
        O::store(hc + s * L, vh);
        vmax = O::max(vmax, vh);
        carry = O::max(O::sub(ve2, vge), O::sub(vh, vgo));
      }
      carry = O::or_(O::shift_up(carry), O::set_lane0(O::kSentinel));
    }
  }

  // fill_row for saturating lanes, without the lazy loop's repeated sweeps
  // (on related sequences it ran on every row and often through all of it).
  // With ge' = min(ge, go) and Ht = max(0, F, diagonal),
  // E(j) = max(E(j-1) - ge', Ht(j-1) - go) (see cross_lane), so E(j) is the
  // best of Ht(k) - go - (j-1-k) ge' over 1 <= k < j and of the border's
  // -ge' - (j-1) ge'. The first pass takes these within each lane (segment 0
  // of lane 0 from the border, of the other lanes from the sentinel) and
  // stores H = max(Ht, E) of them; cross_lane gives C_l, the best candidate
  // entering lane l from the lanes left of it, and segment s of lane l gains
  // C_l - s ge'. Once that falls to or below a lane's E it stays there over
  // the following segments (E(s+1) >= E(s) - ge' in the lane), so the second
  // pass stops at the first segment where it raises no lane. ge' >= 0 here:
  // a candidate that saturates lies below every real E value and never wins.
  VSW_TARGET V fill_row_closed(const T* prof, const T* hp, const T* fp, T* hc, T* fc) {
    const V vgo = O::set1(static_cast<T>(p_.gap_open));
    const V vge = O::set1(static_cast<T>(p_.gap_extend));
    const V vge1 = O::set1(static_cast<T>(std::min(p_.gap_extend, p_.gap_open)));
    const V zero = O::zero();
    const std::size_t S = segs_;
    T* e = e_;
    V ve = O::or_(O::lane0_only(O::sub(zero, vge1)), O::set_rest(O::kSentinel));
    V vdiag = O::shift_up(O::load(hp + (S - 1) * L));
    V vmax = zero;
    for (std::size_t s = 0; s < S; ++s) {
      const V ht = O::max(vertical(prof, hp, fp, fc, s, vdiag, vge, vgo), zero);
      const V vh = O::max(ht, ve);
      O::store(e + s * L, ve);
      O::store(hc + s * L, vh);
      vmax = O::max(vmax, vh);
      ve = O::max(O::sub(ve, vge1), O::sub(ht, vgo));
    }
    V carry = cross_lane(O::or_(O::shift_up(ve), O::set_lane0(O::kSentinel)));
    for (std::size_t s = 0; s < S; ++s) {
      const V old = O::load(e + s * L);
      if (!O::any_gt(carry, old)) break;
      const V ve2 = O::max(old, carry);
      const V vh = O::max(O::load(hc + s * L), ve2);
      O::store(e + s * L, ve2);
      O::store(hc + s * L, vh);
      vmax = O::max(vmax, vh);
      carry = O::sub(carry, vge1);
    }
    return vmax;
  }

  // Given x_l, the E candidate entering segment 0 of lane l from lane l - 1
  // alone, returns C_l = max over k <= l of x_k - (l - k) S ge', the best
  // candidate from every column left of lane l. With ge' = min(ge, go),
  // E(j) = max(E(j-1) - ge', Ht(j-1) - go) where Ht is H without E (as
  // H >= E), so a candidate loses ge' a column whether it runs through E or
  // through H. Each C_l is an E value the literal fill forms, so starting the
  // lazy loop from it keeps every value exact. Computed in 64 bits; the
  // sentinel stands for "none", and what falls below it stays the sentinel.
  VSW_TARGET V cross_lane(V x) const {
    if constexpr (O::kSaturating) {
      return cross_lane_doubling<1, 0>(x);
    } else {
      const int64_t ge1 = std::min(p_.gap_extend, p_.gap_open);
      const int64_t step = static_cast<int64_t>(segs_) * ge1;
      alignas(64) T lanes[L];
      O::store(lanes, x);
      constexpr int64_t kNone = INT64_MIN / 4;
      int64_t run = kNone;
      for (std::size_t l = 0; l < L; ++l) {
        run = run == kNone ? kNone : run - step;
        if (lanes[l] != O::kSentinel) run = std::max<int64_t>(run, lanes[l]);
        lanes[l] = static_cast<T>(std::max<int64_t>(run, O::kSentinel));
      }
      return O::load(lanes);
    }
  }

  // Saturating lanes (16 bits, ge' >= 0): after the rounds with shifts 1, 2,
  // .., D/2 lane l holds the best of x_k - (l - k) step over l - D < k <= l.
  // Each round subtracts min(D step, 65534) in two saturating halves of at
  // most 32767 each, so a candidate that truly falls below -32766 lands at
  // or below -32767, under every real E value (>= -go >= -32766), and can
  // never win; the lanes shifted in are the sentinel. The rounds' constants
  // depend only on the width and are set by layout (cross_lane_setup).
  template <int D, int R>
  VSW_TARGET V cross_lane_doubling(V y) const {
    if constexpr (static_cast<std::size_t>(D) >= L) {
      return y;
    } else {
      const V moved = O::or_(O::template shift_up_by<D>(y), O::load(rounds_[R].fill));
      y = O::max(y, O::sub(O::sub(moved, O::load(rounds_[R].half1)), O::load(rounds_[R].half2)));
      return cross_lane_doubling<2 * D, R + 1>(y);
    }
  }

  template <int D, int R>
  VSW_TARGET void cross_lane_setup(int64_t step) {
    if constexpr (static_cast<std::size_t>(D) < L) {
      const int64_t drop = std::min<int64_t>(D * step, 65534);
      O::store(rounds_[R].half1, O::set1(static_cast<T>(std::min<int64_t>(drop, 32767))));
      O::store(rounds_[R].half2, O::set1(static_cast<T>(drop - std::min<int64_t>(drop, 32767))));
      const V all = O::set1(-1);
      O::store(rounds_[R].fill,
               O::andnot(O::template shift_up_by<D>(all), O::set1(O::kSentinel)));
      cross_lane_setup<2 * D, R + 1>(step);
    }
  }

  // The row's maximum over real columns and the first column holding it,
  // given `top`, the maximum over all lanes. Usually a real column holds
  // `top`; padding can exceed the real columns only with gap bonuses, and
  // then the masked maximum is taken first.
  VSW_TARGET T first_max(const T* hc, T top, std::size_t* j) const {
    const std::size_t S = segs_;
    uint32_t lanes = top_lanes(hc, top);
    if (lanes == 0) {
      V vmax = O::zero();
      for (std::size_t s = 0; s < S; ++s) {
        vmax = O::max(vmax, O::and_(O::load(hc + s * L), O::load(valid_ + s * L)));
      }
      top = O::hmax(vmax);
      if (top <= 0) return top;
      lanes = top_lanes(hc, top);
    }
    // Columns of lane l are l*S .. l*S + S - 1: the lowest lane holding the
    // maximum has the first column; within it, the lowest segment.
    const std::size_t l = O::first_lane(lanes);
    std::size_t s = 0;
    while (hc[s * L + l] != top) ++s;
    *j = l * S + s + 1;
    return top;
  }

  // Mask bits of the real lanes that hold `top` in some segment.
  VSW_TARGET uint32_t top_lanes(const T* hc, T top) const {
    const V vtop = O::set1(top);
    V hit = O::zero();
    for (std::size_t s = 0; s < segs_; ++s) {
      hit = O::or_(hit, O::and_(O::cmpeq(O::load(hc + s * L), vtop), O::load(valid_ + s * L)));
    }
    return O::lane_bits(hit);
  }

  // Trace codes of the row just filled, from its final values.
  VSW_TARGET void row_codes(const T* prof, const T* hp, const T* fp, const T* hc,
                            uint8_t* codes) const {
    const V vgo = O::set1(static_cast<T>(p_.gap_open));
    const V vge = O::set1(static_cast<T>(p_.gap_extend));
    const V zero = O::zero();
    const V one = O::set1(1), three = O::set1(3);
    const V bit_e = O::set1(sw_detail::kExtendE), bit_f = O::set1(sw_detail::kExtendF);
    const std::size_t S = segs_;
    const T* e = e_;
    // Left neighbours of segment 0 come from the last segment, shifted one
    // lane up; lane 0 sees the zero border E(i, 0) = H(i, 0) = 0.
    V hleft = O::shift_up(O::load(hc + (S - 1) * L));
    V eleft = O::shift_up(O::load(e + (S - 1) * L));
    V vdiag = O::shift_up(O::load(hp + (S - 1) * L));
    V low = zero;
    for (std::size_t s = 0; s < S; ++s) {
      const V vh = O::load(hc + s * L), ve = O::load(e + s * L);
      const V vhp = O::load(hp + s * L);
      const V dg = O::add(vdiag, O::load(prof + s * L));
      vdiag = vhp;
      const V e_ext_a = O::sub(eleft, vge), e_ext_b = O::sub(hleft, vgo);
      const V f_ext_a = O::sub(O::load(fp + s * L), vge), f_ext_b = O::sub(vhp, vgo);
      // H-code: 0 if H = 0, else 1 if H = diagonal, else 2 if H = E, else 3.
      V c;
      if constexpr (O::kMaskRegs) {
        c = O::mask_set(three, O::eq_k(vh, ve), O::set1(2));
        c = O::mask_set(c, O::eq_k(vh, dg), one);
        c = O::mask_set(c, O::eq_k(vh, zero), zero);
        c = O::mask_add(c, O::gt_k(e_ext_a, e_ext_b), bit_e);
        c = O::mask_add(c, O::gt_k(f_ext_a, f_ext_b), bit_f);
      } else {
        const V e_ext = O::cmpgt(e_ext_a, e_ext_b);
        const V f_ext = O::cmpgt(f_ext_a, f_ext_b);
        const V from_e_or_f = O::add(three, O::cmpeq(vh, ve));  // mask is -1
        const V hcode =
            O::andnot(O::cmpeq(vh, zero), O::blend(from_e_or_f, one, O::cmpeq(vh, dg)));
        c = O::or_(hcode, O::or_(O::and_(e_ext, bit_e), O::and_(f_ext, bit_f)));
      }
      // Two segments a byte: even s in the low nibble, odd s (times 16) high.
      if (s % 2 == 0) {
        low = c;
        if (s + 1 == S) O::store_codes(codes + s / 2 * L, c);
      } else {
        const V c2 = O::add(c, c), c4 = O::add(c2, c2), c8 = O::add(c4, c4);
        O::store_codes(codes + s / 2 * L, O::or_(low, O::add(c8, c8)));
      }
      hleft = vh;
      eleft = ve;
    }
  }

#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
  static constexpr bool kWindows = L == 32 && sizeof(T) == 2;
#else
  static constexpr bool kWindows = false;
#endif
  // Columns of a traceback window at most (and the column checkpoints'
  // step), unless small_windows.
  static constexpr std::size_t kWindowCols = 256;

  // Column checkpoints (H and E of columns kWindowCols, 2 kWindowCols, ..
  // below m, rows 0 .. n) and the traceback's windows, of at most K rows and
  // kWindowCols columns, filled by the anti-diagonal kernel.
  VSW_TARGET void allocate_windows(std::size_t n, std::size_t m) {
    const std::size_t columns = (m - 1) / window_cols_;
    col_rows_ = n + 1;
    col_at_.resize(columns);
    for (std::size_t k = 0; k < columns; ++k) {
      const std::size_t c = (k + 1) * window_cols_ - 1;  // 0-based column index
      col_at_[k] = (c % segs_) * L + c / segs_;
    }
    col_h_.reset(new T[2 * columns * col_rows_ + 1]);
#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
    windows_.reset(new sw_window::Windows<WindowFill>(a_, b_, p_, k_, window_cols_));
#endif
  }

  // Row i's values at the checkpoint columns.
  VSW_TARGET void keep_columns(const T* hc, std::size_t i) {
    const std::size_t columns = col_at_.size();
    T* h = col_h_.get();
    T* e = h + columns * col_rows_;
    for (std::size_t k = 0; k < columns; ++k) {
      h[k * col_rows_ + i] = hc[col_at_[k]];
      e[k * col_rows_ + i] = e_[col_at_[k]];
    }
  }

  // The checkpoints as the windows' borders (sw_window::Windows): the row
  // checkpoints striped at the full width, the column checkpoints by row.
  struct Borders {
    const Striped& s;

    template <class Put>
    void row(std::size_t r0, std::size_t c0, std::size_t nc, Put&& put) const {
      const T* ch = s.ckpt_ + (r0 / s.k_ - 1) * 2 * s.ck_stride_;
      const T* cf = ch + s.ck_stride_;
      // Column 0, the grid's zero border, is not in the checkpoints.
      for (std::size_t x = (c0 == 0 ? 1 : 0); x <= nc; ++x) {
        const std::size_t c = c0 + x - 1;  // 0-based column index
        const std::size_t at = (c % s.ck_segs_) * L + c / s.ck_segs_;
        put(x, static_cast<int16_t>(ch[at]), static_cast<int16_t>(cf[at]));
      }
    }

    template <class Put>
    void column(std::size_t r0, std::size_t c0, std::size_t nr, Put&& put) const {
      const std::size_t columns = s.col_at_.size();
      const T* h = s.col_h_.get() + (c0 / s.window_cols_ - 1) * s.col_rows_ + r0;
      const T* e = h + columns * s.col_rows_;
      for (std::size_t x = 1; x <= nr; ++x) {
        put(x, static_cast<int16_t>(h[x]), static_cast<int16_t>(e[x]));
      }
    }
  };

  // Code of cell (i, j); refills the block of rows holding i when needed.
  VSW_TARGET uint8_t code(std::size_t i, std::size_t j) {
#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
    if constexpr (kWindows) {
      if (windows_) return windows_->code(i, j, Borders{*this});
    }
#endif
    if (i < block_lo_ || i > block_hi_) {
      fill_block(i, j);
      last_j_ = 0;
    }
    // The walk moves j down by at most one a step: follow the striped
    // position without dividing.
    if (j + 1 == last_j_) {
      if (last_s_ == 0) {
        last_s_ = segs_ - 1;
        --last_l_;
      } else {
        --last_s_;
      }
    } else if (j != last_j_) {
      last_s_ = (j - 1) % segs_;
      last_l_ = (j - 1) / segs_;
    }
    last_j_ = j;
    const std::size_t s = last_s_, l = last_l_;
    const uint8_t byte = codes_[(i - block_lo_) * row_bytes() + s / 2 * L + l];
    return static_cast<uint8_t>(s % 2 == 0 ? byte & 15 : byte >> 4);
  }

  // Recomputes rows r0 + 1 .. i over columns 1 .. j from checkpoint r0.
  VSW_TARGET void fill_block(std::size_t i, std::size_t j) {
    const std::size_t r0 = ((i - 1) / k_) * k_;
    layout(j, r0, i);
    T* hp = h_[0];
    T* fp = f_[0];
    if (r0 == 0) {
      std::fill(hp, hp + stride_, T(0));
      std::fill(fp, fp + stride_, T(0));
    } else {
      // Re-stripe the checkpoint row from the full width to width j.
      const T* ch = ckpt_ + (r0 / k_ - 1) * 2 * ck_stride_;
      const T* cf = ch + ck_stride_;
      std::fill(hp, hp + stride_, T(0));
      std::fill(fp, fp + stride_, T(0));
      for (std::size_t c = 0; c < j; ++c) {
        const std::size_t from = (c % ck_segs_) * L + c / ck_segs_;
        const std::size_t to = (c % segs_) * L + c / segs_;
        hp[to] = ch[from];
        fp[to] = cf[from];
      }
    }
    T* hc = h_[1];
    T* fc = f_[1];
    for (std::size_t r = r0 + 1; r <= i; ++r) {
      const T* prof = profile_row(a_[r - 1]);
      fill_row(prof, hp, fp, hc, fc);
      row_codes(prof, hp, fp, hc, codes_ + (r - r0 - 1) * row_bytes());
      std::swap(hp, hc);
      std::swap(fp, fc);
    }
    block_lo_ = r0 + 1;
    block_hi_ = i;
  }

  std::string_view a_;
  std::string_view b_;
  const SWParams p_;
  std::size_t k_ = 0;
  std::size_t segs_ = 0, stride_ = 0;
  std::size_t ck_segs_ = 0, ck_stride_ = 0;
  std::size_t block_lo_ = 1, block_hi_ = 0;
  std::size_t last_j_ = 0, last_s_ = 0, last_l_ = 0;  // striped position of column last_j_
  std::array<int, 256> sym_{};
  // Constants of cross_lane_doubling's rounds (shifts 1, 2, 4, ..).
  struct Round {
    alignas(64) T half1[L];
    alignas(64) T half2[L];
    alignas(64) T fill[L];
  };
  static constexpr std::size_t kRounds = L >= 32 ? 5 : L >= 16 ? 4 : L >= 8 ? 3 : 2;
  Round rounds_[kRounds];
  // Aligned views into the one scratch allocation, left uninitialised
  // (every element used is written first), so no page is touched before it
  // is needed.
  T* h_[2] = {}, * f_[2] = {}, * e_ = nullptr, * valid_ = nullptr, * col_ = nullptr;
  T* profile_ = nullptr, * ckpt_ = nullptr;
  uint8_t* codes_ = nullptr;
  std::unique_ptr<unsigned char[]> arena_;
  // Windowed traceback (kWindows).
  const bool small_windows_;
  std::size_t window_cols_ = kWindowCols;
  std::size_t col_rows_ = 0;
  Vector<std::size_t> col_at_;  // striped index of each checkpoint column
  std::unique_ptr<T[]> col_h_;  // H then E of the checkpoint columns
#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
  using WindowFill = sw_simd::diagonal::avx512::Fill;
  std::unique_ptr<sw_window::Windows<WindowFill>> windows_;  // set when windowed
#endif
};

template <class O>
VSW_TARGET SWResult align(std::string_view a, std::string_view b, const SWParams& p,
                          bool return_cigar) {
  Striped<O> kernel(a, b, p);
  return kernel.run(return_cigar);
}

// Every grid through the windowed traceback, in small windows (tests).
template <class O>
VSW_TARGET SWResult align_small_windows(std::string_view a, std::string_view b,
                                        const SWParams& p, bool return_cigar) {
  Striped<O> kernel(a, b, p, true);
  return kernel.run(return_cigar);
}

}  // namespace VSW_NS
