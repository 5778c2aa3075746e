// run must be real-time safe: once running, the plug-in allocates nothing,
// whatever block sizes, buffer sharing, intensity, method and fundamental
// changes or switches of bypass and listening (each starting a fade) the
// host brings, with every meter connected and written.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "lv2/plugin_uris.h"
#include "tests/lv2/bundle_host.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/signals.h"

namespace quelo::test {
namespace {

// Each plug-in is built, wired by hand to local variables and buffers, run once as a warm-up, then
// run 32 times (4 passes over 8 block sizes) under the allocation counter.
TEST(Lv2Run, AllocatesNothingAfterTheFirstRun) {
  constexpr double kRate = 48000.0;
  constexpr uint32_t kBlocks[] = {0, 1, 480, 1365, 7, 4096, 64, 2000};
  BundleWorld world;
  for (const char* uri : {lv2::kMonoUri, lv2::kStereoUri}) {
    SCOPED_TRACE(uri);
    std::unique_ptr<HostedPlugin> plugin;
    // The counter sees allocations made inside the plug-in's module.
    EXPECT_GT(AllocationsDuring([&] { plugin = std::make_unique<HostedPlugin>(world, uri, kRate); }), 0);
    ASSERT_TRUE(plugin->instantiated());

    const LilvPlugin* description = world.Find(uri);
    const bool stereo = plugin->channels() == 2;
    const std::vector<const char*> inputs = stereo ? std::vector{"in_l", "in_r"} : std::vector{"in"};
    const std::vector<const char*> outputs = stereo ? std::vector{"out_l", "out_r"} : std::vector{"out"};
    // Mono needs both buffers too, since channel c reads buffers[c] and writes buffers[1 - c].
    // Their 4096 frames match the largest entry in kBlocks, so a larger block size there needs
    // longer buffers.
    std::vector<std::vector<float>> buffers(2, Drone(kRate, 4096));
    float intensity = 0.5f;
    float enabled = 1.0f;
    float listenRemoved = 0.0f;
    float method = 1.0f;
    float fundamental = 236.5f;
    lilv_instance_connect_port(plugin->instance(), world.PortIndex(description, "intensity"), &intensity);
    lilv_instance_connect_port(plugin->instance(), world.PortIndex(description, "enabled"), &enabled);
    lilv_instance_connect_port(plugin->instance(), world.PortIndex(description, "listen_removed"), &listenRemoved);
    lilv_instance_connect_port(plugin->instance(), world.PortIndex(description, "method"), &method);
    lilv_instance_connect_port(plugin->instance(), world.PortIndex(description, "fundamental"), &fundamental);
    // NaN marks a meter as unwritten until the plug-in stores a value. The ports keep pointers to
    // these elements, so the vector must not be resized once they are connected.
    std::vector<float> meters(4, std::numeric_limits<float>::quiet_NaN());
    const char* meterSymbols[] = {"removed_level", "held_fundamental", "admitted_harmonics", "drone_held"};
    for (size_t m = 0; m < meters.size(); ++m) {
      lilv_instance_connect_port(plugin->instance(), world.PortIndex(description, meterSymbols[m]), &meters[m]);
    }
    for (size_t c = 0; c < inputs.size(); ++c) {
      lilv_instance_connect_port(plugin->instance(), world.PortIndex(description, inputs[c]), buffers[c].data());
      // In stereo the buffers cross over: out_l writes the buffer in_r reads, and out_r the one
      // in_l reads.
      lilv_instance_connect_port(plugin->instance(), world.PortIndex(description, outputs[c]), buffers[1 - c].data());
    }
    // This run stays outside the count, so one-time allocations on first use are tolerated.
    lilv_instance_run(plugin->instance(), 4096);

    const int64_t allocations = AllocationsDuring([&] {
      for (int pass = 0; pass < 4; ++pass) {
        for (uint32_t frames : kBlocks) {
          intensity = pass * 0.4f - 0.2f;  // crosses both ends of the range
          // Parity flips the switch between blocks: 0 on, 1 off, 480 on, 1365 and 7 off, 4096 on.
          enabled = frames % 2 == 0 ? 1.0f : 0.0f;
          listenRemoved = pass % 2 == 0 ? 0.0f : 1.0f;
          // Blocks of 0, 480 and 1365 frames select method 0, the others method 1, so the method
          // changes within each pass.
          method = frames % 3 == 0 ? 0.0f : 1.0f;
          fundamental = 30.0f + 0.5f * static_cast<float>(frames);  // 30 ... 2078 Hz, both ends clamped
          lilv_instance_run(plugin->instance(), frames);
        }
      }
    });
    EXPECT_EQ(allocations, 0);
    for (float meter : meters) EXPECT_FALSE(std::isnan(meter)) << "a meter was never written";
  }
}

}  // namespace
}  // namespace quelo::test
