// The before/after picture of one file, drawn with cairo from the drone's
// measurement: above, the long-term spectra of the input, the output and the
// residue on a log-frequency axis, with every harmonic of the drone marked
// in the band at the panel's top (treated ones in red, the others in grey);
// below, a strip of the drone's level (all harmonics) over time, before and
// after.
//
// Contract
// - PNG or SVG, by the path's extension (.png, .svg, any case); anything
//   else is a FileError, raised before anything is written.
// - The picture is kPlotWidth x kPlotHeight pixels (points in SVG). Its
//   frequency axis runs logarithmically from PlotLowHz to half the rate
//   across the spectrum panel's plot area; a harmonic's marker is a 2-pixel
//   column starting at floor of its x, drawn without antialiasing over the
//   marker band's rows.
#pragma once

#include <string>

#include "cli/drone_report.h"
#include "cli/safe_output.h"

namespace quelo::cli {

enum class PlotFormat { kPng, kSvg };

inline constexpr int kPlotWidth = 960, kPlotHeight = 600;

// The spectrum panel's plot area and its marker band, in pixels.
struct PlotArea {
  double left = 70, right = kPlotWidth - 20, top = 58, bottom = 390;
  double markerTop = 58, markerBottom = 70;
};
inline constexpr PlotArea kSpectrumArea{};

// Marker colours, as 8-bit RGB.
inline constexpr unsigned kTreatedMarker = 0xCC0000, kUntreatedMarker = 0x999999;

PlotFormat PlotFormatFor(const std::string& path);
// The left end of the frequency axis: 20 Hz, or lower for a fundamental
// below 40 Hz.
double PlotLowHz(const DroneAnalysis& analysis);

// The encoded picture.
std::string RenderDronePlot(const DroneReport& report, PlotFormat format);
// Renders the picture for `path` and writes it into `pending` (its
// temporary); the caller commits. Throws FileError.
void WriteDronePlot(const DroneReport& report, const std::string& path, PendingOutput& pending);

}  // namespace quelo::cli
