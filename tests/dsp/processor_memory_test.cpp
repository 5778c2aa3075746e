#include "dsp/processor_memory.h"

#include <gtest/gtest.h>

#include "dsp/spectral_processor.h"
#include "tests/support/allocation_counter.h"

namespace quelo::test {
namespace {

int64_t BytesInitAllocates(int64_t base, int64_t overlap, int64_t pad, float rate) {
  SpectralProcessor p;
  const int64_t before = test::AllocatedBytes();
  p.Init(base, overlap, pad, rate);
  return test::AllocatedBytes() - before;
}

// The figure hosts check against the bound must be what Init really takes,
// at every frame size from the smallest to the largest and with padding.
TEST(ProcessorMemory, EqualsWhatInitAllocates) {
  struct Case { int64_t base, overlap, pad; float rate; };
  const Case cases[] = {{4096, 3, 1, 62.0f},     {4096, 3, 1, 8000.0f},   {4096, 3, 1, 44100.0f},
                        {4096, 3, 1, 96000.0f},  {4096, 3, 1, 705600.0f}, {4096, 3, 1, 8.0e6f},
                        {1024, 4, 2, 48000.0f},  {2048, 3, 4, 22050.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(ProcessorMemoryBytes(c.base, c.overlap, c.pad, c.rate), BytesInitAllocates(c.base, c.overlap, c.pad, c.rate))
        << c.base << ", " << c.overlap << ", " << c.pad << " at " << c.rate << " Hz";
  }
}

TEST(ProcessorMemory, BoundRefusesHugeHeadersAndServesRealStreams) {
  struct Case { int64_t channels; double rate; bool fits; };
  const Case cases[] = {
      {1, 8.0e6, true},        // the largest frame
      {64, 192000.0, true},    // a large session
      {2, 5644800.0, true},    // stereo at a high DSD-like rate
      {1024, 5644800.0, false},// a 20 KB WAV header: 31 GB
      {97, 1058400.0, false},  // a 300-byte AU header: 725 MB
      {480, 48000.0, true},    // hundreds of channels at a common rate
  };
  for (const Case& c : cases) EXPECT_EQ(FitsEffectMemory(c.channels, c.rate), c.fits) << c.channels << " at " << c.rate;
  EXPECT_EQ(EffectMemoryBytes(2, 44100.0), 2 * ProcessorMemoryBytes(4096, 3, 1, 44100.0f));
  EXPECT_EQ(EffectMemoryBytes(1, 0.0), 0);
}

}  // namespace
}  // namespace quelo::test
