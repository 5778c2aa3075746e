// Frame m's prediction, joint residual, innovation and summed subtraction:
// the lobe work of the tracking stage (dsp/tracking/tracking_suppression.h).
#include <algorithm>
#include <cmath>

#include "cpu/instruction_set.h"
#include "dsp/tracking/complex_math.h"
#include "dsp/tracking/detail/tracking_kernels.h"
#include "dsp/tracking/tracking_suppression.h"

namespace quelo {

namespace {

using tracking::Complex;
using tracking::Mul;
using tracking::Norm;
using tracking::RealTimesConj;
using tracking::TimesConj;

constexpr double kEstimateHalf = 2.0;  // estimation bins |nu - k| <= 2 (the main lobe)
constexpr double kSubtractHalf = 6.0;  // subtraction bins |nu - k| <= 6 (lobe down to about -56 dB)
constexpr double kCap = 8.0;           // energy cap of the subtraction
constexpr double kAlphaBelow = 0.5;    // fade scale where the lobe holds < 1/2 the prediction
constexpr int64_t kRing = 8;           // lobes kept until their residual can be taken
// A harmonic's prediction reaches down to its centre - 6; its estimation
// bins up to its centre + 2.
constexpr auto kReachBelow = static_cast<int64_t>(kSubtractHalf);
constexpr auto kReachAbove = static_cast<int64_t>(kEstimateHalf);

struct LobeBins {
  int first, last;  // lobe offsets j: bins centre + first ... centre + last
};

// The offsets j with |offset - j| <= half whose bins lie in 1 ... K-2. The
// computed |offset - j| falls and then rises with j, so they are one run:
// the same bins, taken in the same order, as a test of each of the 15.
// With |offset| <= 1/2 and a whole half below the lobe's span, the run's
// ends are -half or the offset after it, and half or the one before: only
// those two are tested, as a scan from the span's ends would.
LobeBins BinsWithin(double offset, int64_t centre, int64_t bins, double half) {
  static_assert(kEstimateHalf + 1 <= kLobeHalfSpan && kSubtractHalf + 1 <= kLobeHalfSpan);
  const auto edge = static_cast<int>(half);
  int first = std::fabs(offset - (-edge)) > half ? 1 - edge : -edge;
  int last = std::fabs(offset - edge) > half ? edge - 1 : edge;
  first = static_cast<int>(std::max<int64_t>(first, 1 - centre));
  last = static_cast<int>(std::min<int64_t>(last, bins - 2 - centre));
  return {first, last};
}

// s_n: the energy cap (nothing once the lobe holds less than 1/64 of the
// predicted energy) and, where it holds less than half, the fade scale
// from the frame's own projection alpha and its spread. Unscaled in the
// partly empty windows after a rewind.
// `capOnly`: the partly empty windows after a rewind of a guided stage,
// where the guide may hold a drone that starts only later: an empty lobe
// takes nothing, a partly filled one the whole prediction.
double SubtractionScale(const tracking::Harmonic& h, bool unscaled, bool capOnly) {
  if (unscaled && !capOnly) return 1.0;
  const Complex p = h.prediction;
  const double p2 = Norm(p), g2 = h.lobeEnergy, x2 = h.lobeSignal;
  double s = std::min(1.0, kCap * std::sqrt(x2 / std::max(p2 * g2, 1e-300)));
  if (unscaled) return s;
  if (x2 < kAlphaBelow * p2 * g2) {
    const double alpha = RealTimesConj(p + h.innovation, p) / std::max(p2, 1e-300);
    s = std::min(s, std::clamp(alpha + 3.0 * std::sqrt(h.alphaSpread) + 0.02, 0.0, 1.0));
  }
  return s;
}

// out[i] += p g[i] on a vector path, with the scalar loop's bits.
void AddProducts(InstructionSet path, Complex p, const Complex* g, Complex* out, int64_t count) {
#if QUELO_X86_PATHS
  if (path == InstructionSet::kAvx2) return tracking_detail::AddProductsAvx2(p, g, out, count);
  if (path == InstructionSet::kSse2) return tracking_detail::AddProductsSse2(p, g, out, count);
#else
  (void)path;
#endif
  for (int64_t i = 0; i < count; ++i) out[i] += Mul(p, g[i]);
}

}  // namespace

int64_t TrackingSuppression::LobeCentre(int64_t i, double f0) const {
  return static_cast<int64_t>(std::nearbyint(static_cast<double>(i + 1) * f0 / bw_));
}

void TrackingSuppression::LobeOf(int64_t i, double f0, HarmonicLobe& lobe) const {
  const double nu = static_cast<double>(i + 1) * f0 / bw_;
  const double rounded = std::nearbyint(nu);
  lobe.harmonic = i;
  lobe.centre = static_cast<int64_t>(rounded);
  lobe.offset = nu - rounded;
  lobeTable_.Lobe(lobe.offset, lobe.g, path_);
}

// Predictions and subtractions are held in the touched bins only; the
// search borrowed the subtractions' doubles it writes since the last frame.
void TrackingSuppression::ClearLastFrame() {
  for (int64_t i = 0; i < touchedCount_; ++i) {
    predicted_[touchedBins_[i]] = removed_[touchedBins_[i]] = {};
    touched_[touchedBins_[i]] = 0;
  }
  touchedCount_ = 0;
  touchedTop_ = -1;
  double* scratch = SearchScratch();
  const int64_t written = search_.WorkBins();
  std::fill(scratch, scratch + written, 0.0);
  std::fill(scratch + bins_, scratch + bins_ + written, 0.0);
}

// Each harmonic's lobe is computed once, for its prediction, and kept in a
// small ring until no later harmonic's prediction reaches its estimation
// bins: then its residual and subtraction are taken with the same lobe.
// Every bin's sums run over the harmonics in the same order as with one
// pass after the other. When harmonics crowd within a few bins (tiny
// frames against the fundamental) a lobe leaves the ring early and is
// computed again once it is complete.
void TrackingSuppression::Predict(const float* spectrum) {
  ClearLastFrame();
  for (int64_t k = 0; k < bins_; ++k) frameNow_[k] = {spectrum[2 * k], spectrum[2 * k + 1]};
  const double f0 = F0();
  const Complex advance = tracking::Turn(phi0_);
  Complex rotation = advance;
  phase_ += phi0_;
  if (framesSinceStart_ == settledFrom_) {
    anchorPhase_ = phase_;
    anchorFrame_ = framesSinceStart_;
  }
  HarmonicLobe ring[kRing];
  HarmonicLobe again;
  int64_t done = 0;  // harmonics whose residual and subtraction are taken
  auto finish = [&](int64_t q) {
    const HarmonicLobe* lobe = &ring[q % kRing];
    if (state_.active[q] && lobe->harmonic != q) {
      LobeOf(q, f0, again);
      lobe = &again;
    }
    ResidualAndSubtraction(q, *lobe);
  };
  for (int64_t i = 0; i < harmonics_; ++i) {
    const tracking::Harmonic h = state_.At(i);
    h.active = h.number * f0 < okLimit_ ? 1 : 0;
    h.rotation = rotation;
    rotation = Mul(rotation, advance);
    h.prediction = Mul(h.model, h.rotation);
    h.lobeEnergyLast = 0.0;
    if (!h.active) continue;
    HarmonicLobe& lobe = ring[i % kRing];
    LobeOf(i, f0, lobe);
    h.lobeEnergyLast = AddPrediction(h.prediction, lobe);
    // Centres rise with the harmonic number: harmonics whose estimation
    // bins lie below this one's reach are complete.
    while (done < i && LobeCentre(done, f0) + kReachAbove < lobe.centre - kReachBelow) finish(done++);
  }
  while (done < harmonics_) finish(done++);
}

// Adds p G_n(k) over the subtraction bins to the summed prediction, marking
// the bins touched; returns sum |G_n(k)|^2 there.
double TrackingSuppression::AddPrediction(Complex p, const HarmonicLobe& lobe) {
  // The count in a local: the stores to the bins would otherwise reload it.
  double energy = 0.0;
  int64_t count = touchedCount_;
  const LobeBins reach = BinsWithin(lobe.offset, lobe.centre, bins_, kSubtractHalf);
  if (path_ == InstructionSet::kScalar) {
    for (int j = reach.first; j <= reach.last; ++j) {
      const int64_t k = lobe.centre + j;
      if (!touched_[k]) {
        touched_[k] = 1;
        touchedBins_[count++] = static_cast<int32_t>(k);
      }
      predicted_[k] += Mul(p, lobe.g[j + kLobeHalfSpan]);
      energy += Norm(lobe.g[j + kLobeHalfSpan]);
    }
  } else {
    // The same bins marked in the same order as above, those past the
    // highest marked so far (all of them where lobes do not overlap)
    // without a test each.
    const int64_t first = lobe.centre + reach.first, last = lobe.centre + reach.last;
    for (int64_t k = first; k <= std::min(last, touchedTop_); ++k) {
      if (!touched_[k]) {
        touched_[k] = 1;
        touchedBins_[count++] = static_cast<int32_t>(k);
      }
    }
    for (int64_t k = std::max(first, touchedTop_ + 1); k <= last; ++k) {
      touched_[k] = 1;
      touchedBins_[count++] = static_cast<int32_t>(k);
    }
    touchedTop_ = std::max(touchedTop_, last);
    for (int j = reach.first; j <= reach.last; ++j) energy += Norm(lobe.g[j + kLobeHalfSpan]);
    AddProducts(path_, p, lobe.g + reach.first + kLobeHalfSpan, predicted_.data() + lobe.centre + reach.first,
                reach.last - reach.first + 1);
  }
  touchedCount_ = count;
  return energy;
}

// The innovation from the joint residual, the scales, and the subtraction of
// harmonic i, once every prediction reaching its estimation bins is summed.
void TrackingSuppression::ResidualAndSubtraction(int64_t i, const HarmonicLobe& lobe) {
  const tracking::Harmonic h = state_.At(i);
  Complex e{};
  double g2 = 0.0, x2 = 0.0;
  if (h.active) {
    const LobeBins estimation = BinsWithin(lobe.offset, lobe.centre, bins_, kEstimateHalf);
    for (int j = estimation.first; j <= estimation.last; ++j) {
      const int64_t k = lobe.centre + j;
      const Complex gk = lobe.g[j + kLobeHalfSpan];
      const Complex xk{frameNow_[k].real(), frameNow_[k].imag()};
      e += TimesConj(xk - predicted_[k], gk);
      g2 += Norm(gk);
      x2 += Norm(xk);
    }
  }
  g2 = std::max(g2, 1e-30);
  e /= g2;
  h.innovation = e;
  h.lobeSignal = x2;
  h.lobeEnergy = g2;
  // A shut gate subtracts nothing, whatever the scale.
  if (!h.active || h.gate == 0.0) return;
  const Complex u = (h.gate * SubtractionScale(h, graceFrames_ > 0, guided_)) * h.prediction;
  if (u == Complex{}) return;
  const LobeBins reach = BinsWithin(lobe.offset, lobe.centre, bins_, kSubtractHalf);
  if (path_ == InstructionSet::kScalar) {
    for (int j = reach.first; j <= reach.last; ++j) removed_[lobe.centre + j] += Mul(u, lobe.g[j + kLobeHalfSpan]);
  } else {
    AddProducts(path_, u, lobe.g + reach.first + kLobeHalfSpan, removed_.data() + lobe.centre + reach.first,
                reach.last - reach.first + 1);
  }
}

void TrackingSuppression::WriteBins(float* spectrum) const {
  for (int64_t t = 0; t < touchedCount_; ++t) {
    const int64_t k = touchedBins_[t];
    const Complex x{frameNow_[k].real(), frameNow_[k].imag()};
    const Complex y = 2.0 * (x - removed_[k]);
    spectrum[2 * k] = static_cast<float>(y.real());
    spectrum[2 * k + 1] = static_cast<float>(y.imag());
  }
}

}  // namespace quelo
