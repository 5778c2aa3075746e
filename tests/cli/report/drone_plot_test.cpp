// The picture: a PNG that decodes at the stated size with every harmonic's
// marker at the pixel its frequency gives on the log axis (treated and
// untreated told apart), an SVG, the formats by extension, the title saying
// what was found and removed, the warning drawn, and the axes' ticks.
#include "cli/report/drone_plot.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "cli/files/file_error.h"
#include "tests/cli/report/report_test_support.h"

namespace quelo::test {

using namespace quelo::cli;

namespace {

struct Reader {
  const std::string& bytes;
  size_t at = 0;
};

cairo_status_t Read(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<Reader*>(closure);
  if (reader->bytes.size() - reader->at < length) return CAIRO_STATUS_READ_ERROR;
  std::copy_n(reader->bytes.data() + reader->at, length, data);
  reader->at += length;
  return CAIRO_STATUS_SUCCESS;
}

using Image = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

Image Decode(const std::string& png) {
  Reader reader{png};
  return Image(cairo_image_surface_create_from_png_stream(Read, &reader), cairo_surface_destroy);
}

unsigned Pixel(cairo_surface_t* image, int x, int y) {
  const unsigned char* row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
  uint32_t argb;
  std::memcpy(&argb, row + 4 * x, 4);
  return argb & 0xFFFFFF;
}

TEST(DronePlot, PngDecodesAtItsSizeWithEveryHarmonicMarkedAtItsFrequency) {
  // 500 Hz at 8 kHz: harmonics 500 ... 3500 Hz; the method treats those
  // below 500 Hz (none) or every one.
  for (const bool everyHarmonic : {false, true}) {
    const DroneReport report = CleanedDroneReport(8000, 500, 2, everyHarmonic);
    const Image image = Decode(RenderDronePlot(report, PlotFormat::kPng));
    ASSERT_EQ(cairo_surface_status(image.get()), CAIRO_STATUS_SUCCESS);
    cairo_surface_flush(image.get());
    EXPECT_EQ(cairo_image_surface_get_width(image.get()), kPlotWidth);
    EXPECT_EQ(cairo_image_surface_get_height(image.get()), kPlotHeight);

    const PlotArea& area = kSpectrumArea;
    const double lowHz = 20, highHz = 4000;  // 20 Hz to half the rate, logarithmic
    auto column = [&](double hz) { return int(std::floor(area.left + (area.right - area.left) * std::log(hz / lowHz) / std::log(highHz / lowHz))); };
    const int row = int(area.markerTop + area.markerBottom) / 2;
    const unsigned marker = everyHarmonic ? kTreatedMarker : kUntreatedMarker;
    for (int n = 1; n <= 7; ++n) {
      const double hz = 500.0 * n;
      EXPECT_EQ(Pixel(image.get(), column(hz), row), marker) << n;
      EXPECT_EQ(Pixel(image.get(), column(hz) + 1, row), marker) << n;
      const unsigned between = Pixel(image.get(), column(hz * std::sqrt(double(n + 1) / n)), row);
      EXPECT_NE(between, kTreatedMarker) << n;
      EXPECT_NE(between, kUntreatedMarker) << n;
    }
    EXPECT_EQ(Pixel(image.get(), column(250), row), 0xFFFFFFu) << "no marker below the fundamental";
  }
}

TEST(DronePlot, SvgAndTheFormatByExtension) {
  const std::string svg = RenderDronePlot(CleanedDroneReport(8000, 236.5, 1), PlotFormat::kSvg);
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("width=\"960\""), std::string::npos);
  EXPECT_EQ(PlotFormatFor("a/b.PNG"), PlotFormat::kPng);
  EXPECT_EQ(PlotFormatFor("b.svg"), PlotFormat::kSvg);
  EXPECT_THROW(PlotFormatFor("b.jpg"), FileError);
  EXPECT_THROW(PlotFormatFor("png"), FileError);
  // Silent and empty inputs still draw.
  for (double seconds : {0.0, 1.0})
    EXPECT_EQ(cairo_surface_status(Decode(RenderDronePlot(CleanedDroneReport(8000, 236.5, seconds, false, 0),
                                                          PlotFormat::kPng)).get()),
              CAIRO_STATUS_SUCCESS);
}

TEST(DronePlot, TitleSaysWhatWasFoundAndRemoved) {
  DroneReport elsewhere = CleanedDroneReport(8000, 50, 2, true, 0.1, 236.5);  // 50 Hz hum, 236.5 Hz set
  elsewhere.otherSeriesHz = 50;
  DroneReport noSeries = elsewhere;
  noSeries.otherSeriesHz.reset();
  struct Case {
    DroneReport report;
    std::string title;
  };
  const Case cases[] = {
      // Every harmonic below 4 kHz brought down by 20 dB.
      {CleanedDroneReport(8000, 236.5, 2, true), "in.wav: drone at 236.5 Hz: 16 harmonics, \u221220.0 dB removed"},
      {CleanedDroneReport(44100, 236.5, 2), "in.wav: drone at 236.5 Hz: 11 harmonics, \u221220.0 dB removed"},
      {CleanedDroneReport(8000, 240, 2, true, 0.1, 236.5),
       "in.wav: drone at 240.0 Hz (236.5 Hz set): 16 harmonics, \u221220.0 dB removed"},
      {elsewhere, "in.wav: no drone at 236.5 Hz; a steady series at 50.0 Hz is present"},
      {noSeries, "in.wav: no drone at 236.5 Hz"},
      {CleanedDroneReport(8000, 236.5, 1, false, 0), "in.wav: silent input"},
      {CleanedDroneReport(8000, 236.5, 0), "in.wav: no audio"},
  };
  for (const Case& c : cases) EXPECT_EQ(PlotTitle(c.report), c.title);
}

// What the title and the warning say changes the picture: the warning's
// lines are drawn (in the band between the title and the legend).
TEST(DronePlot, TheWarningIsOnThePicture) {
  DroneReport hum = CleanedDroneReport(8000, 50, 2, true, 0.1, 236.5);
  hum.otherSeriesHz = 50;
  ASSERT_TRUE(DroneWarning(hum));
  const DroneReport clean = CleanedDroneReport(8000, 236.5, 2, true);
  ASSERT_FALSE(DroneWarning(clean));
  auto inkInWarningBand = [](const DroneReport& report) {
    const Image image = Decode(RenderDronePlot(report, PlotFormat::kPng));
    cairo_surface_flush(image.get());
    int inked = 0;
    for (int y = 46; y < 76; ++y)
      for (int x = 0; x < kPlotWidth; ++x) inked += Pixel(image.get(), x, y) != 0xFFFFFFu;
    return inked;
  };
  EXPECT_GT(inkInWarningBand(hum), 500);
  EXPECT_EQ(inkInWarningBand(clean), 0);
}

// Labels close enough to read a harmonic's frequency: at most a factor of
// 2 apart over any span, a tick at every 1 to 9 times a power of ten.
TEST(DronePlot, FrequencyTicksAreCloseEnoughToRead) {
  struct Case {
    double low, high;
    const char* someLabels;
  };
  const Case cases[] = {{20, 22050, "20 30 50 70 100 200 300 500 700 1k 2k 3k 5k 7k 10k 20k"},
                        {20, 4000, "20 30 50 70 100 200 300 500 700 1k 2k 3k"},
                        {10, 48000, "10 20 30 50 70 100"},
                        {20, 150, "20 30 40 50 60 70 80 90 100"}};
  for (const Case& c : cases) {
    const auto ticks = FrequencyTicks(c.low, c.high);
    std::string labels;
    double last = 0;
    for (const FrequencyTick& tick : ticks) {
      EXPECT_GE(tick.hz, c.low);
      EXPECT_LE(tick.hz, c.high);
      if (tick.label.empty()) continue;
      if (last > 0) {
        EXPECT_LE(tick.hz / last, 2.0 + 1e-9) << tick.label;
      }
      last = tick.hz;
      labels += (labels.empty() ? "" : " ") + tick.label;
    }
    EXPECT_EQ(labels.rfind(c.someLabels, 0), 0u) << labels;
  }
  EXPECT_EQ(FrequencyTicks(20, 22050).size(), 8u + 9 + 9 + 2);  // 20-90, 100-900, 1k-9k, 10k, 20k
}

}  // namespace
}  // namespace quelo::test
