// The before/after picture of one file, drawn with cairo from the drone's
// measurement: a title saying what was found and removed (PlotTitle), the
// warning when there is one (as the tool prints it), then the long-term
// spectra of the input, the output and the residue on a log-frequency axis,
// with every harmonic of the drone marked in the band at the panel's top
// (treated ones in red, the others in grey); below, a strip of the drone's
// level (all harmonics) over time, before and after. Both panels have their
// axes labelled with units, ticks every 10 dB and frequency ticks close
// enough to read a harmonic's frequency (FrequencyTicks).
//
// Contract
// - Failures are FileError (file_error.h).
// - PNG or SVG, by the path's extension (.png, .svg, any case); anything
//   else is a FileError, raised before anything is written.
// - The picture is kPlotWidth x kPlotHeight pixels (points in SVG). Its
//   frequency axis runs logarithmically from PlotLowHz to half the rate
//   across the spectrum panel's plot area; a harmonic's marker is a 2-pixel
//   column starting at floor of its x, drawn without antialiasing over the
//   marker band's rows.
#pragma once

#include <string>
#include <vector>

#include "cli/report/drone_report.h"

namespace quelo::cli {

enum class PlotFormat { kPng, kSvg };

inline constexpr int kPlotWidth = 960, kPlotHeight = 600;

// The spectrum panel's plot area and its marker band, in pixels.
struct PlotArea {
  double left = 70, right = kPlotWidth - 20, top = 102, bottom = 380;
  double markerTop = 102, markerBottom = 114;
};
inline constexpr PlotArea kSpectrumArea{};

// Marker colours, as 8-bit RGB.
inline constexpr unsigned kTreatedMarker = 0xCC0000, kUntreatedMarker = 0x999999;

PlotFormat PlotFormatFor(const std::string& path);
// The left end of the frequency axis: 20 Hz, or lower for a fundamental
// below 40 Hz.
double PlotLowHz(const DroneAnalysis& analysis);

// The headline: "NAME: drone at 236.5 Hz: 93 harmonics, -24.2 dB removed"
// (the treated harmonics and their change, with the method), or "NAME: no
// drone at 236.5 Hz; a steady series at 60.0 Hz is present", "... silent
// input", "... no audio". The minus sign is U+2212.
std::string PlotTitle(const DroneReport& report);

// A tick on the frequency axis: its frequency, and its label ("" for a
// tick without one).
struct FrequencyTick {
  double hz;
  std::string label;  // "50", "200", "1k", "1.5k"
};
// Ticks at 1 to 9 times every power of ten from `lowHz` to `highHz`; those
// at 1, 2, 3, 5 and 7 times labelled (and every one over a span of less
// than a decade), so that no two labels are more than a factor of 2 apart.
std::vector<FrequencyTick> FrequencyTicks(double lowHz, double highHz);

// The encoded picture.
std::string RenderDronePlot(const DroneReport& report, PlotFormat format);

}  // namespace quelo::cli
