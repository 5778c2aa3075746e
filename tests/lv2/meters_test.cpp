// The meters a host shows: four output control ports telling the level of
// what the plug-in removes, the fundamental the tracking method holds, how
// many harmonics it has admitted and whether it holds a drone.
#include <gtest/gtest.h>

#include <lv2/core/lv2.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>

#include "dsp/spectral_processor.h"
#include "lv2/plugin_uris.h"
#include "tests/lv2/bundle_host.h"
#include "tests/support/signals.h"

namespace quelo::test {
namespace {

using quelo::lv2::kMonoUri;
using quelo::lv2::kStereoUri;

constexpr uint32_t kUnevenBlocks[] = {0, 1, 7, 4096, 333, 1, 0, 1500, 64, 2731, 5, 9000};

class Meters : public ::testing::Test {
 protected:
  BundleWorld world_;
};

std::string NodeString(LilvNode* node) {
  std::string text = node ? lilv_node_as_string(node) : "";
  lilv_node_free(node);
  return text;
}

TEST_F(Meters, AreOutputControlPortsWithUnitsAndRanges) {
  struct PortCase {
    const char* symbol;
    const char* name;
    const char* unit;      // null: none
    const char* property;  // null: none
    float min, max;
  };
  const PortCase cases[] = {
      {"removed_level", "Level removed", LV2_UNITS__db, nullptr, -90.0f, 0.0f},
      {"held_fundamental", "Held fundamental", LV2_UNITS__hz, nullptr, 0.0f, 1025.0f},
      {"admitted_harmonics", "Harmonics admitted", nullptr, LV2_CORE__integer, 0.0f, 4096.0f},
      {"drone_held", "Drone held", nullptr, LV2_CORE__toggled, 0.0f, 1.0f},
  };
  LilvWorld* w = world_.world();
  LilvNode* controlPort = lilv_new_uri(w, LV2_CORE__ControlPort);
  LilvNode* outputPort = lilv_new_uri(w, LV2_CORE__OutputPort);
  LilvNode* unit = lilv_new_uri(w, LV2_UNITS__unit);
  LilvNode* comment = lilv_new_uri(w, LILV_NS_RDFS "comment");
  for (const char* uri : {kMonoUri, kStereoUri}) {
    const LilvPlugin* p = world_.Find(uri);
    ASSERT_NE(p, nullptr) << uri;
    for (const PortCase& c : cases) {
      SCOPED_TRACE(std::string(uri) + " " + c.symbol);
      const LilvPort* port = lilv_plugin_get_port_by_index(p, world_.PortIndex(p, c.symbol));
      EXPECT_TRUE(lilv_port_is_a(p, port, controlPort) && lilv_port_is_a(p, port, outputPort));
      EXPECT_EQ(NodeString(lilv_port_get_name(p, port)), c.name);
      LilvNodes* comments = lilv_port_get_value(p, port, comment);
      EXPECT_EQ(lilv_nodes_size(comments), 1u);
      lilv_nodes_free(comments);
      LilvNode *min = nullptr, *max = nullptr;
      lilv_port_get_range(p, port, nullptr, &min, &max);
      EXPECT_EQ(min ? lilv_node_as_float(min) : NAN, c.min);
      EXPECT_EQ(max ? lilv_node_as_float(max) : NAN, c.max);
      lilv_node_free(min), lilv_node_free(max);
      LilvNodes* units = lilv_port_get_value(p, port, unit);
      EXPECT_EQ(units ? lilv_nodes_size(units) : 0u, c.unit ? 1u : 0u);
      if (units && c.unit) {
        EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(units)), c.unit);
      }
      lilv_nodes_free(units);
      LilvNodes* properties = lilv_port_get_properties(p, port);
      EXPECT_EQ(properties ? lilv_nodes_size(properties) : 0u, c.property ? 1u : 0u);
      lilv_nodes_free(properties);
      if (c.property) {
        LilvNode* property = lilv_new_uri(w, c.property);
        EXPECT_TRUE(lilv_port_has_property(p, port, property));
        lilv_node_free(property);
      }
    }
  }
  for (LilvNode* n : {controlPort, outputPort, unit, comment}) lilv_node_free(n);
}

// A harmonic series of `fundamental` with harmonics 1/n below 5 kHz.
std::vector<float> Series(double rate, size_t length, double fundamental, float scale) {
  std::vector<float> signal(length, 0.0f);
  for (int n = 1; n * fundamental < 5000.0; ++n) {
    const double step = 2.0 * std::numbers::pi * n * fundamental / rate;
    for (size_t t = 0; t < length; ++t) {
      signal[t] += static_cast<float>(scale / n * std::sin(step * static_cast<double>(t) + 0.7 * n * n));
    }
  }
  return signal;
}

// What the meters must read after a run, worked out from processors fed
// the same blocks directly and the input delayed by the frame.
class ExpectedMeters {
 public:
  ExpectedMeters(const Channels& input, double rate, SuppressionMethod method, float fundamental)
      : input_(input), dry_(Delayed(input, static_cast<size_t>(GeometryFor(rate).frameSize))),
        processors_(input.size()), processed_(input.size(), std::vector<float>(input[0].size())) {
    for (SpectralProcessor& processor : processors_) {
      processor.InitForRate(static_cast<float>(rate));
      processor.SetMethod(method);
      processor.SetFundamental(fundamental);
    }
  }

  MeterPorts AfterRun(size_t end, uint32_t frames) {
    const size_t start = end - frames;
    double loudest = 0.0;
    for (size_t c = 0; c < processors_.size(); ++c) {
      processors_[c].Process(frames, input_[c].data() + start, processed_[c].data() + start, 0.5f);
      double energy = 0.0;
      for (size_t t = start; t < end; ++t) energy += std::pow(double(dry_[c][t]) - processed_[c][t], 2);
      loudest = std::max(loudest, energy);
    }
    if (frames > 0) {
      const double db = loudest > 0.0 ? 10.0 * std::log10(loudest / frames) : -90.0;
      level_ = static_cast<float>(std::clamp(db, -90.0, 0.0));
    }
    // The channel holding a drone with the most harmonics, else the one
    // with the most admitted; the first on a tie.
    MeterPorts best{level_, 0.0f, 0.0f, 0.0f};
    for (const SpectralProcessor& processor : processors_) {
      if (processor.ActiveMethod() != SuppressionMethod::kTracking) continue;
      const TrackingSuppression& tracking = processor.Tracking();
      const float held = tracking.DroneHeld() ? 1.0f : 0.0f;
      const float count = static_cast<float>(std::min<int64_t>(tracking.AdmittedCount(), 4096));
      if (held > best.droneHeld || (held == best.droneHeld && count > best.admittedHarmonics)) {
        best = {level_, held > 0.0f ? static_cast<float>(tracking.F0()) : 0.0f, count, held};
      }
    }
    return best;
  }

 private:
  static FrameGeometry GeometryFor(double rate) {
    return ComputeFrameGeometry(kBaseFrameSize, kOverlapFactor, static_cast<float>(rate));
  }

  const Channels& input_;
  Channels dry_;
  std::vector<SpectralProcessor> processors_;
  Channels processed_;
  float level_ = -90.0f;
};

struct FollowCase {
  const char* name;
  const char* uri;
  double rate;
  SuppressionMethod method;
  float enabled, listenRemoved;
};
void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

class MetersFollow : public Meters, public ::testing::WithParamInterface<FollowCase> {};

// After every run, whatever its size (0 and 1 included), the meters read
// what the processors hold at that sample, and the level of what they took
// out of that run's delayed input, in every output mode.
TEST_P(MetersFollow, WhatTheProcessorsHoldAfterEveryRun) {
  const FollowCase& c = GetParam();
  const double kRate = c.rate;
  const size_t length = static_cast<size_t>(2.5 * kRate);
  HostedPlugin plugin(world_, c.uri, kRate);
  ASSERT_TRUE(plugin.instantiated());
  plugin.set_method(static_cast<float>(c.method));
  plugin.set_enabled(c.enabled);
  plugin.set_listen_removed(c.listenRemoved);
  // Stereo: the drone starts first on the right, so that the meters follow
  // the second channel until the first holds it too.
  const size_t leftOnset = plugin.channels() == 2 ? static_cast<size_t>(1.2 * kRate) : 4096;
  Channels input{Mix(Drone(kRate, length, 0.05f, leftOnset), Tone(kRate, length, 1000.0, 0.2f))};
  if (plugin.channels() == 2) input.push_back(Mix(Drone(kRate, length, 0.2f, 4096), Tone(kRate, length, 700.0, 0.1f)));
  ExpectedMeters expected(input, kRate, c.method, kDefaultFundamental);
  int64_t runs = 0, held = 0;
  plugin.Process(input, kUnevenBlocks, Buffers::kSeparate, [&](size_t done, uint32_t frames) {
    const MeterPorts want = expected.AfterRun(done, frames);
    const MeterPorts& got = plugin.meters();
    ASSERT_NEAR(got.removedLevel, want.removedLevel, 1e-3) << "at " << done;
    ASSERT_EQ(got.heldFundamental, want.heldFundamental) << "at " << done;
    ASSERT_EQ(got.admittedHarmonics, want.admittedHarmonics) << "at " << done;
    ASSERT_EQ(got.droneHeld, want.droneHeld) << "at " << done;
    ++runs;
    held += got.droneHeld > 0.0f;
  });
  EXPECT_GT(runs, 20);
  // The comparison bites: the tracking method comes to hold the drone.
  if (c.method == SuppressionMethod::kTracking) {
    EXPECT_GT(held, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MetersFollow,
    ::testing::Values(
        FollowCase{"mono_tracking", kMonoUri, 48000.0, SuppressionMethod::kTracking, 1.0f, 0.0f},
        FollowCase{"mono_tracking_96k", kMonoUri, 96000.0, SuppressionMethod::kTracking, 1.0f, 0.0f},
        FollowCase{"stereo_tracking", kStereoUri, 44100.0, SuppressionMethod::kTracking, 1.0f, 0.0f},
        FollowCase{"stereo_tracking_bypassed", kStereoUri, 48000.0, SuppressionMethod::kTracking, 0.0f, 0.0f},
        FollowCase{"mono_median_listening", kMonoUri, 48000.0, SuppressionMethod::kMedian, 1.0f, 1.0f}),
    [](const auto& test) { return std::string(test.param.name); });

// What the meters tell once the plug-in has heard 3 s: the drone found and
// its level, or that there is none.
TEST_F(Meters, TellWhatTheDroneIs) {
  constexpr double kRate = 48000.0;
  const size_t length = static_cast<size_t>(3 * kRate);
  // Tones on no harmonic of the drones.
  const std::vector<float> music = Mix(Tone(kRate, length, 1130.0, 0.2f), Tone(kRate, length, 2870.0, 0.1f));
  struct Case {
    const char* name;
    SuppressionMethod method;
    float fundamentalPort;
    double droneFundamental;  // 0: no drone
    bool held;
  };
  const Case cases[] = {
      {"236.5 Hz drone, tracking", SuppressionMethod::kTracking, 236.5f, 236.5, true},
      {"mains hum drifted to 60.4 Hz, tracking at 60", SuppressionMethod::kTracking, 60.0f, 60.4, true},
      {"50 Hz hum, tracking at 50", SuppressionMethod::kTracking, 50.0f, 50.0, true},
      {"no drone, tracking", SuppressionMethod::kTracking, 236.5f, 0.0, false},
      {"236.5 Hz drone, median", SuppressionMethod::kMedian, 236.5f, 236.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> drone =
        c.droneFundamental > 0.0 ? Series(kRate, length, c.droneFundamental, 0.1f) : std::vector<float>(length);
    HostedPlugin plugin(world_, kMonoUri, kRate);
    plugin.set_method(static_cast<float>(c.method));
    plugin.set_fundamental(c.fundamentalPort);
    constexpr uint32_t kBlock = 4800;  // 100 ms: several periods of the lowest drone
    const uint32_t blocks[] = {kBlock};
    plugin.Process({Mix(drone, music)}, blocks);
    const MeterPorts& m = plugin.meters();
    EXPECT_EQ(m.droneHeld, c.held ? 1.0f : 0.0f);
    if (c.held) {
      EXPECT_NEAR(m.heldFundamental, c.droneFundamental, 0.05);
      EXPECT_GE(m.admittedHarmonics, 3.0f);
      // What the last block removed is the drone, a frame earlier: its level within 1 dB.
      EXPECT_NEAR(m.removedLevel, ToDecibels(Rms(drone, length - kBlock - plugin.latency(), kBlock)), 1.0);
    } else {
      EXPECT_EQ(m.heldFundamental, 0.0f);
      EXPECT_EQ(m.admittedHarmonics, 0.0f);
    }
    if (c.droneFundamental == 0.0) {
      EXPECT_LT(m.removedLevel, -40.0f);
    }
    if (c.method == SuppressionMethod::kMedian) {
      EXPECT_GT(m.removedLevel, -30.0f);
    }
  }
}

TEST_F(Meters, StartAfreshOnActivate) {
  constexpr double kRate = 44100.0;
  HostedPlugin plugin(world_, kStereoUri, kRate);
  const size_t length = static_cast<size_t>(2 * kRate);
  plugin.Process({Drone(kRate, length), Drone(kRate, length)}, kUnevenBlocks);
  ASSERT_EQ(plugin.meters().droneHeld, 1.0f);
  plugin.Deactivate();
  plugin.Activate();
  plugin.Process(Channels(2, std::vector<float>(0)), kUnevenBlocks);
  const MeterPorts& m = plugin.meters();
  EXPECT_EQ(m.removedLevel, -90.0f);
  EXPECT_EQ(m.heldFundamental, 0.0f);
  EXPECT_EQ(m.admittedHarmonics, 0.0f);
  EXPECT_EQ(m.droneHeld, 0.0f);
}

}  // namespace
}  // namespace quelo::test
