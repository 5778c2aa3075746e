// The Hann lobe's span and the terms its vector paths read
// (HannLobeTable, dsp/tracking/hann_lobe.h, holds and fills them): here,
// below the table, since both the table and the lanes in this folder need
// them and a folder never includes its parent's headers.
#pragma once

namespace quelo {

inline constexpr int kLobeHalfSpan = 7;                  // offsets -7 ... 7
inline constexpr int kLobeSpan = 2 * kLobeHalfSpan + 1;  // 15 bins

// What the lobe's vector paths read: the Dirichlet kernel's per-offset
// terms at j' = -8 ... 8 (index j' + 8), zero beyond, so that four lanes
// may load past the last; and one lobe's common terms.
struct HannLobeTerms {
  static constexpr int kDirichletHalfSpan = kLobeHalfSpan + 1;
  static constexpr int kCount = 2 * kDirichletHalfSpan + 1;  // 17
  static constexpr int kPadded = 20;
  double n = 8.0;
  double turnRe[kPadded] = {}, turnIm[kPadded] = {};  // exp(i pi j' / N)
  double cosine[kPadded] = {}, sine[kPadded] = {};    // cos, sin(pi j' / N)
};
struct HannLobeAngles {
  double s0, c0;              // sin, cos(pi d0 / N)
  double commonRe, commonIm;  // exp(i pi d0 (N-1)/N)
  double numerator;           // sin(pi d0)
};

}  // namespace quelo
