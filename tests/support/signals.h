// Test signals and level measurements shared by the test suites.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quelo::test {

// A steady drone: harmonics n * 236.5 Hz below half the rate, amplitude
// scale / n, fixed pseudo-random phases (seeded), starting at `onset`.
std::vector<float> Drone(double sampleRate, std::size_t length, float scale = 0.1f, std::size_t onset = 0);

// A sine of the given frequency and amplitude.
std::vector<float> Tone(double sampleRate, std::size_t length, double frequency, float amplitude);

// Element-wise sum.
std::vector<float> Mix(const std::vector<float>& a, const std::vector<float>& b);

// Amplitude of the component at `frequency` in signal[start ... start+length),
// measured with a Blackman-Harris window (side lobes below -92 dB).
double LevelAt(const std::vector<float>& signal, std::size_t start, std::size_t length, double frequency,
               double sampleRate);

// RMS of signal[start ... start+length).
double Rms(const std::vector<float>& signal, std::size_t start, std::size_t length);

double ToDecibels(double ratio);

}  // namespace quelo::test
