// Our transforms in the FFT comparisons (see fft_peer_bench.cpp for the
// libraries beside them): the complex pair Forward + Inverse as the
// processor runs it every frame, Forward alone, and the real transform.
// "quelo" is the public operation on the fastest path; "quelo_<path>" runs
// the same steps on each instruction-set path this machine has.
#include <algorithm>
#include <cstdint>

#include "bench/transform_harness.h"
#include "cpu/instruction_set.h"
#include "fft/complex_fft.h"
#include "fft/detail/complex_kernels.h"
#include "fft/detail/real_kernels.h"
#include "fft/real_fft.h"

namespace quelo::bench {
namespace {

// The public complex transform, working in place on its own buffer of n complex values stored as
// 2n floats. n_ is declared before fft_ because fft_ is built from it.
class QueloComplex {
 public:
  explicit QueloComplex(int64_t n) : n_(static_cast<int32_t>(n)), data_(MakeAlignedFloats(2 * n)), fft_(n_) {}
  float* Data() { return data_.get(); }
  int64_t InputFloats() const { return 2 * int64_t{n_}; }
  void Forward() { fft_.Forward(data_.get()); }
  void Inverse() { fft_.Inverse(data_.get()); }
  const ComplexFft& Fft() const { return fft_; }

 private:
  int32_t n_;
  AlignedFloats data_;
  ComplexFft fft_;
};

class QueloReal {
 public:
  // Takes 2n floats although the input is only n: the half spectrum reaches past the input, up to
  // index n + 1.
  explicit QueloReal(int64_t n) : n_(static_cast<int32_t>(n)), data_(MakeAlignedFloats(2 * n)), fft_(n_) {}
  float* Data() { return data_.get(); }
  int64_t InputFloats() const { return n_; }
  void Forward() { fft_.Forward(data_.get()); }
  void Inverse() { fft_.Inverse(data_.get()); }
  const RealFft& Fft() const { return fft_; }

 private:
  int32_t n_;
  AlignedFloats data_;
  RealFft fft_;
};

// The steps of ComplexFft::Forward and Inverse on a chosen path.
class QueloComplexOnPath {
 public:
  // The plan lends its buffer, size and cosine table; its own transforms are not called, so each
  // path works from the same kind of table as the public operation.
  QueloComplexOnPath(int64_t n, InstructionSet path) : plan_(n), path_(path) {}
  float* Data() { return plan_.Data(); }
  int64_t InputFloats() const { return plan_.InputFloats(); }
  void Forward() { fft_detail::ComplexForwardKernelOnPath(path_, Data(), plan_.Fft().Log2Size(), 1, plan_.Fft().CosTable()); }
  void Inverse() { fft_detail::ComplexOneSidedInverseKernelOnPath(path_, Data(), plan_.Fft().Log2Size(), plan_.Fft().CosTable()); }

 private:
  QueloComplex plan_;
  InstructionSet path_;
};

// The steps of RealFft::Forward and Inverse on a chosen path.
class QueloRealOnPath {
 public:
  QueloRealOnPath(int64_t n, InstructionSet path) : plan_(n), path_(path) {}
  float* Data() { return plan_.Data(); }
  int64_t InputFloats() const { return plan_.InputFloats(); }
  void Forward() {
    const int64_t n = plan_.Fft().Size();
    float* data = Data();
    fft_detail::RealForwardKernelOnPath(path_, data, plan_.Fft().Log2Size(), 1, plan_.Fft().CosTable());
    // The kernel leaves the real value of bin n/2 in slot 1, beside bin 0. It moves to its own
    // place before slot 1 is cleared: with n = 8, data[1] goes to data[8], and data[9] and data[1]
    // become 0.
    data[n] = data[1];
    data[n + 1] = 0.0f;
    data[1] = 0.0f;
  }
  void Inverse() {
    const int64_t n = plan_.Fft().Size();
    float* data = Data();
    // Packs bin n/2 back into slot 1, undoing the move in Forward. This must precede the fill,
    // which wipes data[n] along with the rest of the upper half.
    data[1] = data[n];
    std::fill(data + n, data + 2 * n, 0.0f);
    fft_detail::RealInverseKernelOnPath(path_, data, plan_.Fft().Log2Size(), plan_.Fft().CosTable());
    // The factor is 2/n, so 0.001953125 for n = 1024. It is worked out in double and rounded to
    // float once; only the first n floats, the real signal, are scaled.
    const float scale = static_cast<float>(2.0 * (1.0 / static_cast<double>(n)));
    for (int64_t i = 0; i < n; ++i) data[i] *= scale;
  }

 private:
  QueloReal plan_;
  InstructionSet path_;
};

// Factory for candidates that need nothing but a size; those bound to a path use their own lambdas
// below.
template <class Candidate>
std::function<Candidate(int64_t)> Make() {
  return [](int64_t n) { return Candidate(n); };
}

// Registration is a side effect of initialising this constant, whose value is never read.
[[maybe_unused]] const bool kRegistered = [] {
  RegisterTransform<QueloComplex>("fft_complex_fwd_inv", "quelo", Measure::kForwardInverse, kComplexSizes,
                                  Make<QueloComplex>());
  RegisterTransform<QueloComplex>("fft_complex_fwd", "quelo", Measure::kForward, kComplexSizes, Make<QueloComplex>());
  RegisterTransform<QueloReal>("fft_real_fwd_inv", "quelo", Measure::kForwardInverse, kRealSizes, Make<QueloReal>());
  RegisterTransform<QueloReal>("fft_real_fwd", "quelo", Measure::kForward, kRealSizes, Make<QueloReal>());
  // The path variants join the same groups as the public operation, for the round trip only. Each
  // lambda copies path, since the loop variable is gone when a candidate is built later.
  for (const InstructionSet path : AvailableInstructionSets()) {
    const std::string name = std::string("quelo_") + InstructionSetName(path);
    RegisterTransform<QueloComplexOnPath>("fft_complex_fwd_inv", name, Measure::kForwardInverse, kComplexSizes,
                                          [path](int64_t n) { return QueloComplexOnPath(n, path); });
    RegisterTransform<QueloRealOnPath>("fft_real_fwd_inv", name, Measure::kForwardInverse, kRealSizes,
                                       [path](int64_t n) { return QueloRealOnPath(n, path); });
  }
  return true;
}();

}  // namespace
}  // namespace quelo::bench
