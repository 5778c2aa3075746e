#include "cli/analysis/drone_analysis.h"

#include <algorithm>
#include <cmath>

namespace quelo::cli {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMinimumSize = 1 << 12, kMaximumSize = 1 << 17;
constexpr int kLobeBins = 2;         // each side of a harmonic's centre
constexpr int kRingNear = 3, kRingFar = 16;  // the neighbours, in bins from the centre
constexpr double kSearchSpan = 0.025;  // the fundamental found within this share of the setting
constexpr double kSearchTopHz = 5000;
constexpr double kProminent = 10;  // power ratio of a harmonic that stands out (10 dB)
constexpr double kPeakinessCap = 100;
constexpr int kLowHarmonics = 4;  // of which two must stand out

// The power of two nearest above one second, shortened to fit the stream.
int WindowSizeFor(double sampleRate, int64_t expectedFrames) {
  int size = kMinimumSize;
  while (size < sampleRate && size < kMaximumSize) size *= 2;
  while (size > kMinimumSize && expectedFrames > 0 && size > expectedFrames) size /= 2;
  return size;
}

// Bins of the lobe around `centre`, within 1 ... last.
std::pair<int, int> LobeOf(double centre, int last) {
  return {std::max(1, int(std::ceil(centre - kLobeBins))), std::min(last, int(std::floor(centre + kLobeBins)))};
}

// The neighbours' reach, in bins: up to half the fundamental away.
int RingFarFor(double fundamentalHz, double binHz) {
  return std::clamp(int(0.5 * fundamentalHz / binHz), kRingNear + 1, kRingFar);
}

// The power of the lobe around `centre` in `spectrum` (bins 0 ... last),
// and that of its neighbours: their median bin times the lobe's bin count.
// `ring` is scratch.
std::pair<double, double> LobeAndNeighbours(const std::vector<double>& spectrum, double centre, int ringFar,
                                            std::vector<double>& ring) {
  const int last = int(spectrum.size()) - 1;
  const auto [from, to] = LobeOf(centre, last);
  double lobe = 0;
  for (int k = from; k <= to; ++k) lobe += spectrum[k];
  ring.clear();
  const int middle = int(std::lround(centre));
  for (int d = kRingNear; d <= ringFar; ++d)
    for (int k : {middle - d, middle + d})
      if (k >= 1 && k <= last) ring.push_back(spectrum[k]);
  if (ring.empty()) return {lobe, 0.0};
  std::nth_element(ring.begin(), ring.begin() + ring.size() / 2, ring.end());
  return {lobe, ring[ring.size() / 2] * std::max(0, to - from + 1)};
}

bool StandsOut(double power, double neighbours) { return power > kProminent * neighbours && power > 0; }

// Whether the strongest bin of the lobe around `centre` lies within a bin
// of it: a line of its own there, not the edge of a neighbour's lobe (in
// short frames the lobes of 50 Hz hum reach into those of a 236 Hz comb).
bool PeaksAt(const std::vector<double>& spectrum, double centre) {
  const auto [from, to] = LobeOf(centre, int(spectrum.size()) - 1);
  int peak = from;
  for (int k = from; k <= to; ++k)
    if (spectrum[k] > spectrum[peak]) peak = k;
  return std::fabs(peak - centre) <= 1;
}

// The drone's rule over its harmonics up to 5 kHz (`counted` of them):
// 3 stand out (all where fewer are counted), 2 of them among the first four.
bool MeetsDroneRule(int counted, int prominent, int prominentLow) {
  return counted > 0 && prominent >= std::min(3, counted) && prominentLow >= std::min(2, counted);
}

}  // namespace

DroneAnalyser::DroneAnalyser(const DroneAnalysisSettings& settings)
    : settings_(settings),
      size_(WindowSizeFor(settings.sampleRate, settings.expectedFrames)),
      measured_(std::clamp(settings.channels, 1, kMeasuredChannels)),
      inputBuffer_(measured_, std::vector<float>(size_)),
      outputBuffer_(measured_, std::vector<float>(size_)),
      hann_(size_),
      inputWork_(size_ + 2),
      outputWork_(settings.spectra ? size_ + 2 : 0),
      windowInput_(size_ / 2 + 1),
      windowOutput_(size_ / 2 + 1),
      prefix_(size_ / 2 + 2),
      fft_(size_),
      steady_(std::in_place, settings.sampleRate, measured_,
              kSearchTopHz * (1 + kSearchSpan) +
                  (kRingFar + kLobeBins + 1) * settings.sampleRate / SteadySpectrum::FrameSizeFor(settings.sampleRate),
              settings.analysedFrames) {
  for (int i = 0; i < size_; ++i) hann_[i] = float(0.5 - 0.5 * std::cos(2 * kPi * i / size_));
  result_.sampleRate = settings.sampleRate;
  result_.channels = settings.channels;
  result_.measuredChannels = measured_;
  result_.windowSize = size_;
  result_.fundamentalHz = settings.fundamentalHz;
  result_.treatedBelowHz = settings.treatedBelowHz;
  if (settings.spectra)
    for (auto* spectrum : {&result_.inputSpectrum, &result_.outputSpectrum, &result_.residueSpectrum})
      spectrum->assign(size_ / 2 + 1, 0.0);
  const double nyquist = settings.sampleRate / 2;
  for (int n = 1; settings.fundamentalHz > 0 && n * settings.fundamentalHz < nyquist; ++n) {
    HarmonicLevel harmonic;
    harmonic.number = n;
    harmonic.frequencyHz = n * settings.fundamentalHz;
    harmonic.treated = harmonic.frequencyHz < settings.treatedBelowHz;
    result_.harmonics.push_back(harmonic);
  }
}

void DroneAnalyser::Add(const float* input, const float* output, int64_t frames) {
  const int channels = settings_.channels;
  const int64_t windowed = std::clamp<int64_t>(settings_.analysedFrames - frames_, 0, frames);
  for (int64_t f = 0; f < windowed; ++f)
    for (int c = measured_; c < channels; ++c) peak_ = std::max(peak_, std::fabs(input[f * channels + c]));
  for (int64_t i = windowed * channels; i < frames * channels; ++i) peak_ = std::max(peak_, std::fabs(input[i]));
  unwindowed_ += frames - windowed;
  for (int64_t f = 0; f < windowed; ++f) {
    for (int c = 0; c < measured_; ++c) {
      const float in = input[f * channels + c];
      peak_ = std::max(peak_, std::fabs(in));
      inputBuffer_[c][fill_] = in;
      outputBuffer_[c][fill_] = output[f * channels + c];
    }
    steady_->AddFrame(&input[f * channels]);
    ++frames_;
    if (++fill_ < size_) continue;
    AnalyseWindow();
    const int hop = size_ / 2;
    for (auto* buffers : {&inputBuffer_, &outputBuffer_})
      for (auto& samples : *buffers) std::copy(samples.begin() + hop, samples.end(), samples.begin());
    fill_ -= hop;
  }
  if (frames_ >= settings_.analysedFrames) EndWindows();
}

void DroneAnalyser::Transform(const std::vector<float>& samples, std::vector<float>& spectrum) {
  for (int i = 0; i < size_; ++i) spectrum[i] = samples[i] * hann_[i];
  fft_.Forward(spectrum.data());
}

// Adds the scaled power of each bin of `spectrum` to `powers`.
void DroneAnalyser::AddPowers(const std::vector<float>& spectrum, double scale, std::vector<double>& powers) const {
  for (int k = 0; k <= size_ / 2; ++k) {
    const double re = spectrum[2 * k], im = spectrum[2 * k + 1];
    powers[k] += (re * re + im * im) * scale;
  }
}

void DroneAnalyser::AnalyseWindow() {
  // One-sided Hann spectrum of A cos(wt): the main lobe holds A^2 n^2 3/32.
  const double scale = 32.0 / (3.0 * double(size_) * size_);
  std::fill(windowInput_.begin(), windowInput_.end(), 0.0);
  std::fill(windowOutput_.begin(), windowOutput_.end(), 0.0);
  for (int c = 0; c < measured_; ++c) {
    if (!settings_.spectra) {
      // Without the residue's spectrum, one transform at a time in one buffer.
      Transform(inputBuffer_[c], inputWork_);
      AddPowers(inputWork_, scale, windowInput_);
      Transform(outputBuffer_[c], inputWork_);
      AddPowers(inputWork_, scale, windowOutput_);
      continue;
    }
    Transform(inputBuffer_[c], inputWork_);
    Transform(outputBuffer_[c], outputWork_);
    for (int k = 0; k <= size_ / 2; ++k) {
      const double inRe = inputWork_[2 * k], inIm = inputWork_[2 * k + 1];
      const double outRe = outputWork_[2 * k], outIm = outputWork_[2 * k + 1];
      const double in = (inRe * inRe + inIm * inIm) * scale, out = (outRe * outRe + outIm * outIm) * scale;
      windowInput_[k] += in;
      windowOutput_[k] += out;
      result_.residueSpectrum[k] += ((inRe - outRe) * (inRe - outRe) + (inIm - outIm) * (inIm - outIm)) * scale;
    }
  }
  for (int k = 0; k <= size_ / 2; ++k) prefix_[k + 1] = prefix_[k] + windowInput_[k];
  for (int k = 0; k <= size_ / 2 && settings_.spectra; ++k) {
    result_.inputSpectrum[k] += windowInput_[k];
    result_.outputSpectrum[k] += windowOutput_[k];
  }
  DroneWindow window;
  window.timeSeconds = (double(windows_) * (size_ / 2) + size_ / 2.0) / settings_.sampleRate;
  window.fundamentalHz = FindFundamental();
  MeasureHarmonics(window.fundamentalHz > 0 ? window.fundamentalHz : settings_.fundamentalHz, window);
  window.inputPower /= measured_;
  window.outputPower /= measured_;
  result_.timeline.push_back(window);
  ++windows_;
}

// The fundamental of a harmonic series within the search span of the
// setting in this window's input, or 0: a comb over candidate fundamentals
// scores how far each harmonic's bin stands above its neighbours' mean,
// then the best candidate is refined from the prominent harmonics' peaks.
double DroneAnalyser::FindFundamental() const {
  const double binHz = settings_.sampleRate / size_;
  const int last = size_ / 2 - kRingFar - 1;
  const double low = settings_.fundamentalHz * (1 - kSearchSpan), high = settings_.fundamentalHz * (1 + kSearchSpan);
  const int count = int(std::min(kSearchTopHz, (last - kLobeBins) * binHz) / high);
  if (count < 1) return 0;
  const int ringFar = std::clamp(int(0.5 * low / binHz), kRingNear + 1, kRingFar);
  auto peakiness = [&](int k) {
    const double ring = prefix_[k - kRingNear + 1] - prefix_[k - ringFar] + prefix_[k + ringFar + 1] - prefix_[k + kRingNear];
    const double mean = ring / (2.0 * (ringFar - kRingNear + 1));
    return mean > 0 ? std::min(kPeakinessCap, windowInput_[k] / mean) : 0.0;
  };
  const double step = binHz / (4.0 * count);  // a quarter bin at the highest harmonic
  // The best score, at the middle of its run of equal candidates (strong
  // lines saturate the peakiness over a few of them).
  double best = 0, bestScore = 0, runEnd = 0;
  bool inRun = false;
  for (double f = low; f <= high; f += step) {
    double score = 0;
    for (int n = 1; n <= count; ++n) {
      const int k = std::max(ringFar, int(n * f / binHz));
      score += std::max(peakiness(k), peakiness(k + 1));
    }
    if (score > bestScore * (1 + 1e-12)) {
      bestScore = score, best = runEnd = f, inRun = true;
    } else if (inRun && score >= bestScore * (1 - 1e-12)) {
      runEnd = f;
    } else {
      inRun = false;
    }
  }
  best = 0.5 * (best + runEnd);
  double weighted = 0, weights = 0;
  int prominent = 0;
  for (int n = 1; n <= count && best > 0; ++n) {
    const int centre = std::max(ringFar + 2, int(std::lround(n * best / binHz)));
    int k = centre;
    for (int j = centre - 2; j <= centre + 2; ++j)
      if (windowInput_[j] > windowInput_[k]) k = j;
    if (peakiness(k) < kProminent) continue;
    const double a = std::log(windowInput_[k - 1] + 1e-300), b = std::log(windowInput_[k] + 1e-300),
                 c = std::log(windowInput_[k + 1] + 1e-300);
    const double denominator = a - 2 * b + c;
    const double offset = denominator < 0 ? std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5) : 0.0;
    const double peakHz = (k + offset) * binHz;
    if (std::fabs(peakHz - n * best) > 2 * binHz) continue;
    weighted += n * peakHz;
    weights += double(n) * n;
    ++prominent;
  }
  if (prominent < std::min(3, count)) return 0;
  return std::clamp(weighted / weights, low, high);
}

void DroneAnalyser::MeasureHarmonics(double fundamentalHz, DroneWindow& window) {
  const double binHz = settings_.sampleRate / size_;
  const int last = size_ / 2;
  const int ringFar = RingFarFor(fundamentalHz, binHz);
  for (HarmonicLevel& harmonic : result_.harmonics) {
    const double centre = harmonic.number * fundamentalHz / binHz;
    const auto [in, neighbours] = LobeAndNeighbours(windowInput_, centre, ringFar, ring_);
    const auto [from, to] = LobeOf(centre, last);
    double out = 0;
    for (int k = from; k <= to; ++k) out += windowOutput_[k];
    harmonic.inputPower += in;
    harmonic.outputPower += out;
    harmonic.neighbourPower += neighbours;
    window.inputPower += in;
    window.outputPower += out;
  }
}

// Analyses what is still buffered (a stream shorter than a window), finds
// the steady fundamental and releases what only the windows use.
void DroneAnalyser::EndWindows() {
  if (windowsEnded_) return;
  windowsEnded_ = true;
  if (windows_ == 0 && fill_ > 0) {
    for (auto* buffers : {&inputBuffer_, &outputBuffer_})
      for (auto& samples : *buffers) std::fill(samples.begin() + fill_, samples.end(), 0.0f);
    AnalyseWindow();
  }
  result_.steadyFundamentalHz = FindSteadyFundamental(steady_->Finish());
  steady_.reset();
  for (auto* buffers : {&inputBuffer_, &outputBuffer_}) std::vector<std::vector<float>>().swap(*buffers);
  for (auto* floats : {&hann_, &inputWork_, &outputWork_}) std::vector<float>().swap(*floats);
  for (auto* doubles : {&windowInput_, &windowOutput_, &prefix_, &ring_}) std::vector<double>().swap(*doubles);
}

DroneAnalysis DroneAnalyser::Finish() {
  EndWindows();
  const double perWindow = 1.0 / (double(std::max<int64_t>(windows_, 1)) * measured_);
  for (HarmonicLevel& harmonic : result_.harmonics) {
    harmonic.inputPower *= perWindow;
    harmonic.outputPower *= perWindow;
    harmonic.neighbourPower *= perWindow;
  }
  for (auto* spectrum : {&result_.inputSpectrum, &result_.outputSpectrum, &result_.residueSpectrum})
    for (double& power : *spectrum) power *= perWindow;
  result_.frames = frames_ + unwindowed_;
  result_.analysedFrames = frames_;
  result_.peakInput = peak_;
  return std::move(result_);
}

// The fundamental within the search span of the setting whose harmonics
// best meet the drone's rule in the kept levels, or 0: the most harmonics
// standing out (each also the peak of its lobe), at the middle of the run
// of candidates with that many.
double DroneAnalyser::FindSteadyFundamental(const std::vector<double>& kept) const {
  const double binHz = steady_->BinHz(), nyquist = settings_.sampleRate / 2;
  const double low = settings_.fundamentalHz * (1 - kSearchSpan), high = settings_.fundamentalHz * (1 + kSearchSpan);
  if (!(low > 0)) return 0;
  const int highest = std::max(1, int(std::min(kSearchTopHz, nyquist) / high));
  const double step = binHz / (4.0 * highest);  // a quarter bin at the highest harmonic
  std::vector<double> ring;
  int best = 0;
  double first = 0, last = 0;
  for (double f = low; f <= high; f += step) {
    int counted = 0, prominent = 0, prominentLow = 0;
    for (int n = 1; n * f < nyquist && (n == 1 || n * f <= kSearchTopHz); ++n) {
      const double centre = n * f / binHz;
      const auto [power, neighbours] = LobeAndNeighbours(kept, centre, RingFarFor(f, binHz), ring);
      const bool standsOut = StandsOut(power, neighbours) && PeaksAt(kept, centre);
      ++counted;
      prominent += standsOut;
      if (n <= kLowHarmonics) prominentLow += standsOut;
    }
    if (!MeetsDroneRule(counted, prominent, prominentLow)) continue;
    if (prominent > best) best = prominent, first = last = f;
    else if (prominent == best && last + 1.5 * step >= f) last = f;
  }
  return best > 0 ? 0.5 * (first + last) : 0.0;
}

bool DroneAnalysis::StandsOutInTheMean() const {
  int counted = 0, prominent = 0, prominentLow = 0;
  for (const HarmonicLevel& harmonic : harmonics) {
    if (harmonic.frequencyHz > kSearchTopHz && counted > 0) break;
    ++counted;
    prominent += harmonic.Prominent();
    if (harmonic.number <= kLowHarmonics) prominentLow += harmonic.Prominent();
  }
  return MeetsDroneRule(counted, prominent, prominentLow);
}

std::optional<FundamentalRange> DroneAnalysis::MeasuredFundamental() const {
  if (!DroneFound()) return std::nullopt;
  std::vector<double> found;
  for (const DroneWindow& window : timeline)
    if (window.fundamentalHz > 0) found.push_back(window.fundamentalHz);
  if (found.empty() && steadyFundamentalHz > 0) return FundamentalRange{steadyFundamentalHz, steadyFundamentalHz, steadyFundamentalHz};
  if (found.empty()) return std::nullopt;
  std::sort(found.begin(), found.end());
  return FundamentalRange{found[found.size() / 2], found.front(), found.back()};
}

}  // namespace quelo::cli
