// Level of the harmonic drone in a stream, per harmonic below one
// sixteenth of the sample rate: averaged power spectra of long Hann windows
// (about a second, half overlapping), summed over each harmonic's main lobe.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/effect_settings.h"
#include "fft/real_fft.h"

namespace quelo::cli {

inline constexpr double kDroneFundamentalHz = kDroneFundamental;

struct DroneLevels {
  std::vector<double> harmonicDb;  // harmonic h + 1 at index h, re a full-scale sine
  double totalDb = 0.0;
};

class DroneMeter {
 public:
  // `expectedFrames` only bounds the window length for short streams.
  DroneMeter(double sampleRate, int channels, int64_t expectedFrames);

  void Add(const float* interleaved, int64_t frames);
  DroneLevels Levels();  // analyses what is still buffered first

  int HarmonicCount() const { return static_cast<int>(harmonicBins_.size()); }
  int WindowSize() const { return size_; }

 private:
  void AnalyseChannel(int channel);

  int channels_;
  int size_;
  int64_t fill_ = 0;  // samples buffered per channel
  int64_t windowsAnalysed_ = 0;
  std::vector<double> harmonicBins_;       // centre bin of each harmonic
  std::vector<std::vector<float>> buffered_;
  std::vector<float> window_, work_;
  std::vector<double> power_;  // summed |X[k]|^2
  quelo::RealFft fft_;
};

}  // namespace quelo::cli
