#include "fft/real_fft.h"

#include <algorithm>

#include "fft/cos_table.h"
#include "fft/fft_stages.h"

namespace quelo {
namespace {

using fft_detail::ComplexValue;
using fft_detail::Direction;

constexpr int64_t kMinLog2Size = 4;   // 16 samples: an 8-point complex core
constexpr int64_t kMaxLog2Size = 20;  // 1048576 samples: the core's 2^19 limit

bool KernelAccepts(int64_t log2Size) { return log2Size >= kMinLog2Size && log2Size <= kMaxLog2Size; }

inline ComplexValue Conj(ComplexValue a) { return {a.re, -a.im}; }

// Splits (or, going back, rejoins) the spectra of the even and odd samples
// for the output pair k and m = n/2 - k. With S = A[k] + conj A[m] and
// D = A[k] - conj A[m], t = S - w*D lands in k and conj(2S - t) in m.
// Forward: A = Z' (the core's half-scaled output), w = i*W^k, giving X.
// Inverse: A = X, w = conj(i*W^k), giving 2Z for the inverse core.
inline void SeparatePair(float* data, int64_t k, int64_t m, ComplexValue w) {
  const ComplexValue a = fft_detail::Load(data, k);
  const ComplexValue bConj = Conj(fft_detail::Load(data, m));
  ComplexValue sum = fft_detail::Add(a, bConj);
  ComplexValue difference = fft_detail::Sub(a, bConj);
  fft_detail::TwiddleButterfly(sum, difference, w);
  fft_detail::Store(data, k, difference);
  fft_detail::Store(data, m, Conj(sum));
}

// i*W^j for W^j = e^(-2*pi*i*j/n) = (c, -s) is (s, c); its conjugate going back.
template <Direction kDirection>
inline ComplexValue SeparationTwiddle(float cosine, float sine) {
  if constexpr (kDirection == Direction::kForward) {
    return {sine, cosine};
  } else {
    return {sine, -cosine};
  }
}

// Every pair (k, n/2 - k) for 0 < k < n/4, four outputs per table pair
// T[k], T[n/4 - k]: k and n/2 - k, then n/4 - k and n/4 + k with the roles of
// the two entries swapped. The outputs n/8 and 3n/8 share T[n/8].
template <Direction kDirection>
void SeparateQuarterPairs(float* data, int64_t size, const float* table) {
  const int64_t half = size / 2;
  const int64_t quarter = size / 4;
  const int64_t eighth = size / 8;
  for (int64_t k = 1; k < eighth; ++k) {
    const float tk = table[k];
    const float tMirror = table[quarter - k];
    SeparatePair(data, k, half - k, SeparationTwiddle<kDirection>(tk, tMirror));
    SeparatePair(data, quarter - k, quarter + k, SeparationTwiddle<kDirection>(tMirror, tk));
  }
  SeparatePair(data, eighth, half - eighth, SeparationTwiddle<kDirection>(table[eighth], table[eighth]));
}

// Centre value: both directions give 2*conj of it.
inline void DoubleConjugateCentre(float* data, int64_t size) {
  const int64_t quarter = size / 4;
  fft_detail::Store(data, quarter, fft_detail::Scale(Conj(fft_detail::Load(data, quarter)), 2.0f));
}

// Forward separation: Z' (n/2 complex values) into the packed spectrum.
void SeparateSpectra(float* data, int64_t size, const float* table) {
  const float re = data[0];
  const float im = data[1];
  data[0] = 2.0f * (re + im);  // X[0]
  data[1] = 2.0f * (re - im);  // X[n/2]
  SeparateQuarterPairs<Direction::kForward>(data, size, table);
  DoubleConjugateCentre(data, size);
}

// Inverse of the separation, scaled by 2: the packed spectrum into 2Z, whose
// inverse core with a half-scaled first layer gives n/2 times the samples.
void JoinSpectra(float* data, int64_t size, const float* table) {
  const float dc = data[0];
  const float nyquist = data[1];
  data[0] = dc + nyquist;
  data[1] = dc - nyquist;
  SeparateQuarterPairs<Direction::kInverse>(data, size, table);
  DoubleConjugateCentre(data, size);
}

// Unscaled inverse of the packed spectrum: the n values
// y[j] = X[0]/2 + (-1)^j X[n/2]/2 + sum_{k=1}^{n/2-1} Re(X[k] e^(2*pi*i*jk/n)).
void RealInverseKernel(float* data, int64_t log2Size, const float* table) {
  JoinSpectra(data, powersOfTwo[log2Size], table);
  fft_detail::TransformInPlace<Direction::kInverse, 1>(data, log2Size - 1, table, 0.5f);
}

}  // namespace

int64_t BuildRealCosTable(RealFft& plan, int64_t n, float* table) {
  return fft_detail::BuildQuarterWaveTable(plan.log2Size, n, table, kMinLog2Size, kMaxLog2Size);
}

void RealForwardKernel(float* data, int64_t log2Size, int64_t count, const float* table) {
  if (!KernelAccepts(log2Size)) return;
  const int64_t size = powersOfTwo[log2Size];
  for (int64_t i = 0; i < count; ++i) {
    float* samples = data + i * size;
    // The samples read as n/2 complex values x[2j] + i x[2j+1].
    fft_detail::TransformInPlace<Direction::kForward, 1>(samples, log2Size - 1, table, 0.5f);
    SeparateSpectra(samples, size, table);
  }
}

void RealFft::SetSize(int32_t n) {
  fft_detail::Replan(*this, n, [](RealFft& plan, int32_t samples, float* table) {
    BuildRealCosTable(plan, samples, table);
  });
}

bool RealFft::IsPlanned() const {
  return fft_detail::HoldsAcceptedSize(*this, kMinLog2Size, kMaxLog2Size);
}

void RealFft::Forward(float* data, int32_t n) {
  SetSize(n);
  if (!IsPlanned()) return;
  RealForwardKernel(data, log2Size, 1, cosTable.get());
  data[n] = data[1];
  data[n + 1] = 0.0f;
  data[1] = 0.0f;
}

void RealFft::Inverse(float* data, int32_t n) {
  if (!IsPlanned() || n != size) return;
  data[1] = data[n];
  std::fill(data + n, data + 2 * static_cast<int64_t>(n), 0.0f);
  RealInverseKernel(data, log2Size, cosTable.get());
  const float scale = static_cast<float>(2.0 * (1.0 / static_cast<double>(n)));
  for (int32_t i = 0; i < n; ++i) data[i] *= scale;
}

}  // namespace quelo
