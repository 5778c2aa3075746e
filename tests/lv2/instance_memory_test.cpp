// The figure the LV2 instantiate checks against the memory bound must be
// what Create really allocates: the processors, the dry delays and the
// instance.
#include <gtest/gtest.h>

#include "dsp/processor_memory.h"
#include "lv2/suppressor_instance.h"
#include "tests/support/allocation_counter.h"

namespace quelo::test {

using namespace quelo::lv2;

namespace {

TEST(Lv2InstanceMemory, EqualsWhatCreateAllocates) {
  struct Case { int channels; double rate; };
  const Case cases[] = {{1, 62.0}, {2, 44100.0}, {1, 96000.0}, {2, 8.0e6}};
  for (const Case& c : cases) {
    const int64_t before = test::AllocatedBytes();
    const auto instance = SuppressorInstance::Create(c.channels, c.rate);
    const int64_t allocated = test::AllocatedBytes() - before;
    ASSERT_NE(instance, nullptr) << c.channels << " at " << c.rate;
    EXPECT_EQ(SuppressorInstance::MemoryBytes(c.channels, c.rate), allocated) << c.channels << " at " << c.rate;
    // The dry delays, N floats per channel, come on top of the processors.
    EXPECT_GE(allocated, EffectMemoryBytes(c.channels, c.rate) +
                             c.channels * DelayLine::MemoryBytes(instance->LatencyFrames()));
  }
}

TEST(Lv2InstanceMemory, RefusedWhereCreateRefuses) {
  struct Case { int channels; double rate; };
  const Case cases[] = {{0, 44100.0}, {3, 44100.0}, {1, 60.0}, {2, 8.5e6}};
  for (const Case& c : cases) {
    EXPECT_EQ(SuppressorInstance::MemoryBytes(c.channels, c.rate), 0) << c.channels << " at " << c.rate;
    EXPECT_EQ(SuppressorInstance::Create(c.channels, c.rate), nullptr) << c.channels << " at " << c.rate;
  }
  // The largest instance the plug-in offers stays within the bound.
  EXPECT_LE(SuppressorInstance::MemoryBytes(kMaxChannels, 8.0e6), kMaxEffectMemoryBytes);
}

}  // namespace
}  // namespace quelo::test
