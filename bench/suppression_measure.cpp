// quelo_suppression_measure: the suppression methods' figures on synthetic
// signals, beside each other. Not a benchmark of speed and not a test: it
// prints what each method leaves of a drone 20 dB below speech-like and
// music-like material, what it changes elsewhere, and how it follows a
// detuned or drifting drone, clicks, stops and other rates.
//
//   build/bench/quelo_suppression_measure [--quick]
//
// Figures (dB; the drone's own level is 0):
// - h1-11: mean over harmonics 1-11 of what is left along each harmonic's
//   line (the output less the clean signal, demodulated at the drone's
//   exact phase, 0.25 s blocks); all: the same summed over every harmonic.
// - damage: the output less the clean signal, in the bins
//   more than 24 Hz from every harmonic, re the clean signal there.
// - outSNR: the clean signal against everything else in the output (the
//   input's is 20 dB).
// Measured from 1 s on (the first second is reported where it matters).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dsp/spectral_processor.h"
#include "fft/complex_fft.h"

namespace {

using quelo::SuppressionMethod;
using Signal = std::vector<float>;

constexpr double kTwoPi = 6.283185307179586;

double Db(double power) { return 10.0 * std::log10(std::max(power, 1e-30)); }
double Energy(const Signal& x, size_t from, size_t to) {
  double e = 0.0;
  for (size_t t = from; t < std::min(to, x.size()); ++t) e += double(x[t]) * x[t];
  return e;
}
Signal Add(const Signal& a, const Signal& b, float gb = 1.0f) {
  Signal out(a.size());
  for (size_t i = 0; i < a.size(); ++i) out[i] = a[i] + gb * b[i];
  return out;
}
void ScaleToRms(Signal& x, double rms) {
  const double now = std::sqrt(Energy(x, 0, x.size()) / x.size());
  for (float& v : x) v = static_cast<float>(v * rms / now);
}

// Syllables of 120-300 ms, gaps of 50-300 ms and a pause after every five:
// a glottal series on a gliding pitch (100-220 Hz) through a vowel's three
// formants, 1/h tilt, some fricative bursts.
Signal SpeechLike(double rate, size_t length, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> g(0.0, 1.0);
  const double vowels[5][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240}, {530, 1840, 2480}, {570, 840, 2410}};
  Signal x(length, 0.0f);
  size_t pos = static_cast<size_t>(0.05 * rate);
  for (int count = 1; pos < length; ++count) {
    const auto len = static_cast<size_t>(rate * (0.12 + 0.18 * u(rng)));
    const double f0 = 100 + 120 * u(rng), glide = 0.4 * u(rng) - 0.2;
    const double* formants = vowels[static_cast<int>(u(rng) * 5) % 5];
    if (u(rng) < 0.3) {
      const auto burst = static_cast<size_t>(0.06 * rate);
      const size_t start = pos > burst ? pos - burst : 0;
      double last = 0.0;
      for (size_t i = 0; i < burst && start + i < length; ++i) {
        const double v = g(rng);
        x[start + i] += static_cast<float>((v - last) * std::sin(M_PI * i / burst));
        last = v;
      }
    }
    double phase = 0.0;
    for (size_t i = 0; i < len && pos + i < length; ++i) {
      const double pitch = f0 * (1 + glide * i / len);
      phase += kTwoPi * pitch / rate;
      double v = 0.0;
      for (int h = 1; h * pitch < 0.45 * rate && h < 200; ++h) {
        const double fh = h * pitch;
        double gain = 0.01;
        for (int f = 0; f < 3; ++f) {
          const double z = (fh - formants[f]) / (60 + 0.05 * formants[f]);
          gain += std::exp(-0.5 * z * z);
        }
        v += gain / h * std::sin(h * phase);
      }
      x[pos + i] += static_cast<float>(v * std::sqrt(std::fabs(std::sin(M_PI * i / len))));
    }
    pos += len + static_cast<size_t>(rate * (0.05 + 0.25 * u(rng)));
    if (count % 5 == 0) pos += static_cast<size_t>(rate * (0.3 + 0.3 * u(rng)));
  }
  ScaleToRms(x, 0.1);
  return x;
}

// Three voices of sustained notes (a minor scale around A3-A5, 0.4-1.2 s,
// eight harmonics 1/n, 5 Hz vibrato of 0.3 %) over a quiet noise floor.
Signal MusicLike(double rate, size_t length, uint32_t seed = 2) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  const int scale[] = {0, 2, 3, 5, 7, 8, 10};
  Signal x(length, 0.0f);
  for (int voice = 0; voice < 3; ++voice) {
    size_t pos = static_cast<size_t>(rate * 0.1 * voice);
    while (pos < length) {
      const auto len = static_cast<size_t>(rate * (0.4 + 0.8 * u(rng)));
      const int step = scale[static_cast<int>(u(rng) * 7) % 7] + 12 * (static_cast<int>(u(rng) * 2) + voice / 2);
      const double f = 220.0 * std::pow(2.0, step / 12.0);
      double phase = 0.0;
      for (size_t i = 0; i < len && pos + i < length; ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += kTwoPi * f * (1 + 0.003 * std::sin(kTwoPi * 5 * t)) / rate;
        const double env = std::min(1.0, t / 0.02) * std::exp(-1.5 * t) * std::min(1.0, (len - i) / (0.05 * rate));
        double v = 0.0;
        for (int h = 1; h <= 8 && h * f < 0.45 * rate; ++h) v += std::sin(h * phase) / h;
        x[pos + i] += static_cast<float>(env * v);
      }
      pos += len;
    }
  }
  for (float& v : x) v += 0.003f * noise(rng);
  ScaleToRms(x, 0.1);
  return x;
}

// A drone on a fundamental that may move: its phase Phi(t), every harmonic
// n (odd ones only if asked) below half the rate at amplitude 1/n and a
// fixed phase, sounding in [0, stop). Scaled to the RMS given.
struct Drone {
  double rate = 0.0;
  std::vector<double> phi;  // fundamental's phase per sample
  std::vector<double> offset;
  std::vector<int> harmonics;
  Signal signal;
};

Drone MakeDrone(double rate, size_t length, const std::function<double(double)>& f0, double rms,
                bool oddOnly = false, size_t stop = SIZE_MAX) {
  Drone d;
  d.rate = rate;
  d.phi.resize(length);
  double phase = 0.0, lowest = 1e9;
  for (size_t t = 0; t < length; ++t) {
    d.phi[t] = phase;
    const double f = f0(t / rate);
    lowest = std::min(lowest, f);
    phase += kTwoPi * f / rate;
  }
  std::mt19937 rng(236);
  std::uniform_real_distribution<double> u(0.0, kTwoPi);
  double highest = 0.0;
  for (size_t t = 0; t < length; t += length / 64 + 1) highest = std::max(highest, f0(t / rate));
  for (int n = 1; n * highest * 1.001 < rate / 2; ++n) {
    const double theta = u(rng);
    if (oddOnly && n % 2 == 0) continue;
    d.harmonics.push_back(n);
    d.offset.push_back(theta);
  }
  d.signal.assign(length, 0.0f);
  for (size_t i = 0; i < d.harmonics.size(); ++i) {
    const int n = d.harmonics[i];
    for (size_t t = 0; t < std::min(length, stop); ++t) {
      d.signal[t] += static_cast<float>(std::sin(n * d.phi[t] + d.offset[i]) / n);
    }
  }
  const double now = std::sqrt(Energy(d.signal, 0, std::min(length, stop)) / std::min(length, stop));
  for (float& v : d.signal) v = static_cast<float>(v * rms / now);
  return d;
}

struct Run {
  SuppressionMethod method = SuppressionMethod::kTracking;
  float fundamental = 236.5f;
  float intensity = 0.5f;
};

Signal Process(double rate, const Signal& x, const Run& r) {
  quelo::SpectralProcessor p;
  p.SetMethod(r.method);
  p.SetFundamental(r.fundamental);
  p.InitForRate(static_cast<float>(rate));
  Signal in = x;
  in.resize(x.size() + p.FrameSize(), 0.0f);
  Signal out(in.size());
  for (size_t pos = 0; pos < in.size(); pos += 1024) {
    const size_t n = std::min<size_t>(1024, in.size() - pos);
    p.Process(static_cast<int64_t>(n), in.data() + pos, out.data() + pos, r.intensity);
  }
  return Signal(out.begin() + p.FrameSize(), out.end());
}

// Amplitude of `x` along harmonic i's line over [from, to), Hann-weighted.
double LineLevel(const Drone& d, size_t i, const Signal& x, size_t from, size_t to) {
  double re = 0.0, im = 0.0, wsum = 0.0;
  const int n = d.harmonics[i];
  for (size_t t = from; t < to; ++t) {
    const double w = 0.5 - 0.5 * std::cos(kTwoPi * (t - from) / (to - from));
    const double a = n * d.phi[t] + d.offset[i];
    re += w * x[t] * std::cos(a);
    im += w * x[t] * std::sin(a);
    wsum += w;
  }
  return 2.0 * std::sqrt(re * re + im * im) / wsum;
}

struct LineFigures {
  double h1to11 = 0.0, all = 0.0;
};

// What is left along the lines, per 0.25 s block from `from` to `to`.
LineFigures Left(const Drone& d, const Signal& left, size_t from, size_t to,
                 const std::function<bool(int)>& pick = nullptr) {
  const auto block = static_cast<size_t>(d.rate / 4);
  std::vector<double> l(d.harmonics.size(), 0.0), r(d.harmonics.size(), 0.0);
  for (size_t b = from; b + block <= to; b += block) {
    for (size_t i = 0; i < d.harmonics.size(); ++i) {
      if (pick && !pick(d.harmonics[i])) continue;
      const double a = LineLevel(d, i, left, b, b + block), c = LineLevel(d, i, d.signal, b, b + block);
      l[i] += a * a;
      r[i] += c * c;
    }
  }
  LineFigures f;
  double sl = 0.0, sr = 0.0, low = 0.0;
  int lowCount = 0;
  for (size_t i = 0; i < d.harmonics.size(); ++i) {
    if (r[i] <= 0.0) continue;
    sl += l[i];
    sr += r[i];
    if (d.harmonics[i] <= 11) {
      low += Db(l[i] / r[i]);
      ++lowCount;
    }
  }
  f.h1to11 = lowCount ? low / lowCount : 0.0;
  f.all = Db(sl / sr);
  return f;
}

// The damage outside the harmonics: `error` in the bins more than 24 Hz
// from every harmonic of f0, re `clean` there (4096-point Hann frames).
double DamageOutside(double rate, double f0, const Signal& error, const Signal& clean, size_t from) {
  constexpr int kSize = 4096;
  const quelo::ComplexFft fft(kSize);
  std::vector<float> a(2 * kSize), b(2 * kSize);
  double e = 0.0, c = 0.0;
  for (size_t start = from; start + kSize <= error.size(); start += kSize / 2) {
    std::fill(a.begin(), a.end(), 0.0f);
    std::fill(b.begin(), b.end(), 0.0f);
    for (int i = 0; i < kSize; ++i) {
      const float w = static_cast<float>(0.5 - 0.5 * std::cos(kTwoPi * i / kSize));
      a[2 * i] = error[start + i] * w;
      b[2 * i] = clean[start + i] * w;
    }
    fft.Forward(a.data());
    fft.Forward(b.data());
    for (int k = 1; k < kSize / 2; ++k) {
      const double f = k * rate / kSize;
      const double n = std::max(1.0, std::round(f / f0));
      if (std::fabs(f - n * f0) <= 24.0 && n * f0 < rate / 2) continue;
      e += double(a[2 * k]) * a[2 * k] + double(a[2 * k + 1]) * a[2 * k + 1];
      c += double(b[2 * k]) * b[2 * k] + double(b[2 * k + 1]) * b[2 * k + 1];
    }
  }
  return Db(e / c);
}

// The clean signal with everything within 1.5 Hz of every harmonic of f0
// taken out (one transform of the whole signal, up to 2^19 samples), so
// that what the output holds there is the drone's and the processing's,
// as the method's design note measures it.
Signal Notched(double rate, const Signal& x, double f0) {
  int32_t size = 8;
  while (size < static_cast<int32_t>(x.size()) && size < (1 << 19)) size *= 2;
  if (size < static_cast<int32_t>(x.size())) return x;
  const quelo::ComplexFft fft(size);
  std::vector<float> data(2 * static_cast<size_t>(size), 0.0f);
  for (size_t i = 0; i < x.size(); ++i) data[2 * i] = x[i];
  fft.Forward(data.data());
  for (int32_t k = 1; k < size; ++k) {
    const double f = std::min(k, size - k) * rate / size;
    const double n = std::round(f / f0);
    if (n >= 1 && std::fabs(f - n * f0) < 1.5) data[2 * k] = data[2 * k + 1] = 0.0f;
  }
  fft.Inverse(data.data());
  Signal out(x.size());
  for (size_t i = 0; i < x.size(); ++i) out[i] = data[2 * i];
  return out;
}

const char* Name(SuppressionMethod m) { return m == SuppressionMethod::kMedian ? "median" : "tracking"; }

// Clean material with the drone: h1-11 / all / damage / outSNR.
void MixedOnce(const char* label, double rate, const Signal& clean, const Drone& d, const Run& r, size_t from) {
  const Signal x = Add(clean, d.signal);
  const Signal y = Process(rate, x, r);
  const Signal left = Add(y, clean, -1.0f);
  const LineFigures f = Left(d, left, from, y.size());
  const double damage = DamageOutside(rate, r.fundamental, left, clean, from);
  const double snr = Db(Energy(clean, from, y.size()) / Energy(left, from, y.size()));
  std::printf("%-34s %-8s h1-11 %6.1f  all %6.1f  damage %6.1f  outSNR %5.1f\n", label, Name(r.method), f.h1to11,
              f.all, damage, snr);
}

// As is, and with the clean material notched at the harmonics.
void Mixed(const char* label, double rate, const Signal& clean, const Drone& d, const Run& r, size_t from) {
  MixedOnce(label, rate, clean, d, r, from);
  char notched[80];
  std::snprintf(notched, sizeof notched, "  notched +-1.5 Hz");
  MixedOnce(notched, rate, Notched(rate, clean, r.fundamental), d, r, from);
}

// Blocks of 0.25 s of the drone left (all harmonics), from the start.
void Blocks(const char* label, const Drone& d, const Signal& left, size_t blocks, size_t from = 0) {
  std::printf("%-34s", label);
  const auto block = static_cast<size_t>(d.rate / 4);
  for (size_t b = 0; b < blocks && from + (b + 1) * block <= left.size(); ++b) {
    std::printf(" %6.1f", Left(d, left, from + b * block, from + (b + 1) * block).all);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const double rate = 44100.0;
  const auto seconds = [&](double s) { return static_cast<size_t>(s * rate); };
  const size_t length = seconds(quick ? 5 : 10);
  const auto steady = [](double) { return 236.5; };
  const SuppressionMethod methods[] = {SuppressionMethod::kMedian, SuppressionMethod::kTracking};

  std::printf("== Drone 20 dB below the material, 44.1 kHz, intensity 0.5 (from 1 s on)\n");
  const Signal speech = SpeechLike(rate, length), music = MusicLike(rate, length);
  const Drone drone = MakeDrone(rate, length, steady, 0.01);
  for (const SuppressionMethod m : methods) Mixed("speech m20", rate, speech, drone, {m}, seconds(1));
  for (const SuppressionMethod m : methods) Mixed("music m20", rate, music, drone, {m}, seconds(1));
  for (const float i : {0.0f, 1.0f}) {
    char label[64];
    std::snprintf(label, sizeof label, "speech m20, intensity %.0f", i);
    Mixed(label, rate, speech, drone, {SuppressionMethod::kTracking, 236.5f, i}, seconds(1));
  }
  {
    const Drone odd = MakeDrone(rate, length, steady, 0.01, true);
    const Signal y = Process(rate, Add(speech, odd.signal), {});
    const Signal left = Add(y, speech, -1.0f);
    const Drone all = MakeDrone(rate, length, steady, 0.01);  // the even lines' phases
    double even = 0.0, present = 0.0;
    const LineFigures f = Left(odd, left, seconds(1), y.size());
    present = f.all;
    double le = 0.0, ls = 0.0;
    const auto block = seconds(0.25);
    for (size_t i = 0; i < all.harmonics.size(); ++i) {
      if (all.harmonics[i] % 2) continue;
      for (size_t b = seconds(1); b + block <= y.size(); b += block) {
        const double a = LineLevel(all, i, left, b, b + block), c = LineLevel(all, i, speech, b, b + block);
        le += a * a;
        ls += c * c;
      }
    }
    even = Db(le / ls);
    std::printf("%-34s tracking present all %6.1f  change at the absent even lines re the speech there %6.1f\n",
                "odd-only drone under speech", present, even);
  }
  for (const Signal* clean : {&speech, &music}) {
    for (const SuppressionMethod m : methods) {
      const Signal y = Process(rate, *clean, {m});
      std::printf("%-34s %-8s output - input %6.1f\n", clean == &speech ? "drone-free speech" : "drone-free music",
                  Name(m), Db(Energy(Add(y, *clean, -1.0f), 0, y.size()) / Energy(*clean, 0, y.size())));
    }
  }

  std::printf("\n== Detuned and drifting drones (0.25 s blocks from the start, all harmonics)\n");
  for (const double detune : {1.02, 0.98}) {
    const size_t len = seconds(2);
    const Drone d = MakeDrone(rate, len, [detune](double) { return 236.5 * detune; }, 0.05);
    for (const SuppressionMethod m : methods) {
      char label[64];
      std::snprintf(label, sizeof label, "drone alone %+.0f %% %s", (detune - 1) * 100, Name(m));
      Blocks(label, d, Process(rate, d.signal, {m}), 8);
    }
    const Signal s2(speech.begin(), speech.begin() + static_cast<std::ptrdiff_t>(len));
    const Drone dm = MakeDrone(rate, len, [detune](double) { return 236.5 * detune; }, 0.01);
    char label[64];
    std::snprintf(label, sizeof label, "under speech %+.0f %% tracking", (detune - 1) * 100);
    Blocks(label, dm, Add(Process(rate, Add(s2, dm.signal), {}), s2, -1.0f), 8);
  }
  {
    const size_t len = seconds(quick ? 10 : 20);
    const Signal s = SpeechLike(rate, len, 3), mu = MusicLike(rate, len, 4);
    const auto sine = [](double t) { return 236.5 * (1 + 0.003 * std::sin(kTwoPi * t / 20.0)); };
    // A random walk of the fundamental, its rate of change bounded by 0.39 %/s.
    std::vector<double> walk(static_cast<size_t>(len / rate * 100) + 2, 236.5);
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    double velocity = 0.0;
    for (size_t i = 1; i < walk.size(); ++i) {
      velocity = std::clamp(velocity + 0.0008 * u(rng) - 0.02 * (walk[i - 1] / 236.5 - 1.0), -0.0039, 0.0039);
      walk[i] = walk[i - 1] * (1 + velocity * 0.01);
    }
    const auto walking = [&walk](double t) {
      const double x = t * 100.0;
      const auto i = static_cast<size_t>(x);
      return walk[i] + (walk[i + 1] - walk[i]) * (x - i);
    };
    const struct {
      const char* label;
      const Signal* clean;
      std::function<double(double)> f0;
    } cases[] = {{"speech, sine drift +-0.3 % / 20 s", &s, sine},
                 {"music, sine drift +-0.3 % / 20 s", &mu, sine},
                 {"speech, random walk <= 0.39 %/s", &s, walking}};
    for (const auto& c : cases) {
      const Drone d = MakeDrone(rate, len, c.f0, 0.01);
      for (const SuppressionMethod m : methods) {
        const Signal y = Process(rate, Add(*c.clean, d.signal), {m});
        const Signal left = Add(y, *c.clean, -1.0f);
        std::printf("%-34s %-8s left all %6.1f\n", c.label, Name(m), Left(d, left, seconds(1), y.size()).all);
      }
    }
  }

  std::printf("\n== Clicks, stops\n");
  {
    const size_t len = seconds(3), at = seconds(2);
    Signal click(len, 0.0f);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> burst(-0.5f, 0.5f);
    for (size_t t = at; t < at + seconds(0.005); ++t) click[t] = burst(rng);
    const Drone d = MakeDrone(rate, len, steady, 0.05);
    for (const SuppressionMethod m : methods) {
      const Signal y = Process(rate, Add(d.signal, click), {m});
      const Signal left = Add(y, click, -1.0f);
      const LineFigures near = Left(d, left, at - seconds(0.05), at + seconds(0.2));
      const Signal alone = Process(rate, click, {m});
      const double ring = Db(Energy(Add(alone, click, -1.0f), at + seconds(0.05), len) / Energy(click, at, at + seconds(0.005)));
      std::printf("%-34s %-8s drone around the click (-50 ... +200 ms) %6.1f  click alone: change from +50 ms %6.1f\n",
                  "5 ms burst on the drone", Name(m), near.all, ring);
    }
    const size_t stop = seconds(2);
    const Drone ds = MakeDrone(rate, len, steady, 0.05, false, stop);
    const auto hop = static_cast<size_t>(4096 / 3);
    for (const SuppressionMethod m : methods) {
      const Signal y = Process(rate, ds.signal, {m});
      std::printf("%-34s %-8s output from two hops after the stop, 0.25 s, re the drone %6.1f\n", "drone stops",
                  Name(m), Db(Energy(y, stop + 2 * hop, stop + 2 * hop + seconds(0.25)) / Energy(ds.signal, stop - seconds(0.25), stop)));
    }
  }

  std::printf("\n== Other rates and fundamentals (speech m20, tracking unless said)\n");
  for (const double r : {8000.0, 16000.0, 22050.0, 48000.0, 96000.0, 192000.0}) {
    const size_t len = static_cast<size_t>(r * (quick ? 4 : 6));
    const Signal s = SpeechLike(r, len);
    const Drone d = MakeDrone(r, len, steady, 0.01);
    char label[64];
    std::snprintf(label, sizeof label, "speech m20 at %.0f Hz", r);
    for (const SuppressionMethod m : methods) {
      if (r > 100000.0 && m == SuppressionMethod::kMedian) continue;
      Mixed(label, r, s, d, {m}, static_cast<size_t>(r));
    }
  }
  for (const double hum : {50.0, 60.0}) {
    const size_t len = seconds(quick ? 4 : 6);
    const Signal s(speech.begin(), speech.begin() + static_cast<std::ptrdiff_t>(len));
    const Drone d = MakeDrone(rate, len, [hum](double) { return hum; }, 0.01);
    char label[64];
    std::snprintf(label, sizeof label, "%.0f Hz hum under speech", hum);
    for (const SuppressionMethod m : methods) Mixed(label, rate, s, d, {m, static_cast<float>(hum)}, seconds(1));
  }
  return 0;
}
