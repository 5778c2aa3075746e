// Small helpers for tests that read and write real audio files in a
// temporary folder.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace quelo::test {

struct Sound {
  int sampleRate = 0;
  int channels = 0;
  int format = 0;
  std::vector<float> samples;  // interleaved
  int64_t Frames() const { return channels ? int64_t(samples.size()) / channels : 0; }
};

inline void WriteSound(const std::string& path, const Sound& sound) {
  SF_INFO info{};
  info.samplerate = sound.sampleRate;
  info.channels = sound.channels;
  info.format = sound.format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
  sf_writef_float(file, sound.samples.data(), sound.Frames());
  sf_close(file);
}

inline Sound ReadSound(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
  // Every frame that decodes, whatever the header claims (a FLAC stream of
  // unknown length says SF_COUNT_MAX).
  Sound sound{info.samplerate, info.channels, info.format, {}};
  std::vector<float> block(size_t(4096) * size_t(info.channels));
  for (sf_count_t got; (got = sf_readf_float(file, block.data(), 4096)) > 0;)
    sound.samples.insert(sound.samples.end(), block.begin(), block.begin() + got * info.channels);
  sf_close(file);
  return sound;
}

// Channel c carries a sine of `hz` (c + 1) plus a little of the frame number,
// so that channels and positions can be told apart.
inline Sound TestSignal(int format, int sampleRate, int channels, int64_t frames, double hz = 441.0) {
  Sound sound{sampleRate, channels, format, std::vector<float>(frames * channels)};
  for (int64_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      sound.samples[f * channels + c] =
          float(0.5 * std::sin(2 * M_PI * hz * (c + 1) * f / sampleRate) + 0.25 * double(f % 97) / 97.0);
  return sound;
}

// A fresh, empty folder removed with the fixture.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quelo-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TemporaryFolder() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }
  // Names of the files in the folder, hidden ones included.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    return names;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace quelo::test
