// The picture: a PNG that decodes at the stated size with every harmonic's
// marker at the pixel its frequency gives on the log axis (treated and
// untreated told apart), an SVG, and the formats by extension.
#include "cli/drone_plot.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "cli/sound_file.h"
#include "tests/cli/report_test_support.h"

namespace quelo::cli {
namespace {

// A read position in PNG bytes held elsewhere. The string is referenced, not copied, so it must
// outlive the reader.
struct Reader {
  const std::string& bytes;
  size_t at = 0;
};

// Cairo's read callback: it delivers exactly the length asked for or fails. The position never
// passes the end, so the unsigned subtraction cannot wrap.
cairo_status_t Read(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<Reader*>(closure);
  if (reader->bytes.size() - reader->at < length) return CAIRO_STATUS_READ_ERROR;
  std::copy_n(reader->bytes.data() + reader->at, length, data);
  reader->at += length;
  return CAIRO_STATUS_SUCCESS;
}

using Image = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// A failed decode still returns a surface, one in an error state, so callers check
// cairo_surface_status before they touch its pixels.
Image Decode(const std::string& png) {
  Reader reader{png};
  return Image(cairo_image_surface_create_from_png_stream(Read, &reader), cairo_surface_destroy);
}

// Reads one pixel as 0xRRGGBB. Cairo stores 32-bit pixels in native byte order, so copying them
// into an integer works on either endianness; the mask drops the top byte, which is alpha or
// unused. The coordinates are not checked.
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
    const DroneReport report = testing::CleanedDroneReport(8000, 500, 2, everyHarmonic);
    const Image image = Decode(RenderDronePlot(report, PlotFormat::kPng));
    ASSERT_EQ(cairo_surface_status(image.get()), CAIRO_STATUS_SUCCESS);
    // Cairo requires a flush before the pixel data is read directly.
    cairo_surface_flush(image.get());
    EXPECT_EQ(cairo_image_surface_get_width(image.get()), kPlotWidth);
    EXPECT_EQ(cairo_image_surface_get_height(image.get()), kPlotHeight);

    const PlotArea& area = kSpectrumArea;
    const double lowHz = 20, highHz = 4000;  // 20 Hz to half the rate, logarithmic
    // Maps 20 Hz to the left edge and 4000 Hz to the right: 500 Hz lies at ln(25) / ln(200), about
    // 0.61 of the width.
    auto column = [&](double hz) { return int(std::floor(area.left + (area.right - area.left) * std::log(hz / lowHz) / std::log(highHz / lowHz))); };
    const int row = int(area.markerTop + area.markerBottom) / 2;
    const unsigned marker = everyHarmonic ? kTreatedMarker : kUntreatedMarker;
    for (int n = 1; n <= 7; ++n) {
      const double hz = 500.0 * n;
      EXPECT_EQ(Pixel(image.get(), column(hz), row), marker) << n;
      // Checking the next column as well requires a marker at least two pixels wide.
      EXPECT_EQ(Pixel(image.get(), column(hz) + 1, row), marker) << n;
      // The geometric mean of two neighbouring harmonics lies midway between them on a log axis:
      // about 707 Hz for 500 and 1000 Hz. For n = 7 it is about 3742 Hz, still inside the plot.
      const unsigned between = Pixel(image.get(), column(hz * std::sqrt(double(n + 1) / n)), row);
      EXPECT_NE(between, kTreatedMarker) << n;
      EXPECT_NE(between, kUntreatedMarker) << n;
    }
    EXPECT_EQ(Pixel(image.get(), column(250), row), 0xFFFFFFu) << "no marker below the fundamental";
  }
}

TEST(DronePlot, SvgAndTheFormatByExtension) {
  const std::string svg = RenderDronePlot(testing::CleanedDroneReport(8000, 236.5, 1), PlotFormat::kSvg);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("width=\"960\""), std::string::npos);
  // The extension counts in either case, while the bare name "png" below has no extension and is
  // refused like an unknown one.
  EXPECT_EQ(PlotFormatFor("a/b.PNG"), PlotFormat::kPng);
  EXPECT_EQ(PlotFormatFor("b.svg"), PlotFormat::kSvg);
  EXPECT_THROW(PlotFormatFor("b.jpg"), FileError);
  EXPECT_THROW(PlotFormatFor("png"), FileError);
  // Silent and empty inputs still draw.
  for (double seconds : {0.0, 1.0})
    EXPECT_EQ(cairo_surface_status(Decode(RenderDronePlot(testing::CleanedDroneReport(8000, 236.5, seconds, false, 0),
                                                          PlotFormat::kPng)).get()),
              CAIRO_STATUS_SUCCESS);
}

}  // namespace
}  // namespace quelo::cli
