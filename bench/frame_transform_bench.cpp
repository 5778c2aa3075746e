// The transform pair of a tracking frame as the processor's fast path runs
// it (spectral_frame.cpp): the real forward transform of the windowed frame,
// then the real inverse of the half spectrum, bin M/2 cleared
// (fft_tracking_pair/quelo/<M>). Its peer is FFTW's r2c + c2r of the same
// size (fft_real_fwd_inv/fftw/<M>).
#include <cstdint>

#include "bench/transform_harness.h"
#include "fft/real_fft.h"

namespace quelo::bench {
namespace {

class QueloTrackingPair {
 public:
  explicit QueloTrackingPair(int64_t n)
      : n_(static_cast<int32_t>(n)), data_(MakeAlignedFloats(2 * n)), real_(n_) {}
  float* Data() { return data_.get(); }
  int64_t InputFloats() const { return n_; }
  void Forward() { real_.Forward(data_.get()); }
  void Inverse() {
    data_[n_] = 0.0f;
    real_.Inverse(data_.get());
  }

 private:
  int32_t n_;
  AlignedFloats data_;
  RealFft real_;
};

[[maybe_unused]] const bool kRegistered = [] {
  RegisterTransform<QueloTrackingPair>("fft_tracking_pair", "quelo", Measure::kForwardInverse, kRealSizes,
                                       [](int64_t n) { return QueloTrackingPair(n); });
  return true;
}();

}  // namespace
}  // namespace quelo::bench
