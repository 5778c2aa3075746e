/*
 * Loads the built LV2 bundle through lilv, runs one plug-in instance over whole signals in memory,
 * and computes the reference results to compare with it. A HostedPlugin resolves its ports through
 * a BundleWorld, ties the control ports to its own members once, and reconnects the audio ports
 * before each run. ProcessDirectly and FirstPassOver bypass the plug-in and call the DSP classes
 * themselves, while Delayed and FirstMismatch help to state and check an expected output sample by
 * sample.
 */
#include "tests/lv2/bundle_host.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "dsp/analysis/first_pass.h"
#include "dsp/spectral_processor.h"
#include "lv2/plugin_uris.h"

namespace quelo::test {

BundleWorld::BundleWorld() : world_(lilv_world_new()) {
  // The trailing slash matters: lilv takes a bundle's URI as a directory, and the manifest is
  // resolved against it.
  LilvNode* bundle = lilv_new_file_uri(world_, nullptr, QUELO_LV2_BUNDLE_DIR "/");
  lilv_world_load_bundle(world_, bundle);
  lilv_node_free(bundle);
}

BundleWorld::~BundleWorld() { lilv_world_free(world_); }

// The plug-in returned belongs to the world, so the world must outlive every use of it; only the
// lookup node is freed here.
const LilvPlugin* BundleWorld::Find(const char* uri) const {
  LilvNode* node = lilv_new_uri(world_, uri);
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
  lilv_node_free(node);
  return plugin;
}

uint32_t BundleWorld::PortIndex(const LilvPlugin* plugin, const char* symbol) const {
  LilvNode* node = lilv_new_string(world_, symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, node);
  lilv_node_free(node);
  if (!port) throw std::runtime_error(std::string("no port ") + symbol);
  return lilv_port_get_index(plugin, port);
}

// An unknown URI or a missing port symbol throws, but a refused instantiation leaves instance_
// null, so callers check instantiated() before they process.
HostedPlugin::HostedPlugin(const BundleWorld& world, const char* uri, double sampleRate)
    : plugin_(world.Find(uri)) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  meters_ = {kNaN, kNaN, kNaN, kNaN};
  if (!plugin_) throw std::runtime_error(std::string("plug-in not found: ") + uri);
  const bool stereo = std::string(uri) == lv2::kStereoUri;
  for (const char* symbol : stereo ? std::vector{"in_l", "in_r"} : std::vector{"in"}) {
    // The order of the symbols fixes the channel order: index c here is channel c in Process, and
    // channels() is this list's size.
    inputPorts_.push_back(world.PortIndex(plugin_, symbol));
  }
  for (const char* symbol : stereo ? std::vector{"out_l", "out_r"} : std::vector{"out"}) {
    outputPorts_.push_back(world.PortIndex(plugin_, symbol));
  }
  instance_ = lilv_plugin_instantiate(plugin_, sampleRate, nullptr);
  if (!instance_) return;
  // The plug-in keeps these addresses, so a value given to a setter is seen at the next run
  // without reconnecting.
  lilv_instance_connect_port(instance_, world.PortIndex(plugin_, "intensity"), &intensity_);
  lilv_instance_connect_port(instance_, world.PortIndex(plugin_, "latency"), &latency_);
  lilv_instance_connect_port(instance_, world.PortIndex(plugin_, "enabled"), &enabled_);
  lilv_instance_connect_port(instance_, world.PortIndex(plugin_, "listen_removed"), &listenRemoved_);
  lilv_instance_connect_port(instance_, world.PortIndex(plugin_, "method"), &method_);
  lilv_instance_connect_port(instance_, world.PortIndex(plugin_, "fundamental"), &fundamental_);
  lilv_instance_connect_port(instance_, world.PortIndex(plugin_, "removed_level"), &meters_.removedLevel);
  lilv_instance_connect_port(instance_, world.PortIndex(plugin_, "held_fundamental"), &meters_.heldFundamental);
  lilv_instance_connect_port(instance_, world.PortIndex(plugin_, "admitted_harmonics"), &meters_.admittedHarmonics);
  lilv_instance_connect_port(instance_, world.PortIndex(plugin_, "drone_held"), &meters_.droneHeld);
  Activate();
}

HostedPlugin::~HostedPlugin() {
  if (!instance_) return;
  Deactivate();
  lilv_instance_free(instance_);
}

// Needs at least one channel, all as long as the first, and a non-empty list of blocks with a size
// above zero, or the loop would not advance.
Channels HostedPlugin::Process(const Channels& input, std::span<const uint32_t> blocks, Buffers buffers,
                               const std::function<void(size_t done, uint32_t frames)>& afterRun) {
  const int count = channels();
  const size_t length = input.at(0).size();
  // A copy, because the shared-buffer modes let the plug-in write over its input.
  Channels work = input;
  Channels separate(count, std::vector<float>(length));
  auto outputBuffer = [&](int c) -> std::vector<float>& {
    switch (buffers) {
      case Buffers::kInPlace: return work[c];
      case Buffers::kCrossed: return work[count - 1 - c];
      default: return separate[c];
    }
  };
  size_t done = 0;
  size_t b = 0;
  do {  // at least one run, so that an empty input still runs 0 frames
    // The last run is cut to what remains: 1000 samples with blocks of 256 and 512 run as 256, 512
    // and 232.
    const uint32_t frames =
        static_cast<uint32_t>(std::min<size_t>(blocks[b % blocks.size()], length - done));
    for (int c = 0; c < count; ++c) {
      lilv_instance_connect_port(instance_, inputPorts_[c], work[c].data() + done);
      lilv_instance_connect_port(instance_, outputPorts_[c], outputBuffer(c).data() + done);
    }
    lilv_instance_run(instance_, frames);
    done += frames;
    if (afterRun) afterRun(done, frames);
    ++b;
  } while (done < length);
  Channels output(count);
  for (int c = 0; c < count; ++c) output[c] = outputBuffer(c);
  return output;
}

Channels ProcessDirectly(const Channels& input, double sampleRate, float intensity,
                         SuppressionMethod method, float fundamental, int64_t learnedFrames,
                         const DroneGuide* guide) {
  Channels output;
  for (const std::vector<float>& channel : input) {
    SpectralProcessor processor;
    processor.InitForRate(static_cast<float>(sampleRate));
    processor.SetMethod(method);
    processor.SetFundamental(fundamental);
    processor.SetGuide(guide);
    std::vector<float> out(channel.size());
    // The output of this learning pass is discarded, as the full pass below starts again at the
    // first sample and overwrites it.
    if (learnedFrames > 0) {
      processor.Process(std::min(learnedFrames, static_cast<int64_t>(channel.size())), channel.data(), out.data(),
                        intensity);
      processor.RestartWithWhatWasLearned();
    }
    processor.Process(static_cast<int64_t>(channel.size()), channel.data(), out.data(), intensity);
    output.push_back(std::move(out));
  }
  return output;
}

DroneGuide FirstPassOver(const Channels& input, double sampleRate, float fundamental) {
  const size_t channels = input.size(), frames = input.empty() ? 0 : input[0].size();
  std::vector<float> interleaved(channels * frames);
  // Frame by frame, channels side by side: in stereo, channel 1 of frame 3 lands at index 7.
  for (size_t c = 0; c < channels; ++c)
    for (size_t f = 0; f < frames; ++f) interleaved[f * channels + c] = input[c][f];
  DroneFirstPass pass(sampleRate, static_cast<int>(channels), RangeAbout(fundamental));
  pass.Add(interleaved.data(), static_cast<int64_t>(frames));
  return pass.Finish();
}

Channels Delayed(const Channels& input, size_t frames) {
  Channels output;
  for (const std::vector<float>& channel : input) {
    std::vector<float> out(channel.size(), 0.0f);
    // A delay of 2 turns 1 2 3 4 5 into 0 0 1 2 3. A channel no longer than the delay stays all
    // zeros, and the test keeps end() - frames inside it.
    if (channel.size() > frames) std::copy(channel.begin(), channel.end() - frames, out.begin() + frames);
    output.push_back(std::move(out));
  }
  return output;
}

int64_t FirstMismatch(const std::vector<float>& a, const std::vector<float>& b) {
  // Stops at the shorter end, so 1 2 against 1 2 3 gives 2. Comparison is exact, and a NaN differs
  // even from a NaN.
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (ia == a.end() && ib == b.end()) return -1;
  return static_cast<int64_t>(ia - a.begin());
}

}  // namespace quelo::test
