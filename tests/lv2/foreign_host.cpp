/*
 * Moves sample data between per-channel float vectors and sound files through libsndfile, and
 * builds the shell text that goes in front of a host's command. WriteWav interleaves what ReadWav
 * splits apart again, so an input can be written, run through a host and read back in one shape.
 */
#include "tests/lv2/foreign_host.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <vector>

namespace quelo::test {

namespace fs = std::filesystem;

void WriteWav(const fs::path& path, const Channels& channels, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = static_cast<int>(channels.size());
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // A failed assertion returns from this function alone; the calling test runs on.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> interleaved;
  for (size_t t = 0; t < channels[0].size(); ++t) {
    for (const std::vector<float>& channel : channels) interleaved.push_back(channel[t]);
  }
  EXPECT_EQ(sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(channels[0].size())),
            static_cast<sf_count_t>(channels[0].size()));
  sf_close(file);
}

Channels ReadWav(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return {};
  std::vector<float> interleaved(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  Channels channels(info.channels);
  // Interleaved samples take the channels in turn: with two, 0, 2, 4 go to the first.
  for (size_t i = 0; i < interleaved.size(); ++i) channels[i % info.channels].push_back(interleaved[i]);
  return channels;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string HostEnvironment() {
  std::string env = "LV2_PATH=" + Quoted(fs::path(QUELO_LV2_BUNDLE_DIR).parent_path()) + " ";
#ifdef QUELO_HOST_PRELOAD
  env += "LD_PRELOAD=" + Quoted(QUELO_HOST_PRELOAD) + " ";
#endif
  return env;
}

}  // namespace quelo::test
