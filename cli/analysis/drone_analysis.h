// What a cleaning did to the drone, measured from the input and the aligned
// output of one file: the long-term power spectra of input, output and
// residue (input minus output), every harmonic's level before and after, the
// neighbouring spectrum under each harmonic, the fundamental found in each
// window and the drone's level over time. The report and the picture are
// both drawn from it.
//
// Contract
// - Windows: periodic Hann of the power of two nearest above one second
//   (4096 at least, 131072 at most; shorter for streams shorter than that),
//   half overlapping; a stream shorter than one window is analysed
//   zero-padded.
// - Channels: the first kMeasuredChannels are measured and averaged; the
//   peak (silence) covers all of them.
//   The frames after the last full window are not analysed.
// - Powers are mean squared amplitudes per channel and window, scaled so
//   that a sine of amplitude A reads A^2 over its main lobe (a full-scale
//   sine on a harmonic: 1, 0 dB). Spectra hold the same scale per bin.
// - Harmonics: every n x fundamental below half the rate. Each window
//   measures them around n x the fundamental it finds itself (within 2.5 %
//   of the setting, from the harmonics up to 5 kHz), or around n x the
//   setting where it finds none; the lobe is the bins within 2 of the
//   centre, the neighbours the input's median bin over 3 to 16 bins away,
//   times the lobe's bin count.
// - The drone is also looked for in the level the input keeps in three
//   frames of four (SteadySpectrum, frames of about 0.37 s over the same
//   measured channels and frames), where a drone under speech or music
//   stands out though the mean spectrum buries it: the same lobes,
//   neighbours and rule (DroneFound), at the best fundamental within 2.5 %
//   of the setting.
// - With settings.analysedFrames, the windows stop there; the frame count
//   and the peak (silence) still cover the whole stream.
// - Memory: two windows per measured channel and a few arrays of the
//   window's size (about 3 MB for stereo at 44.1 kHz with the spectra, 2 MB
//   without, at most about 12 MB), the steady spectrum (about 1.6 MB for
//   stereo at 44.1 kHz, 0.5 MB over a bounded span, at most about 4 MB),
//   plus four numbers per window for the timeline. Once settings.analysedFrames
//   are in, the windows end and all but the results is released. Not
//   real-time safe.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cli/analysis/steady_spectrum.h"
#include "dsp/effect_settings.h"
#include "fft/real_fft.h"

namespace quelo::cli {

inline constexpr int kMeasuredChannels = 8;

struct DroneAnalysisSettings {
  double sampleRate = 44100;
  int channels = 1;
  int64_t expectedFrames = 0;  // bounds the window for short streams; 0 or less: unknown
  double fundamentalHz = kDefaultFundamental;
  double treatedBelowHz = 0;  // the method treats the harmonics below this frequency
  // Windows only over the first this many frames (the peak and the frame
  // count still cover every frame).
  int64_t analysedFrames = INT64_MAX;
  // The long-term spectra (the picture draws them); without, they are left
  // empty.
  bool spectra = true;
};

struct HarmonicLevel {
  int number = 0;  // n: at n x fundamental
  double frequencyHz = 0;
  bool treated = false;
  double inputPower = 0, outputPower = 0;
  double neighbourPower = 0;  // the input's neighbouring spectrum over the same lobe

  // Standing clearly above its neighbours in the input (10 dB).
  bool Prominent() const { return inputPower > 10 * neighbourPower && inputPower > 0; }
};

struct DroneWindow {
  double timeSeconds = 0;  // the window's centre
  double inputPower = 0, outputPower = 0;  // summed over every harmonic
  double fundamentalHz = 0;  // found in this window; 0: none
};

struct FundamentalRange {
  double medianHz = 0, lowestHz = 0, highestHz = 0;
};

struct DroneAnalysis {
  double sampleRate = 0;
  int channels = 0;
  int measuredChannels = 0;  // the first of them
  int64_t frames = 0;
  int64_t analysedFrames = 0;  // the windows cover the first of them
  int windowSize = 0;
  double fundamentalHz = 0;  // the setting
  double treatedBelowHz = 0;
  float peakInput = 0;  // largest |sample| of the input
  std::vector<HarmonicLevel> harmonics;
  // Bins 0 ... windowSize/2; empty without settings.spectra.
  std::vector<double> inputSpectrum, outputSpectrum, residueSpectrum;
  std::vector<DroneWindow> timeline;
  // Where the harmonics stand out in the level the input keeps in three
  // frames of four; 0: they do not.
  double steadyFundamentalHz = 0;

  bool Empty() const { return frames == 0; }
  bool Silent() const { return peakInput == 0; }  // empty files included
  double BinHz() const { return windowSize ? sampleRate / windowSize : 0; }
  // Whether the input holds a drone at the setting: enough of its harmonics
  // up to 5 kHz stand clearly above their neighbours: 3 of them (all where
  // fewer exist), 2 of them among the first four. A drone of odd harmonics
  // only, or of the first few, is found; a series that meets every third
  // harmonic, as 50 Hz hum meets one of 233.3 Hz, is not. They stand out in
  // the mean spectrum (StandsOutInTheMean, each harmonic's Prominent), or
  // in the level kept in three frames of four (steadyFundamentalHz).
  bool DroneFound() const { return StandsOutInTheMean() || steadyFundamentalHz > 0; }
  bool StandsOutInTheMean() const;
  // Over the windows that found it, once the drone is found; the steady
  // spectrum's fundamental alone where no window found one.
  std::optional<FundamentalRange> MeasuredFundamental() const;
};

class DroneAnalyser {
 public:
  explicit DroneAnalyser(const DroneAnalysisSettings& settings);

  // Interleaved input and the output of the same time, `frames` of each.
  void Add(const float* input, const float* output, int64_t frames);
  // Analyses what is still buffered first; call once.
  DroneAnalysis Finish();

  int WindowSize() const { return size_; }

 private:
  void AnalyseWindow();
  void EndWindows();
  void Transform(const std::vector<float>& samples, std::vector<float>& spectrum);
  void AddPowers(const std::vector<float>& spectrum, double scale, std::vector<double>& powers) const;
  double FindFundamental() const;
  void MeasureHarmonics(double fundamentalHz, DroneWindow& window);
  double FindSteadyFundamental(const std::vector<double>& kept) const;

  DroneAnalysisSettings settings_;
  int size_;
  int measured_;  // channels
  int64_t fill_ = 0;  // frames buffered
  int64_t frames_ = 0;      // into the windows
  int64_t unwindowed_ = 0;  // past settings_.analysedFrames
  int64_t windows_ = 0;
  float peak_ = 0;
  std::vector<std::vector<float>> inputBuffer_, outputBuffer_;  // per channel
  std::vector<float> hann_, inputWork_, outputWork_;  // outputWork_ for the residue's spectrum alone
  std::vector<double> windowInput_, windowOutput_;  // this window's powers, summed over channels
  std::vector<double> prefix_;  // running sums of windowInput_
  std::vector<double> ring_;
  DroneAnalysis result_;
  quelo::RealFft fft_;  // for size_ samples, planned at construction
  std::optional<SteadySpectrum> steady_;  // until the windows end
  bool windowsEnded_ = false;
};

}  // namespace quelo::cli
