// Hosts the build-tree bundle with lilv, as a Linux audio host would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/presets/presets.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include "dsp/effect_settings.h"
#include "dsp/spectral_processor.h"
#include "lv2/plugin_uris.h"
#include "lv2/suppressor_instance.h"
#include "tests/lv2/bundle_host.h"
#include "tests/support/signals.h"

namespace quelo::test {
namespace {

using quelo::lv2::kMonoUri;
using quelo::lv2::kStereoUri;

// Block lengths in samples by which Process cuts its input: empty runs, single samples, a whole
// 4096 frame and one of 9000, longer than two such frames. An output that depended on where the
// blocks end would differ from that of processors fed directly.
constexpr uint32_t kUnevenBlocks[] = {0, 1, 7, 4096, 333, 1, 0, 1500, 64, 2731, 5, 9000};

Channels TestInput(int channels, double rate, size_t length) {
  // The second channel has a quieter drone and a tone at 3100 Hz instead of 1000 Hz, so a plug-in
  // that swapped its channels or fed both from one input would fail the comparison.
  Channels input{Mix(Drone(rate, length), Tone(rate, length, 1000.0, 0.3f))};
  if (channels == 2) input.push_back(Mix(Drone(rate, length, 0.2f), Tone(rate, length, 3100.0, 0.2f)));
  return input;
}

// The comparison is exact, with -1 meaning that no sample differs. The size check has to stop this
// helper before the loop indexes `expected`, but it does not stop the test that called it.
void ExpectSameChannels(const Channels& actual, const Channels& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t c = 0; c < actual.size(); ++c) {
    EXPECT_EQ(FirstMismatch(actual[c], expected[c]), -1) << "channel " << c;
  }
}

// gtest builds a new fixture for each test, so the tests share no world. The fixture also outlives
// the locals of the test body, which lets a HostedPlugin declared there refer to world_ until it
// is destroyed.
class LilvHost : public ::testing::Test {
 protected:
  BundleWorld world_;
};

// Takes ownership of `node`: the text is copied out before the node is freed. Pass it only nodes
// that the caller owns, such as the results of lilv_world_get or lilv_plugin_get_name, not
// borrowed ones such as lilv_plugin_get_uri or a scale point's label. A null node reads as empty
// text.
std::string NodeString(LilvNode* node) {
  std::string text = node ? lilv_node_as_string(node) : "";
  lilv_node_free(node);
  return text;
}

struct Description {
  const char* uri;
  const char* name;
  std::vector<const char*> inputs;
  std::vector<const char*> outputs;
};

// The port's default, minimum and maximum.
struct Range {
  float def, min, max;
};
// lilv hands out new nodes for the three values, which are freed here once they have been read.
// Reading them as floats also accepts bounds that the plug-in's data writes as integers.
Range RangeOf(const LilvPlugin* p, const LilvPort* port) {
  LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
  lilv_port_get_range(p, port, &def, &min, &max);
  const Range range{lilv_node_as_float(def), lilv_node_as_float(min), lilv_node_as_float(max)};
  lilv_node_free(def), lilv_node_free(min), lilv_node_free(max);
  return range;
}

TEST_F(LilvHost, DescribesBothPlugins) {
  LilvWorld* w = world_.world();
  // These nodes belong to the test and serve both plug-ins; the loop at the end of the test frees
  // them, so a node added here has to be listed there too.
  LilvNode* rdfType = lilv_new_uri(w, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
  LilvNode* filterClass = lilv_new_uri(w, LV2_CORE_PREFIX "FilterPlugin");
  LilvNode* minor = lilv_new_uri(w, LV2_CORE__minorVersion);
  LilvNode* micro = lilv_new_uri(w, LV2_CORE__microVersion);
  LilvNode* hardRt = lilv_new_uri(w, LV2_CORE__hardRTCapable);
  LilvNode* reportsLatency = lilv_new_uri(w, LV2_CORE__reportsLatency);
  LilvNode* audioPort = lilv_new_uri(w, LV2_CORE__AudioPort);
  LilvNode* inputPort = lilv_new_uri(w, LV2_CORE__InputPort);
  LilvNode* enabled = lilv_new_uri(w, LV2_CORE__enabled);
  LilvNode* toggled = lilv_new_uri(w, LV2_CORE__toggled);
  LilvNode* license = lilv_new_uri(w, "http://usefulinc.com/ns/doap#license");

  EXPECT_EQ(lilv_plugins_size(lilv_world_get_all_plugins(w)), 2u);
  for (const Description& d : {Description{kMonoUri, "Quelo Mono", {"in"}, {"out"}},
                               Description{kStereoUri, "Quelo Stereo", {"in_l", "in_r"}, {"out_l", "out_r"}}}) {
    SCOPED_TRACE(d.uri);
    const LilvPlugin* p = world_.Find(d.uri);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(NodeString(lilv_plugin_get_name(p)), d.name);
    EXPECT_EQ(NodeString(lilv_plugin_get_author_name(p)), "The Quelo authors");
    // The licence is stated on the project and not on the plug-in, so it takes two lookups. The
    // project node is the subject of the second one and can be freed only after it.
    LilvNode* project = lilv_plugin_get_project(p);
    EXPECT_EQ(NodeString(lilv_world_get(w, project, license, nullptr)), "http://opensource.org/licenses/isc");
    lilv_node_free(project);
    // Asked directly: the class hierarchy is known only to a world that loaded the LV2 specifications.
    EXPECT_TRUE(lilv_world_ask(w, lilv_plugin_get_uri(p), rdfType, filterClass));
    EXPECT_EQ(NodeString(lilv_world_get(w, lilv_plugin_get_uri(p), minor, nullptr)), "8");
    EXPECT_EQ(NodeString(lilv_world_get(w, lilv_plugin_get_uri(p), micro, nullptr)), "0");
    EXPECT_TRUE(lilv_plugin_verify(p));

    LilvNodes* required = lilv_plugin_get_required_features(p);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    // lilv counts required and optional features alike here. As the list of required ones has just
    // been found empty, this one must be declared optional, and a host that passes no features can
    // still load the plug-in.
    EXPECT_TRUE(lilv_plugin_has_feature(p, hardRt));

    const int channels = static_cast<int>(d.inputs.size());
    // The control ports follow the audio ports, so the index of kCount, one past the last control,
    // equals the number of ports.
    EXPECT_EQ(lilv_plugin_get_num_ports(p), lv2::PortIndex(channels, lv2::ControlPort::kCount));
    EXPECT_EQ(lilv_plugin_get_num_ports_of_class(p, audioPort, nullptr), d.inputs.size() + d.outputs.size());
    for (const char* symbol : d.inputs) EXPECT_NO_THROW(world_.PortIndex(p, symbol)) << symbol;
    for (const char* symbol : d.outputs) EXPECT_NO_THROW(world_.PortIndex(p, symbol)) << symbol;
    // A host connects ports by number, while the numbers come from the bundle's data and the
    // plug-in's code separately. If the two disagreed, a control would be wired to another port's
    // variable, so each symbol is checked against the index the code uses.
    for (const auto& [port, symbol] : {std::pair{lv2::ControlPort::kIntensity, "intensity"},
                                       std::pair{lv2::ControlPort::kLatency, "latency"},
                                       std::pair{lv2::ControlPort::kEnabled, "enabled"},
                                       std::pair{lv2::ControlPort::kListenRemoved, "listen_removed"},
                                       std::pair{lv2::ControlPort::kMethod, "method"},
                                       std::pair{lv2::ControlPort::kFundamental, "fundamental"},
                                       std::pair{lv2::ControlPort::kRemovedLevel, "removed_level"},
                                       std::pair{lv2::ControlPort::kHeldFundamental, "held_fundamental"},
                                       std::pair{lv2::ControlPort::kAdmittedHarmonics, "admitted_harmonics"},
                                       std::pair{lv2::ControlPort::kDroneHeld, "drone_held"}}) {
      EXPECT_EQ(world_.PortIndex(p, symbol), lv2::PortIndex(channels, port)) << symbol;
    }

    // Hosts drive their bypass button through the lv2:enabled port.
    const LilvPort* bypass = lilv_plugin_get_port_by_designation(p, inputPort, enabled);
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(lilv_port_get_index(p, bypass), world_.PortIndex(p, "enabled"));
    const LilvPort* listen = lilv_plugin_get_port_by_index(p, world_.PortIndex(p, "listen_removed"));
    EXPECT_EQ(NodeString(lilv_port_get_name(p, listen)), "Listen to what is removed");
    // A host that leaves both toggles at their defaults must get the processed signal: enabled
    // starts at 1 and listening to the removed part at 0.
    for (const auto& [port, on] : {std::pair{bypass, 1.0f}, std::pair{listen, 0.0f}}) {
      EXPECT_TRUE(lilv_port_has_property(p, port, toggled));
      EXPECT_EQ(RangeOf(p, port).def, on);
    }

    // The latency port index means something only when the plug-in has a latency port, so this has
    // to stop the test before the index is used.
    ASSERT_TRUE(lilv_plugin_has_latency(p));
    const uint32_t latency = world_.PortIndex(p, "latency");
    EXPECT_EQ(lilv_plugin_get_latency_port_index(p), latency);
    const LilvPort* latencyPort = lilv_plugin_get_port_by_index(p, latency);
    EXPECT_TRUE(lilv_port_has_property(p, latencyPort, reportsLatency));
    // Null for the default and minimum tells lilv not to create those nodes. The latency is the
    // frame size in samples, so the port's maximum has to reach the largest frame.
    LilvNode* latencyMax = nullptr;
    lilv_port_get_range(p, latencyPort, nullptr, nullptr, &latencyMax);
    EXPECT_EQ(lilv_node_as_int(latencyMax), kMaxFrameSize);
    lilv_node_free(latencyMax);
  }
  for (LilvNode* n : {rdfType, filterClass, minor, micro, hardRt, reportsLatency, audioPort, inputPort, enabled, toggled, license}) {
    lilv_node_free(n);
  }
}

// The LV2 unit of each unit of the settings table: a plain amount is a
// coefficient (as the unit shows it as a linear gain), an enumerated
// setting has none.
const char* Lv2UnitOf(SettingUnit unit) {
  // A unit newly added to SettingUnit would fall into the default case, and the test would then
  // demand that its port states no unit; give it a case here when it has an LV2 unit.
  switch (unit) {
    case SettingUnit::kLinearGain: return LV2_UNITS__coef;
    case SettingUnit::kHertz: return LV2_UNITS__hz;
    default: return nullptr;
  }
}

// Every setting of the effect is a control input named, described, bounded,
// defaulted and given a unit as the settings table states, an enumerated
// one an integer with one scale point per choice.
TEST_F(LilvHost, PublishesEverySettingAsTheTableStatesIt) {
  LilvNode* controlPort = lilv_new_uri(world_.world(), LV2_CORE__ControlPort);
  LilvNode* inputPort = lilv_new_uri(world_.world(), LV2_CORE__InputPort);
  LilvNode* enumeration = lilv_new_uri(world_.world(), LV2_CORE__enumeration);
  LilvNode* integer = lilv_new_uri(world_.world(), LV2_CORE__integer);
  LilvNode* unit = lilv_new_uri(world_.world(), LV2_UNITS__unit);
  LilvNode* comment = lilv_new_uri(world_.world(), LILV_NS_RDFS "comment");
  for (const char* uri : {kMonoUri, kStereoUri}) {
    const LilvPlugin* p = world_.Find(uri);
    ASSERT_NE(p, nullptr) << uri;
    // The table drives the checks, so a new row is tested without a change here, and fails until
    // the bundle has a port with its symbol and the same texts and numbers.
    for (const SettingInfo& setting : kSettings) {
      SCOPED_TRACE(std::string(uri) + " " + setting.symbol);
      const LilvPort* port = lilv_plugin_get_port_by_index(p, world_.PortIndex(p, setting.symbol));
      EXPECT_TRUE(lilv_port_is_a(p, port, controlPort) && lilv_port_is_a(p, port, inputPort));
      EXPECT_EQ(NodeString(lilv_port_get_name(p, port)), setting.name);
      LilvNodes* comments = lilv_port_get_value(p, port, comment);
      // A port without a comment may yield null instead of an empty collection. Making one side a
      // std::string compares the characters and not two pointers.
      EXPECT_EQ(comments ? lilv_node_as_string(lilv_nodes_get_first(comments)) : "", std::string(setting.description));
      lilv_nodes_free(comments);
      const Range range = RangeOf(p, port);
      // The comparison is exact: the decimal text in the bundle must parse to the very float that
      // the table holds.
      EXPECT_EQ(range.def, setting.defaultValue);
      EXPECT_EQ(range.min, setting.minimum);
      EXPECT_EQ(range.max, setting.maximum);

      // Comparing the two truth values checks both directions: a setting with choices must be
      // marked as an enumeration, and one without must not be.
      EXPECT_EQ(lilv_port_has_property(p, port, enumeration), !setting.choices.empty());
      if (!setting.choices.empty()) {
        EXPECT_TRUE(lilv_port_has_property(p, port, integer));
      }
      LilvNodes* units = lilv_port_get_value(p, port, unit);
      const char* expectedUnit = Lv2UnitOf(setting.unit);
      EXPECT_EQ(units ? lilv_nodes_size(units) : 0u, expectedUnit ? 1u : 0u);
      // The count check above does not stop the test when it fails, so the first node is read only
      // if there is one and a unit is expected.
      if (units && expectedUnit) {
        EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(units)), expectedUnit);
      }
      lilv_nodes_free(units);
      if (setting.choices.empty()) continue;  // marks of its own, if any: below
      LilvScalePoints* points = lilv_port_get_scale_points(p, port);
      // Filled by scale point value and not by position, as the points may come in another order
      // than the choices. A choice without a point keeps its empty name and fails the comparison
      // below.
      std::vector<std::string> names(setting.choices.size());
      LILV_FOREACH(scale_points, i, points) {
        const LilvScalePoint* point = lilv_scale_points_get(points, i);
        const float value = lilv_node_as_float(lilv_scale_point_get_value(point));
        // The value becomes an index on the next line, so it must be whole and in range first.
        // With two choices 0 and 1 pass, while 2, 0.5 and -1 stop the test; so does NaN, for which
        // each comparison is false.
        ASSERT_TRUE(value >= 0 && value < static_cast<float>(names.size()) && value == std::floor(value)) << value;
        names[static_cast<size_t>(value)] = lilv_node_as_string(lilv_scale_point_get_label(point));
      }
      lilv_scale_points_free(points);
      for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], setting.choices[i]) << "value " << i;
    }
  }
  for (LilvNode* n : {controlPort, inputPort, enumeration, integer, unit, comment}) lilv_node_free(n);
}

// The fundamental port names the drones users meet most: mains hum at 50
// and 60 Hz, and the default.
TEST_F(LilvHost, FundamentalPortMarksMainsAndTheDefault) {
  const std::map<float, std::string> expected = {
      {50.0f, "Mains 50 Hz"}, {60.0f, "Mains 60 Hz"}, {kDefaultFundamental, "Drone 236.5 Hz"}};
  for (const char* uri : {kMonoUri, kStereoUri}) {
    SCOPED_TRACE(uri);
    const LilvPlugin* p = world_.Find(uri);
    ASSERT_NE(p, nullptr);
    const LilvPort* port = lilv_plugin_get_port_by_index(p, world_.PortIndex(p, "fundamental"));
    // Keyed by value, the marks compare equal in whatever order the bundle lists them, while a
    // missing or additional frequency fails. The keys have to match exactly, which 50, 60 and
    // 236.5 can, being exact in binary.
    std::map<float, std::string> marks;
    LilvScalePoints* points = lilv_port_get_scale_points(p, port);
    LILV_FOREACH(scale_points, i, points) {
      const LilvScalePoint* point = lilv_scale_points_get(points, i);
      // Value and label belong to the scale point, so the label is copied here and not given to
      // NodeString, which would free it.
      marks[lilv_node_as_float(lilv_scale_point_get_value(point))] = lilv_node_as_string(lilv_scale_point_get_label(point));
    }
    lilv_scale_points_free(points);
    EXPECT_EQ(marks, expected);
  }
}

// The frame grows with the rate so that it lasts about as long: 4096 samples are 93 ms at 44100 Hz
// and 85 ms at 48000 Hz, and 8192 samples are again 85 ms at 96000 Hz. It is a float because
// control ports carry floats.
struct RateCase {
  const char* uri;
  double rate;
  float frameSize;  // N: the reported latency
};
// gtest finds this function through the namespace of its argument, so it must stay beside
// RateCase; failure messages then show the URI and the rate.
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.uri << " at " << c.rate << " Hz"; }

// LilvHost already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PluginAtRate : public LilvHost, public ::testing::WithParamInterface<RateCase> {};

TEST_P(PluginAtRate, ReportsLatencyAndMatchesDirectProcessors) {
  const RateCase& param = GetParam();
  HostedPlugin plugin(world_, param.uri, param.rate);
  ASSERT_TRUE(plugin.instantiated());
  plugin.set_intensity(0.7f);
  // Channels of no samples: the latency must be reported before audio has gone in. The run must
  // also leave the processors as they were, because the comparison below expects output that
  // starts from nothing.
  plugin.Process(Channels(plugin.channels(), std::vector<float>(0)), kUnevenBlocks);
  EXPECT_EQ(plugin.latency(), param.frameSize);

  const Channels input = TestInput(plugin.channels(), param.rate, 3 * static_cast<size_t>(param.frameSize) + 777);
  const Channels output = plugin.Process(input, kUnevenBlocks);
  ExpectSameChannels(output, ProcessDirectly(input, param.rate, 0.7f));
  // Two silent outputs would compare equal, so the level is checked as well. The second half lies
  // past the latency: with N = 4096 the output has 13065 samples and the half starts at 6532.
  EXPECT_GT(Rms(output[0], output[0].size() / 2, output[0].size() / 2), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Rates, PluginAtRate,
                         ::testing::Values(RateCase{kMonoUri, 44100.0, 4096.0f},
                                           RateCase{kMonoUri, 48000.0, 4096.0f},
                                           RateCase{kMonoUri, 96000.0, 8192.0f},
                                           RateCase{kStereoUri, 44100.0, 4096.0f},
                                           RateCase{kStereoUri, 48000.0, 4096.0f},
                                           RateCase{kStereoUri, 96000.0, 8192.0f}),
                         [](const auto& testCase) {
                           // gtest allows only letters, digits and underscores in these names, so
                           // the part of the URI before '#' is dropped and the rate is written as
                           // an integer, 44100.0 as 44100.
                           const std::string uri = testCase.param.uri;
                           return uri.substr(uri.find('#') + 1) + "_" + std::to_string(static_cast<int>(testCase.param.rate));
                         });

// LV2 lets a host connect an input and an output to the same memory unless the plug-in declares
// otherwise. A plug-in that wrote an output before it had read the input stored there would lose
// samples and differ from the processors fed directly.
TEST_F(LilvHost, SharedBuffersGiveTheSameOutput) {
  constexpr double kRate = 44100.0;
  for (const char* uri : {kMonoUri, kStereoUri}) {
    for (Buffers buffers : {Buffers::kInPlace, Buffers::kCrossed}) {
      SCOPED_TRACE(std::string(uri) + (buffers == Buffers::kInPlace ? " in place" : " crossed"));
      HostedPlugin plugin(world_, uri, kRate);
      const Channels input = TestInput(plugin.channels(), kRate, 3 * 4096 + 100);
      // No port is set in this test, so 0.5 has to be the intensity that the hosted plug-in starts
      // with.
      ExpectSameChannels(plugin.Process(input, kUnevenBlocks, buffers), ProcessDirectly(input, kRate, 0.5f));
    }
  }
}

TEST_F(LilvHost, ClampsIntensityToItsRange) {
  constexpr double kRate = 44100.0;
  const Channels input = TestInput(1, kRate, 3 * 4096 + 100);
  struct Case { float set; float clamped; };
  // NaN has to act as 0 here, whereas on the method and fundamental ports it gives the default.
  for (const Case& c : {Case{1.7f, 1.0f}, Case{-0.3f, 0.0f}, Case{std::numeric_limits<float>::quiet_NaN(), 0.0f}}) {
    SCOPED_TRACE(c.set);
    // The unclamped value would change the result, so the comparison bites:
    // on the median method, which does not clamp the intensity itself (the
    // tracking method does).
    constexpr SuppressionMethod kMedian = SuppressionMethod::kMedian;
    ASSERT_NE(FirstMismatch(ProcessDirectly(input, kRate, c.set, kMedian)[0],
                            ProcessDirectly(input, kRate, c.clamped, kMedian)[0]), -1);
    HostedPlugin plugin(world_, kMonoUri, kRate);
    plugin.set_intensity(c.set);
    plugin.set_method(static_cast<float>(kMedian));
    ExpectSameChannels(plugin.Process(input, kUnevenBlocks), ProcessDirectly(input, kRate, c.clamped, kMedian));
  }
}

TEST_F(LilvHost, ActivateStartsAfresh) {
  constexpr double kRate = 48000.0;
  HostedPlugin plugin(world_, kStereoUri, kRate);
  const Channels input = TestInput(2, kRate, 3 * 4096 + 100);
  plugin.Process(input, kUnevenBlocks);
  // LV2 wants an active instance deactivated before it is activated again. Without the reset the
  // second output would begin with what the first run left in the delayed frames, and not with
  // what new processors give.
  plugin.Deactivate();
  plugin.Activate();
  ExpectSameChannels(plugin.Process(input, kUnevenBlocks), ProcessDirectly(input, kRate, 0.5f));
}

TEST_F(LilvHost, RefusesRatesItCannotServe) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The list holds values that are no rate at all, two that lie outside the range of a float
  // (1e300 and 5e-324), and two that are plausible numbers but just beyond the limits: 60 Hz, and
  // 8.1 MHz where 8 MHz is still served.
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
    // 8 samples at 100 Hz last 80 ms and 524288 at 8 MHz about 66 ms. The larger number is a power
    // of two, so the float port carries it exactly.
    EXPECT_EQ(plugin.latency(), rate < 1000.0 ? 8.0f : 524288.0f);
  }
}

// The first two members are what the host writes to the ports, the last two what the processors
// must be set to as a result.
struct SettingsCase {
  float methodPort, fundamentalPort;
  SuppressionMethod method;
  float fundamental;
};
void PrintTo(const SettingsCase& c, std::ostream* os) {
  *os << "method port " << c.methodPort << ", fundamental port " << c.fundamentalPort;
}

TEST_F(LilvHost, MethodAndFundamentalPortsSetTheProcessors) {
  constexpr double kRate = 44100.0;
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr auto kMedian = SuppressionMethod::kMedian;
  constexpr auto kTracking = SuppressionMethod::kTracking;
  const Channels input = TestInput(1, kRate, 3 * 4096 + 100);
  // The fundamental changes the output, so a port that does not reach the processors fails.
  ASSERT_NE(FirstMismatch(ProcessDirectly(input, kRate, 0.5f, kMedian, 50.0f)[0],
                          ProcessDirectly(input, kRate, 0.5f, kMedian, kDefaultFundamental)[0]),
            -1);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Method values round to the nearest enumerated one; fundamentals are
  // clamped to the range; NaN gives the defaults, and so does a fundamental
  // of 0 or below (no frequency at all: what a host that leaves the port
  // unset writes, ecasound among them; 40 Hz would take every harmonic of
  // 40 Hz out of the material).
  const SettingsCase cases[] = {{0.0f, 236.5f, kMedian, 236.5f},     {1.0f, 50.0f, kTracking, 50.0f},
                                {0.0f, 60.0f, kMedian, 60.0f},       {0.7f, 1000.0f, kTracking, 1000.0f},
                                {0.3f, 5.0f, kMedian, 40.0f},        {-3.0f, 5000.0f, kMedian, 1000.0f},
                                {9.0f, 120.0f, kTracking, 120.0f},   {kNaN, kNaN, kTracking, 236.5f},
                                {0.0f, 0.0f, kMedian, 236.5f},       {1.0f, 0.0f, kTracking, 236.5f},
                                {0.0f, -60.0f, kMedian, 236.5f},     {0.0f, -kInf, kMedian, 236.5f},
                                {0.0f, 1e-6f, kMedian, 40.0f},       {0.0f, kInf, kMedian, 1000.0f}};
  // Traced through the table: {0.7, 1000} rounds to method 1, tracking. {-3, 5000} ends at the
  // median method and 1000 Hz. A fundamental of 1e-6 is above 0 and so is raised to 40 Hz, while 0
  // itself gives 236.5 Hz. A new plug-in per case keeps one case's settings out of the next.
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c));
    HostedPlugin plugin(world_, kMonoUri, kRate);
    plugin.set_method(c.methodPort);
    plugin.set_fundamental(c.fundamentalPort);
    ExpectSameChannels(plugin.Process(input, kUnevenBlocks), ProcessDirectly(input, kRate, 0.5f, c.method, c.fundamental));
  }
}

TEST_F(LilvHost, SettingsChangedWhileRunningTakeEffectWithoutARestart) {
  constexpr double kRate = 48000.0;
  // Sample 5096 is 1000 past the end of the first 4096 frame, so the settings change in the middle
  // of the stream, when the processors already hold earlier input.
  constexpr size_t kSwitchAt = 4096 + 1000;
  const Channels input = TestInput(2, kRate, 3 * 4096 + 100);
  Channels head(2), tail(2);
  for (int c = 0; c < 2; ++c) {
    head[c].assign(input[c].begin(), input[c].begin() + kSwitchAt);
    tail[c].assign(input[c].begin() + kSwitchAt, input[c].end());
  }
  HostedPlugin plugin(world_, kStereoUri, kRate);
  plugin.set_method(0.0f);
  const Channels outHead = plugin.Process(head, kUnevenBlocks);
  plugin.set_method(1.0f);
  plugin.set_fundamental(60.0f);
  // The second call continues the same stream: the plug-in is not activated again in between, so
  // the tail must come out as if the input had not been split.
  const Channels outTail = plugin.Process(tail, kUnevenBlocks);

  // Processors told the same at the same sample.
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    SpectralProcessor processor;
    processor.InitForRate(static_cast<float>(kRate));
    processor.SetMethod(SuppressionMethod::kMedian);
    std::vector<float> expected(input[c].size());
    // The direct processor is split at the same sample and writes both parts into one buffer, the
    // second from kSwitchAt on. It is not initialised again between the calls, since what it
    // remembers of the head shapes the tail.
    processor.Process(kSwitchAt, input[c].data(), expected.data(), 0.5f);
    processor.SetMethod(SuppressionMethod::kTracking);
    processor.SetFundamental(60.0f);
    processor.Process(static_cast<int64_t>(tail[c].size()), tail[c].data(), expected.data() + kSwitchAt, 0.5f);
    std::vector<float> output = outHead[c];
    output.insert(output.end(), outTail[c].begin(), outTail[c].end());
    EXPECT_EQ(FirstMismatch(output, expected), -1);
  }
}

// The three output modes and the port values that select them.
enum class Mode { kProcessed, kRemoved, kDry };
// Brace lists fill enabled first, so {1, 0} selects the processed signal and {1, 1} the removed
// one.
struct ModePorts {
  float enabled, listenRemoved;
};
// These words go into the names of the ModeSwitch tests as well as into messages, so they must be
// made of letters, digits or underscores.
std::ostream& operator<<(std::ostream& os, Mode mode) {
  return os << (mode == Mode::kProcessed ? "processed" : mode == Mode::kRemoved ? "removed" : "dry");
}

void SetMode(HostedPlugin& plugin, ModePorts ports) {
  plugin.set_enabled(ports.enabled);
  plugin.set_listen_removed(ports.listenRemoved);
}

// What each mode's output must be for `input`, from processors fed directly.
Channels ExpectedOutput(Mode mode, const Channels& input, double rate, float latency,
                        SuppressionMethod method = SuppressionMethod::kTracking) {
  const Channels processed = ProcessDirectly(input, rate, 0.5f, method);
  if (mode == Mode::kProcessed) return processed;
  // The processed signal lags by the latency, so the input has to be delayed equally before the
  // two can be subtracted or exchanged.
  Channels dry = Delayed(input, static_cast<size_t>(latency));
  if (mode == Mode::kRemoved) {
    for (size_t c = 0; c < dry.size(); ++c) {
      // Removed is dry minus processed, so the two outputs add up to the delayed input: a dry 0.5
      // with a processed 0.375 leaves 0.125. The tests compare exactly, so the plug-in has to
      // arrive at the same float.
      for (size_t t = 0; t < dry[c].size(); ++t) dry[c][t] -= processed[c][t];
    }
  }
  return dry;
}

TEST_F(LilvHost, EnabledAndListenPortsSelectTheOutput) {
  constexpr double kRate = 44100.0;
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case { ModePorts ports; Mode mode; };
  // A toggle is on above 0; a NaN "Enabled" bypasses.
  const Case cases[] = {{{1.0f, 0.0f}, Mode::kProcessed}, {{1.0f, 1.0f}, Mode::kRemoved},
                        {{0.0f, 0.0f}, Mode::kDry},       {{0.0f, 1.0f}, Mode::kDry},
                        {{0.3f, -1.0f}, Mode::kProcessed}, {{kNaN, 0.0f}, Mode::kDry}};
  for (const char* uri : {kMonoUri, kStereoUri}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << uri << " enabled " << c.ports.enabled << " listen "
                                        << c.ports.listenRemoved << ": " << c.mode);
      // With a new plug-in and the ports set before its first run, the mode must hold from sample
      // 0 on, without a fade from the default mode.
      HostedPlugin plugin(world_, uri, kRate);
      SetMode(plugin, c.ports);
      Channels input = TestInput(plugin.channels(), kRate, 3 * 4096 + 100);
      const Channels expected = ExpectedOutput(c.mode, input, kRate, 4096.0f);
      ExpectSameChannels(plugin.Process(input, kUnevenBlocks, Buffers::kCrossed), expected);
    }
  }
}

TEST_F(LilvHost, DryPathCarriesNoNonFiniteSamples) {
  constexpr double kRate = 44100.0;
  HostedPlugin plugin(world_, kMonoUri, kRate);
  SetMode(plugin, {0.0f, 0.0f});
  Channels input = TestInput(1, kRate, 2 * 4096);
  input[0][10] = std::numeric_limits<float>::quiet_NaN();
  input[0][20] = std::numeric_limits<float>::infinity();
  Channels expected = Delayed(input, 4096);
  // Delayed by 4096, the NaN of sample 10 is due at 4106 and the infinity of sample 20 at 4116.
  // The plug-in must put 0 in their places and pass their neighbours unchanged.
  expected[0][4096 + 10] = expected[0][4096 + 20] = 0.0f;
  ExpectSameChannels(plugin.Process(input, kUnevenBlocks), expected);
}

// A switch of mode at the start of a run, from `from` to `to`: the output
// is `from`'s up to the switch, then moves to `to`'s along a fade that no
// sample jumps (how far it has gone never grows faster than a 5 ms fade
// would, and never turns back), and is `to`'s exactly once 25 ms are over.
struct Switch {
  ModePorts fromPorts;
  Mode from;
  ModePorts toPorts;
  Mode to;
};

void PrintTo(const Switch& sw, std::ostream* os) { *os << sw.from << " to " << sw.to; }

class ModeSwitch : public LilvHost, public ::testing::WithParamInterface<Switch> {};

TEST_P(ModeSwitch, FadesWithoutAJump) {
  constexpr double kRate = 44100.0;
  constexpr size_t kLatency = 4096;
  // 2 * 4096 + 123 = 8315 is past the latency, so the dry signal is no longer the silence of its
  // delay, and it is not a multiple of the frame. The 4410 samples that follow last 100 ms, four
  // times what the fade may take.
  constexpr size_t kSwitchAt = 2 * kLatency + 123;
  constexpr size_t kLength = kSwitchAt + 4410;
  const Switch& sw = GetParam();
  HostedPlugin plugin(world_, kStereoUri, kRate);
  const Channels input = TestInput(2, kRate, kLength);
  // On the median method, which changes this input from the first frame
  // (the tracking method only once it has admitted harmonics), so that
  // processed and dry differ clearly right after the switch.
  constexpr SuppressionMethod kMedian = SuppressionMethod::kMedian;
  plugin.set_method(static_cast<float>(kMedian));
  // Both are computed as if one mode had held for the whole input. That they fit on either side of
  // the switch requires the plug-in to keep its processors and dry delay running in modes that do
  // not play them.
  const Channels before = ExpectedOutput(sw.from, input, kRate, kLatency, kMedian);
  const Channels after = ExpectedOutput(sw.to, input, kRate, kLatency, kMedian);

  Channels head(2), tail(2);
  for (int c = 0; c < 2; ++c) {
    head[c].assign(input[c].begin(), input[c].begin() + kSwitchAt);
    tail[c].assign(input[c].begin() + kSwitchAt, input[c].end());
  }
  SetMode(plugin, sw.fromPorts);
  const Channels outHead = plugin.Process(head, kUnevenBlocks);
  SetMode(plugin, sw.toPorts);
  const Channels outTail = plugin.Process(tail, kUnevenBlocks);

  // At 44100 Hz 5 ms are 220.5 samples, so the fade may advance by about 0.0045 per sample; 25 ms
  // are 1102.5, cut to 1102 samples.
  const double fastestStep = 1.0 / (0.005 * kRate);
  const size_t settled = static_cast<size_t>(0.025 * kRate);
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    for (size_t t = 0; t < kSwitchAt; ++t) ASSERT_EQ(outHead[c][t], before[c][t]) << t;
    // How far the fade has gone, read where the two modes differ clearly.
    double lastShare = 0.0;
    // The fade stands at 0 on the last sample before the switch, so the first sample after it may
    // already have gone one step.
    size_t lastAt = kSwitchAt - 1;
    for (size_t i = 0; i < settled; ++i) {
      const size_t t = kSwitchAt + i;
      const double gap = double(after[c][t]) - before[c][t];
      // Dividing by a small gap would blow rounding errors up into false jumps, so such samples
      // are passed over. The limit below grows with the distance from the last sample read: after
      // ten skipped ones it allows eleven steps, about 0.05.
      if (std::abs(gap) < 0.02) continue;
      // Solves output = before + share * gap for the share: with 0.10 before, 0.30 after and an
      // output of 0.15, the fade has gone a quarter of the way.
      const double share = (double(outTail[c][i]) - before[c][t]) / gap;
      ASSERT_GE(share, lastShare - 1e-3) << "turns back at " << i;
      ASSERT_LE(share, lastShare + fastestStep * double(t - lastAt) + 1e-3) << "jumps at " << i;
      lastShare = share;
      lastAt = t;
    }
    // This also fails if the loop passed over all its samples, because lastShare would still be 0.
    EXPECT_GT(lastShare, 0.9);
    // Exact equality again: the fade has to end on the new mode's own samples, not on a mix that
    // is merely close to them.
    for (size_t i = settled; i < outTail[c].size(); ++i) {
      ASSERT_EQ(outTail[c][i], after[c][kSwitchAt + i]) << i;
    }
  }
}

// Processed and dry are tried in both directions. In the last pair listening stays on while
// enabled goes off, so bypass has to win over it.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModeSwitch,
    ::testing::Values(Switch{{1, 0}, Mode::kProcessed, {0, 0}, Mode::kDry},
                      Switch{{0, 0}, Mode::kDry, {1, 0}, Mode::kProcessed},
                      Switch{{1, 0}, Mode::kProcessed, {1, 1}, Mode::kRemoved},
                      Switch{{1, 1}, Mode::kRemoved, {0, 1}, Mode::kDry}),
    [](const auto& test) {
      std::ostringstream name;
      name << test.param.from << "_to_" << test.param.to;
      return name.str();
    });

// The factory presets as a host loads them: found through the plug-in,
// labelled, and turned into port values by lilv's state loader.
class UridMap {
 public:
  // map_ holds the address of this object as its handle, so the feature is valid as long as the
  // UridMap stays alive and in place.
  LV2_URID_Map* feature() { return &map_; }

 private:
  // An id is the position in uris_ plus one, because LV2 reserves 0 for a failed mapping: the
  // first URI gets 1, the next 2, and asking for the first again gives 1. Entries are only
  // appended, so an id stays the same once given.
  static LV2_URID Map(LV2_URID_Map_Handle handle, const char* uri) {
    std::vector<std::string>& uris = static_cast<UridMap*>(handle)->uris_;
    const auto found = std::find(uris.begin(), uris.end(), uri);
    if (found != uris.end()) return static_cast<LV2_URID>(found - uris.begin() + 1);
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
  }
  std::vector<std::string> uris_;
  LV2_URID_Map map_{this, &UridMap::Map};
};

using PortValues = std::map<std::string, float>;

// The preset's data must already be loaded into `world`, as the state is built from what is there.
// A preset that gives no state returns an empty map, which then differs from the expected values.
PortValues PresetPortValues(LilvWorld* world, UridMap& urids, const LilvNode* preset) {
  PortValues values;
  LilvState* state = lilv_state_new_from_world(world, urids.feature(), preset);
  if (!state) return values;
  // Mapped through the same UridMap as the state, since ids from another map could not be compared
  // with the types that lilv reports.
  const LV2_URID floatType = urids.feature()->map(urids.feature()->handle, LV2_ATOM__Float);
  // lilv takes a plain C function pointer, so the lambda cannot capture; what it needs travels
  // through the user data pointer instead.
  struct Sink { PortValues* values; LV2_URID floatType; } sink{&values, floatType};
  lilv_state_emit_port_values(
      state,
      [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
        auto* out = static_cast<Sink*>(data);
        // A value of another type is left out and not converted, so it shows up as a missing port
        // when the presets are compared.
        if (type == out->floatType && size == sizeof(float)) (*out->values)[symbol] = *static_cast<const float*>(value);
      },
      &sink);
  lilv_state_free(state);
  return values;
}

// Three strengths set only Intensity; three drones set only the tracking
// method and a fundamental, which their names state, so that a strength
// and a drone combine.
TEST_F(LilvHost, FactoryPresetsLoadAsStrengthsAndDrones) {
  constexpr float kTracking = static_cast<float>(SuppressionMethod::kTracking);
  const std::map<std::string, PortValues> expected = {
      {"Gentle", {{"intensity", 0.25f}}},
      {"Default", {{"intensity", Setting(SettingId::kIntensity).defaultValue}}},
      {"Strong", {{"intensity", 0.85f}}},
      {"Mains 50 Hz", {{"method", kTracking}, {"fundamental", 50.0f}}},
      {"Mains 60 Hz", {{"method", kTracking}, {"fundamental", 60.0f}}},
      {"Drone 236.5 Hz", {{"method", kTracking}, {"fundamental", kDefaultFundamental}}}};
  LilvWorld* w = world_.world();
  LilvNode* presetClass = lilv_new_uri(w, LV2_PRESETS__Preset);
  LilvNode* label = lilv_new_uri(w, LILV_NS_RDFS "label");
  UridMap urids;
  for (const char* uri : {kMonoUri, kStereoUri}) {
    SCOPED_TRACE(uri);
    const LilvPlugin* p = world_.Find(uri);
    ASSERT_NE(p, nullptr);
    std::map<std::string, PortValues> presets;
    LilvNodes* related = lilv_plugin_get_related(p, presetClass);
    LILV_FOREACH (nodes, i, related) {
      const LilvNode* preset = lilv_nodes_get(related, i);
      // Label and port values are both looked up in the world on the next line, so the preset has
      // to be loaded first.
      EXPECT_GE(lilv_world_load_resource(w, preset), 0);  // the number of files read, -1 on error
      presets[NodeString(lilv_world_get(w, preset, label, nullptr))] = PresetPortValues(w, urids, preset);
    }
    lilv_nodes_free(related);
    // Whole maps are compared, so an additional preset fails, and so does a strength that also
    // sets a method or a drone that also sets an intensity.
    EXPECT_EQ(presets, expected);

    for (const auto& [name, values] : presets) {
      for (const auto& [symbol, value] : values) {
        const Range range = RangeOf(p, lilv_plugin_get_port_by_index(p, world_.PortIndex(p, symbol.c_str())));
        EXPECT_TRUE(range.min <= value && value <= range.max) << name << ": " << symbol << " " << value;
        if (symbol == "fundamental") {
          std::ostringstream hz;
          // The stream prints a float without trailing zeros, 50 as "50" and 236.5 as "236.5",
          // which is how the names write them; std::to_string would give "50.000000".
          hz << value << " Hz";
          EXPECT_NE(name.find(hz.str()), std::string::npos) << name << " does not name " << hz.str();
        }
      }
    }
  }
  lilv_node_free(presetClass);
  lilv_node_free(label);
}

}  // namespace
}  // namespace quelo::test
