// The per-bin steps of the processor's fast frame path, on a chosen
// instruction-set path: the phase-vocoder analysis and the resynthesis of
// the bins, and the vector math they use.
//
// Contract
// - Paths: an InstructionSet (cpu/instruction_set.h). kScalar runs the
//   same operations one bin at a time; kSse2 takes 4 bins per step, kAvx2
//   8. Every path gives the same bits; a path this machine lacks runs as
//   kScalar. None of them is the processor's reference path (libm, in
//   dsp/spectral_frame.cpp): they agree with it to rounding.
// - Arrays: FrameBins' arrays hold `count` bins (spectrum 2 * count floats,
//   interleaved real and imaginary parts), trueFrequency `frequencies`
//   (<= count). No aliasing between arrays.
// - Allocate nothing, lock nothing: real-time safe.
#pragma once

#include <cstdint>

#include "cpu/instruction_set.h"

namespace quelo {

struct FrameBins {
  float* spectrum;
  float* binPhase;            // the previous frame's phases in, this frame's out
  float* averageMagnitude;    // running averages, updated
  float* transientMagnitude;  // out: the excess over twice the average
  float* magnitude;           // out: the steady part
  float* trueFrequency;       // out, Hz, bins 0 ... frequencies-1
  int64_t count;
  int64_t frequencies;
  double phaseAdvance;        // expected phase advance per bin and hop
  double overlap;
  double binSpacing;          // Hz
};

// From the spectrum: magnitudes 2|X| split into steady and transient
// parts against the running average (weight 1/21), phases atan2(Im, Re),
// and the true frequencies of bins 0 ... frequencies-1.
void AnalyseBinsOnPath(InstructionSet path, const FrameBins& bins);

// Writes spectrum[k] = (magnitude[k] + transientMagnitude[k]) (cos, sin)
// of binPhase[k], sine and cosine in single precision, for every bin.
void ResynthesiseBinsOnPath(InstructionSet path, const FrameBins& bins);

// The overlap-add of one resynthesised frame, the accumulator then moved
// on by a hop: with v(i) = float(accumulator[i] + (window[i] samples[i]
// windowGain) outputGain), in double, output[i] = v(i) for i < hop,
// accumulator[i - hop] = v(i) for hop <= i < n, and accumulator[n - hop
// ... n-1] = 0. The same bits as overlap-adding all n samples and then
// moving the accumulator down.
struct OverlapAddition {
  const float* window;   // n
  const float* samples;  // n
  float* accumulator;    // n
  float* output;         // hop
  int64_t n;
  int64_t hop;           // <= n
  double windowGain;
  double outputGain;
};
void OverlapAddOnPath(InstructionSet path, const OverlapAddition& frame);

// The vector math of the steps, n values at a time, for tests.
// Atan2: finite arguments. SinCos: |x| <= 2^20.
void Atan2OnPath(InstructionSet path, const double* y, const double* x, double* out, int64_t n);
void SinCosOnPath(InstructionSet path, const float* x, float* sine, float* cosine, int64_t n);

}  // namespace quelo
