// Hosts the build-tree bundle with lilv, as a Linux audio host would.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include <lv2/core/lv2.h>

#include "lv2/plugin_uris.h"
#include "tests/lv2/bundle_host.h"
#include "tests/support/signals.h"

namespace quelo::test {
namespace {

using quelo::lv2::kMonoUri;
using quelo::lv2::kStereoUri;

constexpr uint32_t kUnevenBlocks[] = {0, 1, 7, 4096, 333, 1, 0, 1500, 64, 2731, 5, 9000};

Channels TestInput(int channels, double rate, size_t length) {
  Channels input{Mix(Drone(rate, length), Tone(rate, length, 1000.0, 0.3f))};
  if (channels == 2) input.push_back(Mix(Drone(rate, length, 0.2f), Tone(rate, length, 3100.0, 0.2f)));
  return input;
}

void ExpectSameChannels(const Channels& actual, const Channels& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t c = 0; c < actual.size(); ++c) {
    EXPECT_EQ(FirstMismatch(actual[c], expected[c]), -1) << "channel " << c;
  }
}

class LilvHost : public ::testing::Test {
 protected:
  BundleWorld world_;
};

std::string NodeString(LilvNode* node) {
  std::string text = node ? lilv_node_as_string(node) : "";
  lilv_node_free(node);
  return text;
}

struct Description {
  const char* uri;
  std::vector<const char*> inputs;
  std::vector<const char*> outputs;
};

TEST_F(LilvHost, DescribesBothPlugins) {
  LilvWorld* w = world_.world();
  LilvNode* rdfType = lilv_new_uri(w, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
  LilvNode* filterClass = lilv_new_uri(w, LV2_CORE_PREFIX "FilterPlugin");
  LilvNode* minor = lilv_new_uri(w, LV2_CORE__minorVersion);
  LilvNode* micro = lilv_new_uri(w, LV2_CORE__microVersion);
  LilvNode* hardRt = lilv_new_uri(w, LV2_CORE__hardRTCapable);
  LilvNode* reportsLatency = lilv_new_uri(w, LV2_CORE__reportsLatency);
  LilvNode* audioPort = lilv_new_uri(w, LV2_CORE__AudioPort);

  EXPECT_EQ(lilv_plugins_size(lilv_world_get_all_plugins(w)), 2u);
  for (const Description& d : {Description{kMonoUri, {"in"}, {"out"}},
                               Description{kStereoUri, {"in_l", "in_r"}, {"out_l", "out_r"}}}) {
    SCOPED_TRACE(d.uri);
    const LilvPlugin* p = world_.Find(d.uri);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(NodeString(lilv_plugin_get_name(p)), "Quelo");
    // Asked directly: the class hierarchy is known only to a world that loaded the LV2 specifications.
    EXPECT_TRUE(lilv_world_ask(w, lilv_plugin_get_uri(p), rdfType, filterClass));
    EXPECT_EQ(NodeString(lilv_world_get(w, lilv_plugin_get_uri(p), minor, nullptr)), "5");
    EXPECT_EQ(NodeString(lilv_world_get(w, lilv_plugin_get_uri(p), micro, nullptr)), "16");
    EXPECT_TRUE(lilv_plugin_verify(p));

    LilvNodes* required = lilv_plugin_get_required_features(p);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    EXPECT_TRUE(lilv_plugin_has_feature(p, hardRt));

    EXPECT_EQ(lilv_plugin_get_num_ports(p), d.inputs.size() + d.outputs.size() + 2);
    EXPECT_EQ(lilv_plugin_get_num_ports_of_class(p, audioPort, nullptr), d.inputs.size() + d.outputs.size());
    for (const char* symbol : d.inputs) EXPECT_NO_THROW(world_.PortIndex(p, symbol)) << symbol;
    for (const char* symbol : d.outputs) EXPECT_NO_THROW(world_.PortIndex(p, symbol)) << symbol;

    const LilvPort* intensity = lilv_plugin_get_port_by_index(p, world_.PortIndex(p, "intensity"));
    EXPECT_EQ(NodeString(lilv_port_get_name(p, intensity)), "Intensity");
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(p, intensity, &def, &min, &max);
    EXPECT_FLOAT_EQ(lilv_node_as_float(def), 0.5f);
    EXPECT_FLOAT_EQ(lilv_node_as_float(min), 0.0f);
    EXPECT_FLOAT_EQ(lilv_node_as_float(max), 1.0f);
    lilv_node_free(def), lilv_node_free(min), lilv_node_free(max);

    ASSERT_TRUE(lilv_plugin_has_latency(p));
    const uint32_t latency = world_.PortIndex(p, "latency");
    EXPECT_EQ(lilv_plugin_get_latency_port_index(p), latency);
    EXPECT_TRUE(lilv_port_has_property(p, lilv_plugin_get_port_by_index(p, latency), reportsLatency));
  }
  for (LilvNode* n : {rdfType, filterClass, minor, micro, hardRt, reportsLatency, audioPort}) lilv_node_free(n);
}

struct RateCase {
  const char* uri;
  double rate;
  float frameSize;  // N: the reported latency
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.uri << " at " << c.rate << " Hz"; }

class PluginAtRate : public LilvHost, public ::testing::WithParamInterface<RateCase> {};

TEST_P(PluginAtRate, ReportsLatencyAndMatchesDirectProcessors) {
  const RateCase& param = GetParam();
  HostedPlugin plugin(world_, param.uri, param.rate);
  ASSERT_TRUE(plugin.instantiated());
  plugin.set_intensity(0.7f);
  plugin.Process(Channels(plugin.channels(), std::vector<float>(0)), kUnevenBlocks);
  EXPECT_EQ(plugin.latency(), param.frameSize);

  const Channels input = TestInput(plugin.channels(), param.rate, 3 * static_cast<size_t>(param.frameSize) + 777);
  const Channels output = plugin.Process(input, kUnevenBlocks);
  ExpectSameChannels(output, ProcessDirectly(input, param.rate, 0.7f));
  EXPECT_GT(Rms(output[0], output[0].size() / 2, output[0].size() / 2), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Rates, PluginAtRate,
                         ::testing::Values(RateCase{kMonoUri, 44100.0, 4096.0f},
                                           RateCase{kMonoUri, 48000.0, 4096.0f},
                                           RateCase{kMonoUri, 96000.0, 8192.0f},
                                           RateCase{kStereoUri, 44100.0, 4096.0f},
                                           RateCase{kStereoUri, 48000.0, 4096.0f},
                                           RateCase{kStereoUri, 96000.0, 8192.0f}),
                         [](const auto& info) {
                           const std::string uri = info.param.uri;
                           return uri.substr(uri.find('#') + 1) + "_" + std::to_string(static_cast<int>(info.param.rate));
                         });

TEST_F(LilvHost, SharedBuffersGiveTheSameOutput) {
  constexpr double kRate = 44100.0;
  for (const char* uri : {kMonoUri, kStereoUri}) {
    for (Buffers buffers : {Buffers::kInPlace, Buffers::kCrossed}) {
      SCOPED_TRACE(std::string(uri) + (buffers == Buffers::kInPlace ? " in place" : " crossed"));
      HostedPlugin plugin(world_, uri, kRate);
      const Channels input = TestInput(plugin.channels(), kRate, 3 * 4096 + 100);
      ExpectSameChannels(plugin.Process(input, kUnevenBlocks, buffers), ProcessDirectly(input, kRate, 0.5f));
    }
  }
}

TEST_F(LilvHost, ClampsIntensityToItsRange) {
  constexpr double kRate = 44100.0;
  const Channels input = TestInput(1, kRate, 3 * 4096 + 100);
  struct Case { float set; float clamped; };
  for (const Case& c : {Case{1.7f, 1.0f}, Case{-0.3f, 0.0f}, Case{std::numeric_limits<float>::quiet_NaN(), 0.0f}}) {
    SCOPED_TRACE(c.set);
    // The unclamped value would change the result, so the comparison bites.
    ASSERT_NE(FirstMismatch(ProcessDirectly(input, kRate, c.set)[0], ProcessDirectly(input, kRate, c.clamped)[0]), -1);
    HostedPlugin plugin(world_, kMonoUri, kRate);
    plugin.set_intensity(c.set);
    ExpectSameChannels(plugin.Process(input, kUnevenBlocks), ProcessDirectly(input, kRate, c.clamped));
  }
}

TEST_F(LilvHost, ActivateStartsAfresh) {
  constexpr double kRate = 48000.0;
  HostedPlugin plugin(world_, kStereoUri, kRate);
  const Channels input = TestInput(2, kRate, 3 * 4096 + 100);
  plugin.Process(input, kUnevenBlocks);
  plugin.Deactivate();
  plugin.Activate();
  ExpectSameChannels(plugin.Process(input, kUnevenBlocks), ProcessDirectly(input, kRate, 0.5f));
}

TEST_F(LilvHost, RefusesRatesItCannotServe) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (double rate : {0.0, -44100.0, std::nan(""), kInf, -kInf, 1e300, 5e-324, 60.0, 8.1e6}) {
    SCOPED_TRACE(rate);
    EXPECT_FALSE(HostedPlugin(world_, kMonoUri, rate).instantiated());
  }
  // The extreme rates that are still served: frames of 8 and 524288 samples.
  for (double rate : {100.0, 8.0e6}) {
    SCOPED_TRACE(rate);
    HostedPlugin plugin(world_, kStereoUri, rate);
    ASSERT_TRUE(plugin.instantiated());
    plugin.Process(Channels(2, std::vector<float>(0)), kUnevenBlocks);
    EXPECT_EQ(plugin.latency(), rate < 1000.0 ? 8.0f : 524288.0f);
  }
}

}  // namespace
}  // namespace quelo::test
