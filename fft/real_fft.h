// Power-of-two real FFT of the same family as ComplexFft.
//
// Contract
// - Sizes: n = 2^L with 4 <= L <= 20 (16 ... 1048576 real samples).
// - Forward: data holds n + 2 floats; in: x[0 ... n-1]; out: the spectrum
//   X[0 ... n/2] as n/2 + 1 complex values (floats 1 and n+1 are zero).
//   Unscaled, negative exponent.
// - Inverse: data holds 2n floats; in: the spectrum layout (floats 1 and n+1
//   ignored); out: x[0 ... n-1] scaled so Forward then Inverse is identity,
//   floats n ... 2n-1 zero. Does not re-plan; an n other than the planned
//   size leaves the data unchanged.
// - Ownership, real-time safety, rejected and empty plans: as ComplexFft.
//   The n-point table serves both the n/2-point complex core (even indices)
//   and the separation of the even and odd samples' spectra.
// - Paths: as ComplexFft.
#pragma once

#include <cstdint>
#include <memory>

#include "fft/fft_path.h"
#include "fft/fft_sizes.h"

namespace quelo {

struct RealFft {
  int64_t log2Size = 0;
  int32_t size = 0;                  // real samples
  std::unique_ptr<float[]> cosTable; // n entries; 0 ... n/4 hold cos(2*pi*k/n)

  // Re-plans when n differs from size, as ComplexFft::SetSize.
  void SetSize(int32_t n);
  // Re-plans for n, then replaces x[0 ... n-1] by the spectrum layout.
  void Forward(float* data, int32_t n);
  // The spectrum layout back to samples with the current plan.
  void Inverse(float* data, int32_t n);
  // True when the plan holds an accepted size with its table filled.
  bool IsPlanned() const;
};

}  // namespace quelo
