/*
 * Draws a drone report as a picture in memory and returns the encoded PNG or SVG bytes.
 * RenderDronePlot makes the cairo surface and hands its context to a Painter, which fixes the axis
 * ranges in its constructor and then paints from back to front; title, ticks and axis start come
 * from functions that need no cairo. Drawing calls go unchecked because cairo keeps the first
 * error in the context, where it is read once at the end. Font, size and colour are shared context
 * state, so each step relies on what the one before it left set.
 */
#include "cli/report/drone_plot.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>

#include "cli/files/file_error.h"

namespace quelo::cli {
namespace {

// Height of the spectrum's level axis, counted down from topDb_; anything lower is drawn on the
// bottom edge.
constexpr double kRangeDb = 120;
constexpr double kStripTop = 446, kStripBottom = 552;
// Baseline of the legend. Its swatches reach up to y = 85, between the second warning line
// (baseline 71) and the panel's top at 102.
constexpr double kLegendY = 93;

struct Colour {
  double r, g, b;
};
constexpr Colour kInput{0.2, 0.4, 0.8}, kOutput{0.85, 0.35, 0.1}, kResidue{0.45, 0.45, 0.45}, kGrid{0.88, 0.88, 0.88},
    kMinorGrid{0.94, 0.94, 0.94}, kInk{0.1, 0.1, 0.1}, kQuiet{0.4, 0.4, 0.4}, kWarning{0.7, 0.0, 0.0};

Colour FromRgb(unsigned rgb) { return {((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0}; }

void SetColour(cairo_t* cr, Colour colour) { cairo_set_source_rgb(cr, colour.r, colour.g, colour.b); }

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Zero power gives a very low but finite level, so that the maxima and clamps that use it need no
// case for infinity.
double Db(double power) { return power > 0 ? 10 * std::log10(power) : -1e9; }

// The pattern must take exactly one double; text beyond 63 characters is cut.
std::string Label(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string HzLabel(double hz) { return hz >= 1000 ? Label("%gk", hz / 1000) : Label("%g", hz); }

// The advance, not the inked width, so that text placed after it keeps the font's own spacing.
double TextWidth(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

// `y` is the baseline. `alignX` is the share of the text's width that lies left of `x`: 0 starts
// there, 0.5 centres, 1 ends there.
void Text(cairo_t* cr, double x, double y, const std::string& text, double alignX = 0) {
  cairo_move_to(cr, x - alignX * TextWidth(cr, text), y);
  cairo_show_text(cr, text.c_str());
}

// `text` centred on (x, y), turned a quarter to the left (reading upwards).
void UpwardText(cairo_t* cr, double x, double y, const std::string& text) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, -M_PI / 2);
  Text(cr, 0, 0, text, 0.5);
  cairo_restore(cr);
}

// `text` in lines no wider than `width`, broken at spaces.
std::vector<std::string> Wrapped(cairo_t* cr, const std::string& text, double width) {
  // Starts with one empty line so that back() is valid; empty text therefore returns a single
  // empty line.
  std::vector<std::string> lines(1);
  size_t at = 0;
  while (at < text.size()) {
    const size_t space = text.find(' ', at);
    const std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
    const std::string joined = lines.back().empty() ? word : lines.back() + " " + word;
    // A word wider than `width` is not split: it gets a line of its own and overhangs.
    if (!lines.back().empty() && TextWidth(cr, joined) > width) lines.push_back(word);
    else lines.back() = joined;
    at = space == std::string::npos ? text.size() : space + 1;
  }
  return lines;
}

// Steps of 1, 2 or 5 times a power of ten, the smallest giving at most
// `most` steps over `span`.
double NiceStep(double span, int most) {
  // A span of 45 with at most 12 steps rejects 2 (22.5 steps) and returns 5 (9 steps). The span
  // must be finite, or the search does not end.
  for (double decade = 1e-3;; decade *= 10)
    for (double step : {1.0, 2.0, 5.0})
      if (span / (decade * step) <= most) return decade * step;
}

class Painter {
 public:
  // Keeps references into `report`, which must outlive the painter.
  Painter(cairo_t* cr, const DroneReport& report) : cr_(cr), report_(report), analysis_(report.analysis) {
    lowHz_ = PlotLowHz(analysis_);
    // At least an octave of axis, so that the logarithm X divides by cannot be zero at a very low
    // sample rate.
    highHz_ = std::max(analysis_.sampleRate / 2, lowHz_ * 2);
    double peak = -1e9;
    for (double power : analysis_.inputSpectrum) peak = std::max(peak, Db(power));
    for (double power : analysis_.outputSpectrum) peak = std::max(peak, Db(power));
    // Rounds up to a multiple of 10 dB with at least 0.5 dB of headroom: a peak of -3 dB gives 0,
    // one of -0.2 dB gives 10. With no power in either spectrum the axis starts at 0.
    topDb_ = peak > -1e8 ? 10 * std::ceil(peak / 10 + 0.05) : 0;
  }

  // The order is the stacking order: the grid lies under the curves, and the residue under the
  // input and output. The white fill comes first because a new RGB24 surface is black.
  void Paint() {
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
    cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, 12);
    Title();
    Warning();
    FrequencyGrid();
    if (!analysis_.Silent()) {
      Curve(analysis_.residueSpectrum, kResidue, 0.8);
      Curve(analysis_.inputSpectrum, kInput, 1.2);
      Curve(analysis_.outputSpectrum, kOutput, 1.2);
    }
    Markers();
    Legend();
    Strip();
  }

 private:
  // Equal ratios take equal widths. On an axis from 20 to 24000 Hz, 692.8 Hz, the geometric mean,
  // lands halfway, at x = 505.
  double X(double hz) const {
    const PlotArea& a = kSpectrumArea;
    return a.left + (a.right - a.left) * std::log(hz / lowHz_) / std::log(highHz_ / lowHz_);
  }
  // The top level maps to the marker band's lower edge, not the panel's top, so curves stay below
  // the markers. A level 60 dB under the top gives 114 + 266 * 0.5 = 247.
  double Y(double db) const {
    const PlotArea& a = kSpectrumArea;
    const double share = std::clamp((topDb_ - db) / kRangeDb, 0.0, 1.0);
    return a.markerBottom + (a.bottom - a.markerBottom) * share;
  }

  void Title() {
    SetColour(cr_, kInk);
    cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr_, 15);
    Text(cr_, kSpectrumArea.left, 22, PlotTitle(report_));
    // Back to the regular 12-point font, which all later text expects to find set.
    cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, 12);
    SetColour(cr_, kQuiet);
    const double seconds = analysis_.sampleRate > 0 ? analysis_.frames / analysis_.sampleRate : 0;
    Text(cr_, kSpectrumArea.left, 40,
         report_.method + " method; " + Label("%.0f Hz, ", analysis_.sampleRate) +
             Counted(analysis_.channels, "channel", "channels") + Label(", %.1f s", seconds));
  }

  // The tool's warning, without the file's name (the title has it), in at
  // most two lines.
  void Warning() {
    auto warning = DroneWarning(report_);
    if (!warning) return;
    // rfind from position 0 tests for a prefix only, so the name is left alone elsewhere in the
    // sentence.
    if (warning->rfind(report_.name + ": ", 0) == 0) warning->erase(0, report_.name.size() + 2);
    SetColour(cr_, kWarning);
    const auto lines = Wrapped(cr_, "warning: " + *warning, kSpectrumArea.right - kSpectrumArea.left);
    // Further lines are dropped, since a third would run into the legend.
    for (size_t i = 0; i < std::min<size_t>(lines.size(), 2); ++i) Text(cr_, kSpectrumArea.left, 57 + 14 * double(i), lines[i]);
  }

  void FrequencyGrid() {
    const PlotArea& a = kSpectrumArea;
    cairo_set_line_width(cr_, 1);
    for (const FrequencyTick& tick : FrequencyTicks(lowHz_, highHz_)) {
      // A line one pixel wide is centred on half a pixel, so that it fills one column instead of
      // blurring over two.
      const double x = std::round(X(tick.hz)) + 0.5;
      SetColour(cr_, tick.label.empty() ? kMinorGrid : kGrid);
      cairo_move_to(cr_, x, a.markerBottom);
      cairo_line_to(cr_, x, a.bottom);
      cairo_stroke(cr_);
      SetColour(cr_, kInk);
      cairo_move_to(cr_, x, a.bottom);
      cairo_line_to(cr_, x, a.bottom + (tick.label.empty() ? 3 : 5));
      cairo_stroke(cr_);
      if (!tick.label.empty()) Text(cr_, X(tick.hz), a.bottom + 17, tick.label, 0.5);
    }
    // topDb_ is a whole multiple of 10, so the steps are exact and both ends of the range get a
    // line, 13 in all.
    for (double db = topDb_; db >= topDb_ - kRangeDb; db -= 10) {
      // The stronger lines are those 0, 20, 40 ... dB below the top, whatever the top's own value.
      SetColour(cr_, std::fmod(topDb_ - db, 20) == 0 ? kGrid : kMinorGrid);
      cairo_move_to(cr_, a.left, std::round(Y(db)) + 0.5);
      cairo_line_to(cr_, a.right, std::round(Y(db)) + 0.5);
      cairo_stroke(cr_);
      SetColour(cr_, kInk);
      Text(cr_, a.left - 6, Y(db) + 4, Label("%.0f", db), 1);
    }
    SetColour(cr_, kInk);
    Text(cr_, (a.left + a.right) / 2, a.bottom + 33, "frequency (Hz; k = kHz), logarithmic", 0.5);
    UpwardText(cr_, 18, (a.markerBottom + a.bottom) / 2, "level (dB re a full-scale sine)");
    SetColour(cr_, kInk);
    cairo_rectangle(cr_, a.left + 0.5, a.top + 0.5, a.right - a.left - 1, a.bottom - a.top - 1);
    cairo_stroke(cr_);
  }

  // Per pixel column the loudest bin that falls into it, so narrow lines
  // stay visible; below one bin per column, the bin nearest.
  void Curve(const std::vector<double>& spectrum, Colour colour, double width) {
    // The spectrum needs at least two bins: bin 0 (DC) has no place on a logarithmic axis, so
    // indices are clamped to 1 ... last.
    const PlotArea& a = kSpectrumArea;
    const double binHz = analysis_.BinHz();
    const int last = int(spectrum.size()) - 1;
    // The clip keeps the stroke's width out of the marker band and the axis labels; the restore at
    // the end lifts it again.
    cairo_save(cr_);
    cairo_rectangle(cr_, a.left, a.markerBottom, a.right - a.left, a.bottom - a.markerBottom);
    cairo_clip(cr_);
    SetColour(cr_, colour);
    cairo_set_line_width(cr_, width);
    bool drawing = false;
    for (int column = int(a.left); column < int(a.right); ++column) {
      // The inverse of X, for the column's left and right edges.
      const double fromHz = lowHz_ * std::pow(highHz_ / lowHz_, (column - a.left) / (a.right - a.left));
      const double toHz = lowHz_ * std::pow(highHz_ / lowHz_, (column + 1 - a.left) / (a.right - a.left));
      int from = std::clamp(int(std::ceil(fromHz / binHz)), 1, last), to = std::clamp(int(std::floor(toHz / binHz)), 1, last);
      // With 1 Hz bins on a 20 to 24000 Hz axis, the second column spans 20.16 to 20.33 Hz: ceil
      // gives 21 and floor 20, so it holds no bin and takes the nearest, 20. Near 10 kHz a column
      // spans about 82 Hz, and the loudest of its bins counts.
      if (to < from) from = to = std::clamp(int(std::lround(fromHz / binHz)), 1, last);
      double loudest = 0;
      for (int k = from; k <= to; ++k) loudest = std::max(loudest, spectrum[k]);
      const double y = Y(Db(loudest));
      if (drawing) cairo_line_to(cr_, column + 0.5, y);
      else cairo_move_to(cr_, column + 0.5, y);
      drawing = true;
    }
    cairo_stroke(cr_);
    cairo_restore(cr_);
  }

  // Whole-pixel rectangles without antialiasing give the markers their exact colours, which
  // blended edges would not. The setting is undone by the restore.
  void Markers() {
    const PlotArea& a = kSpectrumArea;
    cairo_save(cr_);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    for (const bool treated : {false, true}) {  // treated ones on top where they meet
      SetColour(cr_, FromRgb(treated ? kTreatedMarker : kUntreatedMarker));
      for (const HarmonicLevel& harmonic : analysis_.harmonics) {
        // Each pass takes one kind of harmonic; those left of the axis are skipped, as X would put
        // them outside the panel.
        if (harmonic.treated != treated || harmonic.frequencyHz < lowHz_) continue;
        const double x = std::floor(X(harmonic.frequencyHz));
        cairo_rectangle(cr_, x, a.markerTop, 2, a.markerBottom - a.markerTop);
      }
      // Fills all rectangles of the pass at once and clears the path, so the second colour cannot
      // repaint the first pass's markers.
      cairo_fill(cr_);
    }
    cairo_restore(cr_);
  }

  // Moves `x` on to where the next entry starts: 18 for the swatch and its gap, the name's
  // advance, then 16 of space.
  void LegendEntry(double& x, Colour colour, const std::string& name) {
    const double y = kLegendY;
    SetColour(cr_, colour);
    cairo_rectangle(cr_, x, y - 8, 14, 8);
    cairo_fill(cr_);
    SetColour(cr_, kInk);
    Text(cr_, x + 18, y, name);
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, name.c_str(), &extents);
    x += 18 + extents.x_advance + 16;
  }

  void Legend() {
    double x = kSpectrumArea.left;
    LegendEntry(x, kInput, "input");
    LegendEntry(x, kOutput, "output");
    LegendEntry(x, kResidue, "residue (removed)");
    LegendEntry(x, FromRgb(kTreatedMarker), "treated harmonic");
    LegendEntry(x, FromRgb(kUntreatedMarker), "untreated harmonic");
  }

  void Strip() {
    const PlotArea& a = kSpectrumArea;
    const auto& timeline = analysis_.timeline;
    // At least a millisecond, because the time axis divides by it.
    const double seconds = std::max(analysis_.frames / analysis_.sampleRate, 1e-3);
    double high = -1e9, low = 1e9;
    for (const DroneWindow& window : timeline) {
      // Windows without power are left out of the range; a single silent one would otherwise
      // stretch the axis to -1e9 dB.
      for (double power : {window.inputPower, window.outputPower})
        if (power > 0) high = std::max(high, Db(power)), low = std::min(low, Db(power));
    }
    // Still crossed over when no window had any power; a fixed range then stands in.
    if (high < low) high = 0, low = -60;
    high = 10 * std::ceil(high / 10 + 0.05);
    // Levels from -51 to -23.4 dB give an axis from -60 to -20. The range is at least 20 dB, so
    // that small ripples of a steady drone do not fill the strip and the division in `y` is by
    // more than zero.
    low = std::min(10 * std::floor(low / 10 - 0.05), high - 20);
    auto x = [&](double t) { return a.left + (a.right - a.left) * std::clamp(t / seconds, 0.0, 1.0); };
    auto y = [&](double db) { return kStripTop + (kStripBottom - kStripTop) * std::clamp((high - db) / (high - low), 0.0, 1.0); };
    SetColour(cr_, kInk);
    Text(cr_, a.left, kStripTop - 7, "drone level over time, all harmonics");
    cairo_set_line_width(cr_, 1);
    const double dbStep = NiceStep(high - low, 6);
    // The small tolerance keeps the last line when repeated subtraction ends just below `low`; the
    // time axis does the same at its end.
    for (double db = high; db >= low - 1e-9; db -= dbStep) {
      SetColour(cr_, kGrid);
      cairo_move_to(cr_, a.left, std::round(y(db)) + 0.5);
      cairo_line_to(cr_, a.right, std::round(y(db)) + 0.5);
      cairo_stroke(cr_);
      SetColour(cr_, kInk);
      Text(cr_, a.left - 6, y(db) + 4, Label("%.0f", db), 1);
    }
    const double timeStep = NiceStep(seconds, 12);
    for (double t = 0; t <= seconds + 1e-9; t += timeStep) {
      const double px = std::round(x(t)) + 0.5;
      SetColour(cr_, kGrid);
      cairo_move_to(cr_, px, kStripTop);
      cairo_line_to(cr_, px, kStripBottom);
      cairo_stroke(cr_);
      SetColour(cr_, kInk);
      Text(cr_, x(t), kStripBottom + 15, Label(timeStep < 1 ? "%.1f" : "%.0f", t), 0.5);
    }
    SetColour(cr_, kInk);
    cairo_rectangle(cr_, a.left + 0.5, kStripTop + 0.5, a.right - a.left - 1, kStripBottom - kStripTop - 1);
    cairo_stroke(cr_);
    Text(cr_, (a.left + a.right) / 2, kStripBottom + 30, "time (s)", 0.5);
    UpwardText(cr_, 18, (kStripTop + kStripBottom) / 2, "level (dB)");
    // The output comes second and so lies on top where the two levels meet.
    for (const auto& [colour, output] : {std::pair{kInput, false}, std::pair{kOutput, true}}) {
      SetColour(cr_, colour);
      cairo_set_line_width(cr_, 1.5);
      for (size_t i = 0; i < timeline.size(); ++i) {
        const double power = output ? timeline[i].outputPower : timeline[i].inputPower;
        // A silent window's -1e9 dB is clamped by `y` to the strip's bottom edge.
        const double px = x(timeline[i].timeSeconds), py = y(Db(power));
        if (i == 0) cairo_move_to(cr_, px, py);
        else cairo_line_to(cr_, px, py);
      }
      // One window alone leaves only a move, which strokes nothing; a segment one pixel long makes
      // it visible.
      if (timeline.size() == 1) cairo_rel_line_to(cr_, 1, 0);
      cairo_stroke(cr_);
    }
  }

  // Borrowed: the caller creates and destroys the context.
  cairo_t* cr_;
  const DroneReport& report_;
  const DroneAnalysis& analysis_;
  double lowHz_ = 20, highHz_ = 22050, topDb_ = 0;
};

// The write callback for both formats. cairo may deliver the data in many pieces, so each is
// appended to the string passed as `closure`.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void Check(cairo_status_t status) {
  if (status != CAIRO_STATUS_SUCCESS)
    throw FileError(std::string("the picture cannot be drawn (") + cairo_status_to_string(status) + ")");
}

}  // namespace

PlotFormat PlotFormatFor(const std::string& path) {
  // Only the comparison uses the lower-case copy; the error below shows the path as given.
  const std::string name = Lower(path);
  auto endsWith = [&](const char* suffix) {
    const size_t n = std::strlen(suffix);
    return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
  };
  if (endsWith(".png")) return PlotFormat::kPng;
  if (endsWith(".svg")) return PlotFormat::kSvg;
  throw FileError(path + ": unknown picture format (use .png or .svg)");
}

std::string PlotTitle(const DroneReport& report) {
  const DroneAnalysis& analysis = report.analysis;
  const std::string name = report.name + ": ", at = Label("%.1f Hz", analysis.fundamentalHz);
  // An empty file is asked about first, so that it is reported as having no audio and not as
  // silent.
  if (analysis.Empty()) return name + "no audio";
  if (analysis.Silent()) return name + "silent input";
  if (!analysis.DroneFound()) {
    std::string title = name + "no drone at " + at;
    if (report.otherSeriesHz) title += Label("; a steady series at %.1f Hz is present", *report.otherSeriesHz);
    return title;
  }
  // Only treated harmonics count here, so the change is not diluted by those the method leaves
  // alone.
  const HarmonicGroup treated = TreatedTotal(analysis);
  const auto in = Decibels(treated.inputPower), out = Decibels(treated.outputPower);
  // Where the drone was found off the setting (the tracking method follows
  // it within 2.5 %), the title says where.
  const auto found = analysis.MeasuredFundamental();
  std::string title = name + "drone at " + at;
  // Differences under 0.05 Hz are too small for the one decimal shown. Set to 236.5 and found at
  // 237.1, the title reads "drone at 237.1 Hz (236.5 Hz set)".
  if (found && std::fabs(found->medianHz - analysis.fundamentalHz) >= 0.05)
    title = name + "drone at " + Label("%.1f Hz", found->medianHz) + " (" + at + " set)";
  title += ": ";
  if (treated.Count() == 0) return title + "no harmonic treated";
  title += Counted(treated.Count(), "harmonic", "harmonics");
  if (in && out) {
    // Rounded before the sign is tested, so wording and figure agree: -24.23 becomes 24.2 dB
    // removed, while -0.04 rounds to zero and counts as not lowered.
    const double change = std::round((*out - *in) * 10) / 10;
    // A typographic minus, as in print.
    title += change < 0 ? ", \u2212" + Label("%.1f dB removed", -change) : Label(", %+.1f dB (not lowered)", change);
  } else if (in) {
    // Input power but no output power has no finite change in dB. With neither, the title ends at
    // the count.
    title += ", all removed";
  }
  return title;
}

std::vector<FrequencyTick> FrequencyTicks(double lowHz, double highHz) {
  std::vector<FrequencyTick> ticks;
  const bool labelEvery = highHz / lowHz < 10;
  // Starts at the power of ten at or below `lowHz`: for 20 Hz that is 10, whose first step is
  // skipped as lying below the axis.
  for (double decade = std::pow(10, std::floor(std::log10(lowHz))); decade <= highHz; decade *= 10)
    for (int step = 1; step <= 9; ++step) {
      const double hz = decade * step;
      // The relative tolerance keeps a tick that sits on either end of the axis despite rounding
      // in the products.
      if (hz < lowHz * (1 - 1e-9) || hz > highHz * (1 + 1e-9)) continue;
      const bool labelled = labelEvery || step == 1 || step == 2 || step == 3 || step == 5 || step == 7;
      ticks.push_back({hz, labelled ? HzLabel(hz) : ""});
    }
  return ticks;
}

// Half the fundamental leaves an octave of axis below the first harmonic: 30 Hz starts the axis at
// 15.
double PlotLowHz(const DroneAnalysis& analysis) { return std::min(20.0, analysis.fundamentalHz / 2); }

std::string RenderDronePlot(const DroneReport& report, PlotFormat format) {
  std::string bytes;
  cairo_surface_t* surface = format == PlotFormat::kPng
                                 ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPlotWidth, kPlotHeight)
                                 : cairo_svg_surface_create_for_stream(Append, &bytes, kPlotWidth, kPlotHeight);
  // Declared after `bytes` so that it is destroyed first: an SVG surface may still write into the
  // string while it is being destroyed.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> owned(surface, cairo_surface_destroy);
  Check(cairo_surface_status(surface));
  cairo_t* cr = cairo_create(surface);
  Painter(cr, report).Paint();
  // The status is read before the context goes, and checked after, so that a throw does not leak
  // the context.
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  Check(drawn);
  if (format == PlotFormat::kPng) Check(cairo_surface_write_to_png_stream(surface, Append, &bytes));
  // Finishing makes the SVG surface write out the rest of its document; before this `bytes` may be
  // incomplete. Write errors show up in the status that follows.
  cairo_surface_finish(surface);
  Check(cairo_surface_status(surface));
  return bytes;
}

}  // namespace quelo::cli
