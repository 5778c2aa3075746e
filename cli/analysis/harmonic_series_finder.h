// Whole-stream search for a steady harmonic series: a drone whose fundamental
// lies between 40 and 1000 Hz, such as mains hum at 50 or 60 Hz or the
// 236.5 Hz drone.
//
// How it tells a drone from notes. The stream is cut into blocks of about a
// second. In each block the frame-to-frame product X(m) conj X(m-1) is
// summed per bin: a steady partial keeps its phase advance and adds up,
// moving partials (speech) cancel. A bin is steady in a block where that sum
// stands well above its neighbourhood. A candidate fundamental's comb in a
// block is the share of its harmonics that are steady there (weighted
// 1/n, so the strong low harmonics of hum count more than its buried
// high ones). A drone keeps its comb in every block; notes fill a
// candidate's comb only while they sound, and a different candidate's at
// the next chord. So a series' steadiness is the comb it keeps in three
// blocks out of four over the whole stream, and a series needs at least
// three harmonics steady over the whole stream.
//
// Use: Add() the whole stream, then ask Strongest(), Near() or
// SteadinessAt(). The analysis frame is about 0.37 s (2.7 Hz bins at
// 44.1 kHz); memory is a few frames per channel plus a histogram per
// candidate, whatever the stream's length. Not real-time safe.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fft/real_fft.h"

namespace quelo::cli {

struct HarmonicSeries {
  double fundamentalHz = 0.0;
  // The comb it (or its steadiest multiple) kept in three blocks of four,
  // 0 to 1; reported from kSteadySeries on.
  double steadiness = 0.0;
  int steadyHarmonics = 0;  // steady over most of the stream
  int harmonics = 0;        // counted: below 5 kHz (or the 12th) and half the rate
};

inline constexpr double kSteadySeries = 0.2;

class HarmonicSeriesFinder {
 public:
  // Fundamentals searched: 40 ... 1000 Hz (the processor's range).
  // `channels` >= 1; the channels' evidence is pooled.
  HarmonicSeriesFinder(double sampleRate, int channels);

  void Add(const float* interleaved, int64_t frames);

  // The steadiest series in the whole range, if one is steady enough. Every
  // multiple of a fundamental is a series too: the lowest fundamental that
  // still explains the harmonics is reported.
  std::optional<HarmonicSeries> Strongest();
  // The steadiest series with a fundamental within `relativeRange` of
  // `fundamentalHz` (0.025: +-2.5 %), if one is steady enough. A lower
  // series whose harmonics include these counts as one here.
  std::optional<HarmonicSeries> Near(double fundamentalHz, double relativeRange = 0.025);
  // The steadiness at the candidate nearest to `fundamentalHz` (no search).
  double SteadinessAt(double fundamentalHz);

  int FrameSize() const { return size_; }
  int64_t Blocks() const { return blocks_; }

 private:
  static constexpr int kLevels = 20;  // histogram cells of a candidate's comb

  void AnalyseFrame();
  void EndBlock();
  void Settle();
  double Continuity(int k) const;
  int HarmonicCount(double hz) const;
  double CandidateHz(int c) const;
  int CandidateNear(double hz) const;
  double Comb(const std::vector<float>& steady, double hz, int every = 1, bool multiples = true) const;
  double Quantile(int c) const;  // the comb kept in 3 blocks of 4
  double Rank(int c) const;
  int BestBetween(double lowHz, double highHz) const;
  std::optional<HarmonicSeries> Report(int c, double steadiness) const;
  int SteadyHarmonics(double hz) const;
  double Refined(double hz) const;

  int channels_;
  int size_, hop_;
  int hopsPerBlock_;
  double binHz_, topHz_;
  double lowestHz_, relativeStep_;
  int candidates_;
  int64_t fill_ = 0;  // samples buffered per channel
  int64_t hopsInBlock_ = 0, blocks_ = 0;
  double weight_ = 0.0;  // hops of the blocks ended so far
  bool settled_ = false;
  std::vector<std::vector<float>> buffered_;
  std::vector<std::vector<float>> history_;  // each channel's last block + 1 spectra
  int64_t frames_ = 0;                       // analysed
  int64_t lagProducts_ = 0;                  // in this block
  std::vector<float> window_, work_;
  std::vector<double> blockRe_, blockIm_;  // this block's sum of X(m) conj X(m-1)
  std::vector<double> lagRe_, lagIm_;      // and of X(m) conj X(m-hopsPerBlock)
  std::vector<double> totalRe_, totalIm_;  // the whole stream's
  std::vector<float> steady_;              // this block's steadiness per bin, 0 ... 1
  std::vector<float> lastAdvance_;         // the last block's phase advance per hop and bin
  std::vector<double> share_;              // per bin, summed over blocks (hop-weighted)
  std::vector<float> meanSteady_;          // share_ over the whole stream, once settled
  std::vector<float> histogram_;           // candidates x kLevels, hop-weighted
  std::vector<double> magnitude_;          // scratch
  quelo::RealFft fft_;  // for size_ samples, planned at construction
};

}  // namespace quelo::cli
