// The tracking method: a coherent model of every drone harmonic, locked to
// a tracked fundamental and subtracted from each frame's complex spectrum.
//
// Per harmonic n of the loop's fundamental F0 the stage keeps a complex
// amplitude a_n. Each frame it predicts p_n = a_n exp(i n phi0) (phi0: the
// fundamental's phase advance per hop), subtracts the summed prediction
// (each p_n times the Hann lobe at n F0) to get the joint residual, and
// from it the innovation e_n and the frame's amplitude A_n = p_n + e_n.
// What it takes out of the frame is u_n = g_n s_n p_n: g_n is the gate
// (admitted harmonics whose evidence says the prediction removes energy;
// a harmonic passing its own coherence test is admitted only while the
// series shows a drone: at least 3 harmonics below 5 kHz, and 15 % of
// them, pass theirs at once, or 3 are held; while it does, a harmonic
// whose lobe louder material shares is admitted on a slower estimate, see
// below), s_n the energy cap and fade scale. The model learns one frame late, so
// that a frame next to a transient (a click lies in three frames) can be
// left out of the learning: the model is only carried through it, and the
// subtraction goes on. A third-order loop on the pooled phase errors moves
// F0; every 4th frame a comb search over the range (+-2.5 % of the
// fundamental) lets the loop jump to a drone it does not hold. Harmonics
// run up to just below half the rate.
//
// Crowded lobes: a harmonic under louder material seldom passes its own
// coherence test, and a model learning at the usual rate takes in so much
// of that material that its evidence gate closes. Every harmonic therefore
// also keeps a weighted coherent average over about 4 s
// (dsp/tracking/weighted_coherent_average.h), in which the frames where its lobe is
// quiet count most. While the series shows a drone, a harmonic whose
// average is significant (|estimate|^2 above 8 times its variance) is
// admitted as crowded: its model is that average (it neither steers nor
// slows the loop) until it passes its own test or is forgotten. An
// absent harmonic (an odd-only drone's even ones) stays at chance there and
// is left alone. The same average must be above chance (significance 2)
// for a harmonic's own test to admit it. SetWeightedAdmission(false) gives
// the design reference's behaviour, for the agreement test.
//
// Contract
// - Init allocates everything for any fundamental in 40 ... 1000 Hz; it is
//   the only call that allocates. Start, ProcessFrame, WriteBins and
//   RewindToStart are real-time safe: no allocation, lock, system call or
//   exception.
// - ProcessFrame reads the frame's spectrum (bins 0 ... K as interleaved
//   float pairs, in the scale where the engine's magnitude is 2|X_k|) and
//   the engine's steady and transient magnitudes (bins 0 ... K). WriteBins
//   then overwrites, in the resynthesised spectrum, every bin within 6 bins
//   of an active harmonic with 2 (X_k - sum_n u_n G_n(k)); other bins keep
//   the engine's resynthesis. Intensity: 0 gentle ... 1 strongest
//   (dsp/tracking/tracking_rates.h).
// - Everything in double precision; the spectrum is read from single.
// - One thread drives one stage.
//
// Guided (the tool's second pass): SetGuide gives the stage, before each
// frame, what the first pass over the whole file found there
// (dsp/analysis/drone_guide.h), and it overrides the stage's own
// decisions. No drone: nothing is admitted, and what was is forgotten, so
// nothing is subtracted. A drone: the series counts as shown and the comb
// as allowing admission; a harmonic the guide finds present is admitted
// once its statistics have seen 8 frames with energy in its lobe, its model
// starting from what it shows, and so are those above the guide's top where
// it finds three quarters of the series present; the others follow the
// stage's own tests, which under louder material find present harmonics
// the first pass misses. A lobe in digital silence holds nothing admitted
// (a drone after silence starts from its own first frames), and the partly
// empty windows after a rewind keep the energy cap. The loop may move
// within 0.15 bins (at the search's top harmonic; 0.03 where the drone is
// steady) of the guide's fundamental and jumps to it beyond twice that (a
// step), the search's own jumps left out. Where the guide calls the drone
// steady the models learn at half the rate (a narrower notch: less taken
// beside each harmonic). Without a guide (nullptr, the default) the stage
// decides alone, bit for bit as before.
//
// Where each part lives (dsp/tracking/): a harmonic's state in
// harmonic_state.h; its admission and gate in admission.*; the loop, its
// jumps and the models' turn in phase_loop.*; following a guide in
// guided.cpp; prediction, residual and
// subtraction in lobe_subtraction.cpp; the frame's spine, the transient
// test and the freeze in tracking_suppression.cpp; the search, the lobe,
// the crowded-lobe average and the rates in files of their own; the fast
// path's SSE2 and AVX2 lanes in detail/.
#pragma once

#include <complex>
#include <cstdint>
#include <numeric>
#include <vector>

#include "cpu/instruction_set.h"
#include "dsp/analysis/drone_guide.h"
#include "dsp/tracking/admission.h"
#include "dsp/tracking/fundamental_search.h"
#include "dsp/tracking/hann_lobe.h"
#include "dsp/tracking/harmonic_state.h"
#include "dsp/tracking/phase_loop.h"
#include "dsp/tracking/tracking_rates.h"

namespace quelo {

struct TrackingGeometry {
  double sampleRate;
  int64_t frameSize;  // N
  int64_t hop;
  int64_t binCount;   // K + 1 = N/2 + 1
};

class TrackingSuppression {
 public:
  using Complex = std::complex<double>;

  void Init(const TrackingGeometry& geometry);
  // The state just after Init, for a drone near `fundamental` (Hz, clamped
  // to 40 ... 1000).
  void Start(float fundamental);
  void ProcessFrame(const float* spectrum, const float* steady, const float* transient, float intensity);
  void WriteBins(float* spectrum) const;
  // The instruction-set path of the fast frame path, or kScalar for the
  // reference's arithmetic (the default). The vector paths take the same
  // steps in lanes and stay within rounding of the reference. Kept across
  // Init and Start; real-time safe, taken up at the next frame.
  void SetFramePath(InstructionSet path) {
    path_ = InstructionSetIsAvailable(path) ? path : InstructionSet::kScalar;
    search_.SetFramePath(path_);
  }
  // On by default; kept across Init and Start. Real-time safe.
  void SetWeightedAdmission(bool on) { weightedAdmission_ = on; }
  // How the fundamental search decides (dsp/tracking/fundamental_search.h); the
  // method's own by default. Kept by Init and Start; real-time safe, taken
  // up at the next frame.
  void SetSearchRule(const SearchRule& rule);
  // Returns the stream to its start keeping what was learned (see
  // SpectralProcessor::RestartWithWhatWasLearned): every harmonic's model
  // is rotated back by the frames seen, at the fundamental's mean advance
  // per hop since the loop last settled; the first two frames after it
  // (partly empty windows) subtract the model unscaled and do not learn.
  void RewindToStart();
  // The first pass's entry for the next frame, copied (its harmonics'
  // flags are read during that frame only); nullptr: none. Real-time safe.
  void SetGuide(const GuideFrame* frame);

  double F0() const;                       // the loop's fundamental, Hz
  int64_t HarmonicCapacity() const { return capacity_; }
  int64_t HarmonicCount() const { return harmonics_; }   // for the current range
  bool Admitted(int64_t n) const { return state_.admitted[n - 1] != 0; }
  bool Crowded(int64_t n) const { return state_.crowded[n - 1] != 0; }
  double Gate(int64_t n) const { return state_.gate[n - 1]; }
  // True while a drone is held: at least 3 harmonics below the search's
  // top admitted with their gates open, and a quarter of all admitted
  // (real-time safe).
  bool DroneHeld() const { return HoldsDrone(); }
  // The harmonics admitted now, within the current range (real-time safe).
  int64_t AdmittedCount() const {
    int64_t count = 0;
    for (int64_t i = 0; i < harmonics_; ++i) count += state_.admitted[static_cast<size_t>(i)];
    return count;
  }
  // Bytes Init allocates for a geometry, computed without building: the
  // state for the lowest fundamental's harmonics, the per-bin arrays and
  // the search's candidates.
  static size_t StateBytes(const TrackingGeometry& geometry);

 private:
  struct HarmonicLobe {
    int64_t harmonic = -1;  // which harmonic's lobe the slot holds
    int64_t centre = 0;     // round(nu)
    double offset = 0.0;    // nu - centre
    Complex g[kLobeSpan];   // G_n(centre + j), j = -7 ... 7
  };
  // What the update learns of the series from its harmonics' steps.
  struct SeriesTally {
    int64_t passes = 0, counted = 0;  // below 5 kHz: passing their own test, and all
    int64_t passGcd = 0;              // of the numbers of those passing (0: none)
    bool fundamentalPasses = false;   // the first harmonic among them
    int64_t admitted = 0, fallen = 0;
    void Add(const tracking::Harmonic& h, const tracking::AdmissionStep& step, bool counts) {
      if (step.own && counts) {
        ++passes;
        passGcd = std::gcd(passGcd, static_cast<int64_t>(h.number));
        fundamentalPasses = fundamentalPasses || h.number == 1.0;
      }
      counted += counts ? 1 : 0;
      admitted += h.admitted ? 1 : 0;
      fallen += (step.fell && h.admitted) ? 1 : 0;
    }
  };
  struct Pending {
    bool valid = false;
    bool olderSteady = false;  // the frame before it was not transient
    bool partial = false;      // a partly empty window after a rewind: not learned from
  };

  // The frame's steps (dsp/tracking/tracking_suppression.cpp).
  bool TransientFrame(const float* steady, const float* transient) const;
  void Freeze();
  void Update(const TrackingRates& r);
  void UpdateSteadySpectrum(const TrackingRates& r);
  void TakeSeriesTally(const SeriesTally& tally, const TrackingRates& r);
  const TrackingRates& RatesFor(float intensity);
  // Lobes, prediction and subtraction (dsp/tracking/lobe_subtraction.cpp).
  void Predict(const float* spectrum);
  void ClearLastFrame();
  double AddPrediction(Complex p, const HarmonicLobe& lobe);
  void ResidualAndSubtraction(int64_t i, const HarmonicLobe& lobe);
  int64_t LobeCentre(int64_t i, double f0) const;  // round(nu) of harmonic i + 1, as LobeOf
  void LobeOf(int64_t i, double f0, HarmonicLobe& lobe) const;
  // The loop and the search (dsp/tracking/phase_loop.cpp).
  void MoveLoop(const tracking::LoopSums& sums, const TrackingRates& r, bool seriesFell);
  void SearchStep();
  double TargetByJumpRatio(const FundamentalEstimate& e);
  double TargetWhileReleased(const FundamentalEstimate& e);
  bool HoldsBroadSeries() const;
  bool Agrees(double a, double b) const;  // within the agreement tolerance at the top harmonic
  void JumpTo(double f0);
  bool HoldsDrone() const;
  double OpenShare() const;
  void KeepInRange();
  // Following a guide (dsp/tracking/guided.cpp).
  void FollowGuide(int64_t i, tracking::AdmissionStep& step);
  void SteerToGuide();
  double* SearchScratch() { return reinterpret_cast<double*>(removed_.data()); }

  // Geometry.
  double fs_ = 0.0, n_ = 0.0, hop_ = 0.0, bw_ = 0.0, okLimit_ = 0.0, frameSeconds_ = 0.0;
  double silentLobe_ = 0.0;  // lobe energy (estimation bins) of a sine at -120 dB re full scale
  int64_t bins_ = 0, capacity_ = 0, harmonics_ = 0;
  double lo_ = 0.0, hi_ = 0.0;
  HannLobeTable lobeTable_;
  FundamentalSearch search_;
  TrackingRates rates_{};
  SearchRule rule_ = kLineSearchRule;
  float ratesIntensity_ = -1.0f;
  bool weightedAdmission_ = true;
  bool guided_ = false;
  GuideFrame guide_{};
  double learning_ = 1.0;  // the models' rate, times beta: 1/2 where the guide calls the drone steady
  bool wholeSeries_ = false;  // the guide finds most of the series present: it goes on above its top
  bool broadSeries_ = false;  // the guide finds enough of the series present to admit by itself
  InstructionSet path_ = InstructionSet::kScalar;

  // Loop.
  double phi0_ = 0.0, rate_ = 0.0;
  bool combOk_ = false;
  bool seriesHeld_ = false;  // enough of the series passed its admission test at once, or a drone is held
  bool olderTransient_ = true, lastTransient_ = true;  // frames m-2, m-1
  bool fundamentalSteady_ = false;  // it passed its own test for seconds, as of the last update
  int64_t fundamentalRun_ = 0;      // updates in a row it has
  bool haveCandidate_ = false;
  bool candidateTrusted_ = false;  // the latest estimate agreed with the one before, or beat the comb at the loop
  bool candidateStrong_ = false;   // it did both
  double candidate_ = 0.0;
  int64_t candidateFrame_ = 0;
  int64_t frame_ = 0;
  int64_t updates_ = 0;         // frames learned from (not frozen)
  int64_t lastSeriesPass_ = 0;  // the last update at which the series passed at a few harmonics at once
  int64_t framesSinceStart_ = 0;
  Pending pending_;
  // The fundamental's phase as the models turned (phi0 per prediction and
  // the loop's proportional turns), and where it stood once the loop had
  // settled after its last jump: their difference gives the mean advance.
  double phase_ = 0.0, anchorPhase_ = 0.0;
  int64_t settledFrom_ = 0, anchorFrame_ = -1;
  int64_t graceFrames_ = 0;

  // Per harmonic.
  tracking::HarmonicStates state_;

  // Per bin. The frames are stored as read (single precision) and used in
  // double.
  std::vector<std::complex<float>> frameNow_, framePrevious_;  // X of the newest frame, and the one before
  std::vector<Complex> steadySpectrum_;  // C, kept below the search's WorkBins(), zero above
  std::vector<Complex> predicted_;       // sum_n p_n G_n(k)
  std::vector<Complex> removed_;         // sum_n u_n G_n(k); the search's scratch between frames
  std::vector<uint8_t> near_, touched_;
  std::vector<int32_t> touchedBins_;
  int64_t touchedCount_ = 0;
  int64_t touchedTop_ = -1;  // the highest bin touched this frame (the fast path's, -1: none)
};

}  // namespace quelo
