// Generated programme material for the tests of drone detection: speech-
// and music-like content, noise, and harmonic series (drones, hum) to mix
// under them. Every signal is mono at `rate` (22050 Hz unless given) and
// the same for the same arguments.
#pragma once

#include <vector>

namespace quelo::test {

using Signal = std::vector<float>;

inline constexpr double kContentRate = 22050;

Signal Silence(double seconds, double rate = kContentRate);
void AddInto(Signal& to, const Signal& from, double gain = 1.0);
double Rms(const Signal& s);

// Harmonics n = 1, 1 + step, ... of `hz` below 5 kHz (and half the rate),
// amplitude 1/n, fixed random phases.
Signal Drone(double hz, double seconds, int step = 1, double rate = kContentRate);

// The drone's fundamental drifting sinusoidally by +-`drift` (relative)
// with a period of 20 s, every harmonic below 5 kHz at 1/n.
Signal DriftingDrone(double hz, double drift, double seconds, double rate = kContentRate);

// Speech-like: voiced syllables of 120-350 ms, pitch gliding within
// 90-250 Hz, harmonics up to 4.5 kHz shaped by three moving formants,
// between them noise bursts and pauses.
Signal SpeechLike(double seconds, unsigned seed, double rate = kContentRate);

// Music-like: two voices of sustained notes (0.4-2 s, organ-like, eight
// harmonics) from an equal-tempered C major scale, over a bass line.
Signal MusicLike(double seconds, unsigned seed, double rate = kContentRate);

// Gaussian white noise of RMS `level`.
Signal Noise(double seconds, double level, unsigned seed, double rate = kContentRate);

// `content` with `drone` mixed `db` below it (in RMS).
Signal Under(const Signal& content, const Signal& drone, double db = -20);

}  // namespace quelo::test
