// The fast path's per-bin steps, written once over a lane type L
// (lanes_*.h); frame_kernels_*.cpp instantiate them per instruction set.
// Each step handles L::kBins bins; the loops take two steps at a time and
// leave the last bins to ScalarLanes of the same unit, with the same bits.
#pragma once

#include <cstdint>

#include "dsp/detail/lanes_scalar.h"
#include "dsp/detail/vector_math.h"
#include "dsp/detail/frame_kernels.h"

namespace quelo::dsp_detail {

// 1/21: the new magnitude weighs 1/21 in the running average, the old 20/21.
inline constexpr double kAverageWeight = 0.047619047619047616;

template <class L, bool kFrequencies>
QUELO_LANE_INLINE void AnalyseStep(const FrameBins& b, int64_t k) {
  using D = typename L::D;
  using F = typename L::F;
  D re, im;
  L::LoadComplex(b.spectrum + 2 * k, re, im);
  const D amp = L::Mul(L::Splat(2.0), L::Sqrt(L::Add(L::Mul(re, re), L::Mul(im, im))));
  const D phi = Atan2<L>(im, re);
  if constexpr (kFrequencies) {
    const D bin = L::Ramp(static_cast<double>(k));
    const D d = L::Sub(L::Sub(phi, L::ToDouble(L::LoadF(b.binPhase + k))), L::Mul(bin, L::Splat(b.phaseAdvance)));
    // Round the deviation to the even multiple of pi farther from zero.
    D q = L::Truncate(L::Mul(d, L::Splat(0.3183098861837907)));
    const D away = L::Select(L::Less(q, L::Splat(0.0)), L::Splat(-1.0), L::Splat(1.0));
    q = L::Add(q, L::Select(L::BitSet(q, 0), away, L::Splat(0.0)));
    const D deviation = L::Add(d, L::Mul(q, L::Splat(-3.141592653589793)));
    const D hz = L::Mul(L::Add(L::Mul(L::Mul(deviation, L::Splat(b.overlap)), L::Splat(0.15915494309189535)), bin),
                        L::Splat(b.binSpacing));
    L::StoreF(b.trueFrequency + k, L::ToFloat(hz));
  }
  L::StoreF(b.binPhase + k, L::ToFloat(phi));

  const F mag = L::ToFloat(amp);
  const F average = L::ToFloat(L::Mul(
      L::Add(L::ToDouble(mag), L::Mul(L::ToDouble(L::LoadF(b.averageMagnitude + k)), L::Splat(20.0))),
      L::Splat(kAverageWeight)));
  L::StoreF(b.averageMagnitude + k, average);
  const F transient = L::ZeroIfNegative(L::AddF(L::MulF(average, L::SplatF(-2.0f)), mag));
  L::StoreF(b.transientMagnitude + k, transient);
  L::StoreF(b.magnitude + k, L::ZeroIfNegative(L::SubF(mag, transient)));
}

template <class L>
QUELO_LANE_INLINE void ResynthesiseStep(const FrameBins& b, int64_t k) {
  using D = typename L::D;
  const auto a = L::AddF(L::LoadF(b.magnitude + k), L::LoadF(b.transientMagnitude + k));
  D sine, cosine;
  SinCos<L>(L::ToDouble(L::LoadF(b.binPhase + k)), sine, cosine);
  L::StoreComplex(b.spectrum + 2 * k, L::MulF(a, L::ToFloat(cosine)), L::MulF(a, L::ToFloat(sine)));
}

// Runs step(k) over [begin, end): two steps of L at a time, then single
// steps, then the bins left on the scalar lanes.
template <class L, class Scalar, class VectorStep, class ScalarStep>
void ForBins(int64_t begin, int64_t end, VectorStep vectorStep, ScalarStep scalarStep) {
  int64_t k = begin;
  for (; k + 2 * L::kBins <= end; k += 2 * L::kBins) {
    vectorStep(k);
    vectorStep(k + L::kBins);
  }
  for (; k + L::kBins <= end; k += L::kBins) vectorStep(k);
  for (; k < end; ++k) scalarStep(k);
}

template <class L, class Tag>
void AnalyseBins(const FrameBins& b) {
  using S = ScalarLanes<Tag>;
  const int64_t split = b.frequencies < b.count ? b.frequencies : b.count;
  ForBins<L, S>(0, split, [&](int64_t k) { AnalyseStep<L, true>(b, k); },
                [&](int64_t k) { AnalyseStep<S, true>(b, k); });
  ForBins<L, S>(split, b.count, [&](int64_t k) { AnalyseStep<L, false>(b, k); },
                [&](int64_t k) { AnalyseStep<S, false>(b, k); });
}

template <class L, class Tag>
void ResynthesiseBins(const FrameBins& b) {
  using S = ScalarLanes<Tag>;
  ForBins<L, S>(0, b.count, [&](int64_t k) { ResynthesiseStep<L>(b, k); },
                [&](int64_t k) { ResynthesiseStep<S>(b, k); });
}

template <class L>
QUELO_LANE_INLINE typename L::F OverlapAddedSample(const OverlapAddition& f, int64_t i) {
  const auto windowed = L::Mul(L::ToDouble(L::LoadF(f.window + i)), L::ToDouble(L::LoadF(f.samples + i)));
  return L::ToFloat(L::Add(L::ToDouble(L::LoadF(f.accumulator + i)),
                           L::Mul(L::Mul(windowed, L::Splat(f.windowGain)), L::Splat(f.outputGain))));
}

// One pass: the first hop samples go out, the others land a hop lower,
// each read before anything is written over it.
template <class L, class Tag>
void OverlapAddFrame(const OverlapAddition& f) {
  using S = ScalarLanes<Tag>;
  auto out = [&](auto lanes, int64_t i) {
    using Lanes = decltype(lanes);
    Lanes::StoreF(f.output + i, OverlapAddedSample<Lanes>(f, i));
  };
  auto lower = [&](auto lanes, int64_t i) {
    using Lanes = decltype(lanes);
    Lanes::StoreF(f.accumulator + (i - f.hop), OverlapAddedSample<Lanes>(f, i));
  };
  ForBins<L, S>(0, f.hop, [&](int64_t i) { out(L{}, i); }, [&](int64_t i) { out(S{}, i); });
  ForBins<L, S>(f.hop, f.n, [&](int64_t i) { lower(L{}, i); }, [&](int64_t i) { lower(S{}, i); });
  for (int64_t i = f.n - f.hop; i < f.n; ++i) f.accumulator[i] = 0.0f;
}

template <class L, class Tag>
void Atan2Values(const double* y, const double* x, double* out, int64_t n) {
  using S = ScalarLanes<Tag>;
  auto step = [&](auto lanes, int64_t k) {
    using Lanes = decltype(lanes);
    Lanes::StoreD(out + k, Atan2<Lanes>(Lanes::LoadD(y + k), Lanes::LoadD(x + k)));
  };
  ForBins<L, S>(0, n, [&](int64_t k) { step(L{}, k); }, [&](int64_t k) { step(S{}, k); });
}

template <class L, class Tag>
void SinCosValues(const float* x, float* sine, float* cosine, int64_t n) {
  using S = ScalarLanes<Tag>;
  auto step = [&](auto lanes, int64_t k) {
    using Lanes = decltype(lanes);
    typename Lanes::D s, c;
    SinCos<Lanes>(Lanes::ToDouble(Lanes::LoadF(x + k)), s, c);
    Lanes::StoreF(sine + k, Lanes::ToFloat(s));
    Lanes::StoreF(cosine + k, Lanes::ToFloat(c));
  };
  ForBins<L, S>(0, n, [&](int64_t k) { step(L{}, k); }, [&](int64_t k) { step(S{}, k); });
}

}  // namespace quelo::dsp_detail
