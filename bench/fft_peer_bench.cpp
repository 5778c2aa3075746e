// The libraries a user might pick instead of our transforms, measured by the
// same loop: FFTW3 in single precision (planned with FFTW_MEASURE, in place,
// interleaved) and KissFFT (out of place, its natural use; in place it
// copies through a temporary). Built only when both are installed; they
// never reach the product libraries.
#include <fftw3.h>
#include <kiss_fft.h>
#include <kiss_fftr.h>

#include <cstdint>
#include <cstdlib>

#include "bench/transform_harness.h"

namespace quelo::bench {
namespace {

// Both plans are bound to the address of data_, and fftwf_execute takes no buffer of its own, so
// the buffer must outlive the plans' use and keep its address, also across a move.
class FftwComplex {
 public:
  explicit FftwComplex(int64_t n) : n_(n), data_(MakeAlignedFloats(2 * n)) {
    auto* data = reinterpret_cast<fftwf_complex*>(data_.get());
    // Planning with FFTW_MEASURE runs trial transforms that overwrite the array, so input has to
    // be written after construction.
    forward_ = fftwf_plan_dft_1d(static_cast<int>(n), data, data, FFTW_FORWARD, FFTW_MEASURE);
    inverse_ = fftwf_plan_dft_1d(static_cast<int>(n), data, data, FFTW_BACKWARD, FFTW_MEASURE);
  }
  FftwComplex(FftwComplex&& other) noexcept
      : n_(other.n_), data_(std::move(other.data_)), forward_(other.forward_), inverse_(other.inverse_) {
    // Nulls the source's plans so that its destructor does not destroy those the new object now
    // owns.
    other.forward_ = other.inverse_ = nullptr;
  }
  ~FftwComplex() {
    if (forward_) fftwf_destroy_plan(forward_);
    if (inverse_) fftwf_destroy_plan(inverse_);
  }
  float* Data() { return data_.get(); }
  int64_t InputFloats() const { return 2 * n_; }
  void Forward() { fftwf_execute(forward_); }
  // FFTW does not normalise: a forward and inverse pair returns the input multiplied by n.
  void Inverse() { fftwf_execute(inverse_); }

 private:
  int64_t n_;
  AlignedFloats data_;
  fftwf_plan forward_;
  fftwf_plan inverse_;
};

class FftwReal {
 public:
  // An in-place real transform needs room for n/2 + 1 complex bins, two floats more than the
  // samples: n = 1024 gives 513 bins, or 1026 floats.
  explicit FftwReal(int64_t n) : n_(n), data_(MakeAlignedFloats(n + 2)) {
    float* samples = data_.get();
    auto* spectrum = reinterpret_cast<fftwf_complex*>(samples);
    forward_ = fftwf_plan_dft_r2c_1d(static_cast<int>(n), samples, spectrum, FFTW_MEASURE);
    inverse_ = fftwf_plan_dft_c2r_1d(static_cast<int>(n), spectrum, samples, FFTW_MEASURE);
  }
  FftwReal(FftwReal&& other) noexcept
      : n_(other.n_), data_(std::move(other.data_)), forward_(other.forward_), inverse_(other.inverse_) {
    // As in FftwComplex, only one object may be left holding the plans.
    other.forward_ = other.inverse_ = nullptr;
  }
  ~FftwReal() {
    if (forward_) fftwf_destroy_plan(forward_);
    if (inverse_) fftwf_destroy_plan(inverse_);
  }
  float* Data() { return data_.get(); }
  int64_t InputFloats() const { return n_; }
  void Forward() { fftwf_execute(forward_); }
  void Inverse() { fftwf_execute(inverse_); }

 private:
  int64_t n_;
  AlignedFloats data_;
  fftwf_plan forward_;
  fftwf_plan inverse_;
};

// Works on void pointers, so one deleter serves both the complex and the real configurations,
// which KissFFT allocates itself when given no memory.
struct KissDeleter {
  void operator()(void* cfg) const { kiss_fft_free(cfg); }
};

// Forward reads data_ and writes spectrum_, and Inverse goes the other way, so Forward alone
// leaves its input intact. The members that own memory release it themselves, so no hand-written
// move or destructor is needed, unlike the FFTW classes.
class KissComplex {
 public:
  // The second argument picks the direction, 0 forward and 1 inverse; the two nulls make the
  // library allocate the configuration.
  explicit KissComplex(int64_t n)
      : n_(n), data_(MakeAlignedFloats(2 * n)), spectrum_(MakeAlignedFloats(2 * n)),
        forward_(kiss_fft_alloc(static_cast<int>(n), 0, nullptr, nullptr)),
        inverse_(kiss_fft_alloc(static_cast<int>(n), 1, nullptr, nullptr)) {}
  float* Data() { return data_.get(); }
  int64_t InputFloats() const { return 2 * n_; }
  void Forward() { kiss_fft(Config(forward_), Complex(data_), Complex(spectrum_)); }
  void Inverse() { kiss_fft(Config(inverse_), Complex(spectrum_), Complex(data_)); }

 private:
  // The owner stores an untyped pointer, so the type the library expects is restored here, at each
  // use.
  static kiss_fft_cfg Config(const std::unique_ptr<void, KissDeleter>& cfg) {
    return static_cast<kiss_fft_cfg>(cfg.get());
  }
  static kiss_fft_cpx* Complex(const AlignedFloats& floats) { return reinterpret_cast<kiss_fft_cpx*>(floats.get()); }

  int64_t n_;
  AlignedFloats data_;
  AlignedFloats spectrum_;
  std::unique_ptr<void, KissDeleter> forward_;
  std::unique_ptr<void, KissDeleter> inverse_;
};

// The samples need just n floats, since the n/2 + 1 bins go to a separate buffer of n + 2 floats.
// KissFFT's real transform requires an even n.
class KissReal {
 public:
  explicit KissReal(int64_t n)
      : n_(n), data_(MakeAlignedFloats(n)), spectrum_(MakeAlignedFloats(n + 2)),
        forward_(kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr)),
        inverse_(kiss_fftr_alloc(static_cast<int>(n), 1, nullptr, nullptr)) {}
  float* Data() { return data_.get(); }
  int64_t InputFloats() const { return n_; }
  void Forward() { kiss_fftr(Config(forward_), data_.get(), Spectrum()); }
  // Like FFTW, KissFFT leaves the result unscaled, so the round trip grows the samples by a factor
  // of n.
  void Inverse() { kiss_fftri(Config(inverse_), Spectrum(), data_.get()); }

 private:
  static kiss_fftr_cfg Config(const std::unique_ptr<void, KissDeleter>& cfg) {
    return static_cast<kiss_fftr_cfg>(cfg.get());
  }
  kiss_fft_cpx* Spectrum() { return reinterpret_cast<kiss_fft_cpx*>(spectrum_.get()); }

  int64_t n_;
  AlignedFloats data_;
  AlignedFloats spectrum_;
  std::unique_ptr<void, KissDeleter> forward_;
  std::unique_ptr<void, KissDeleter> inverse_;
};

template <class Candidate>
std::function<Candidate(int64_t)> Make() {
  return [](int64_t n) { return Candidate(n); };
}

// Registers at static initialisation, under the same family names and size lists as fft_bench.cpp,
// so that each library's times can be set against quelo's at equal sizes.
[[maybe_unused]] const bool kRegistered = [] {
  RegisterTransform<FftwComplex>("fft_complex_fwd_inv", "fftw", Measure::kForwardInverse, kComplexSizes,
                                 Make<FftwComplex>());
  RegisterTransform<KissComplex>("fft_complex_fwd_inv", "kissfft", Measure::kForwardInverse, kComplexSizes,
                                 Make<KissComplex>());
  RegisterTransform<FftwComplex>("fft_complex_fwd", "fftw", Measure::kForward, kComplexSizes, Make<FftwComplex>());
  RegisterTransform<KissComplex>("fft_complex_fwd", "kissfft", Measure::kForward, kComplexSizes, Make<KissComplex>());
  RegisterTransform<FftwReal>("fft_real_fwd_inv", "fftw", Measure::kForwardInverse, kRealSizes, Make<FftwReal>());
  RegisterTransform<KissReal>("fft_real_fwd_inv", "kissfft", Measure::kForwardInverse, kRealSizes, Make<KissReal>());
  RegisterTransform<FftwReal>("fft_real_fwd", "fftw", Measure::kForward, kRealSizes, Make<FftwReal>());
  RegisterTransform<KissReal>("fft_real_fwd", "kissfft", Measure::kForward, kRealSizes, Make<KissReal>());
  return true;
}();

}  // namespace
}  // namespace quelo::bench
