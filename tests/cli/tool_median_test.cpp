// The median method through the tool is the unit's own output: aligned with
// the input, sample for sample; --learn-first gives the offline start.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

#include "cli/host/effect_host.h"
#include "tests/cli/files/sound_fixture.h"
#include "tests/cli/tool_runner.h"

namespace quelo::test {

using namespace quelo::cli;

namespace {


// A 236.5 Hz drone with harmonics under a wandering tone, 3 s, stereo float.
Sound DroneUnderTone() {
  constexpr int kRate = 44100, kFrames = 3 * kRate;
  Sound sound{kRate, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, std::vector<float>(size_t(kFrames) * 2)};
  for (int f = 0; f < kFrames; ++f) {
    const double t = double(f) / kRate;
    double drone = 0;
    for (int h = 1; h <= 8; ++h) drone += 0.05 / h * std::sin(2 * M_PI * 236.5 * h * t + h);
    const double tone = 0.2 * std::sin(2 * M_PI * (500 + 200 * std::sin(2 * M_PI * 0.7 * t)) * t);
    sound.samples[size_t(f) * 2] = float(drone + tone);
    sound.samples[size_t(f) * 2 + 1] = float(drone - 0.5 * tone);
  }
  return sound;
}

// The unit's output for `sound` through the host, as a host renders it from
// the start (zeros after the end until the delayed end has come out), with
// the latency taken off.
std::vector<float> UnitOutput(const Sound& sound, const std::string& intensity) {
  EffectSettings settings;
  settings.method = SuppressionMethod::kMedian;
  settings.intensity = std::stof(intensity);
  EffectHost host(settings);
  host.Prepare(sound.sampleRate, sound.channels);
  const int64_t delay = host.DelayFrames(), frames = sound.Frames();
  const int slice = host.MaxFramesPerSlice(), channels = sound.channels;
  std::vector<std::vector<float>> in(channels, std::vector<float>(slice)), out = in;
  std::vector<const float*> inPointers;
  std::vector<float*> outPointers;
  for (int c = 0; c < channels; ++c) inPointers.push_back(in[c].data()), outPointers.push_back(out[c].data());
  std::vector<float> aligned(sound.samples.size());
  for (int64_t start = 0; start < frames + delay; start += slice) {
    for (int f = 0; f < slice; ++f)
      for (int c = 0; c < channels; ++c)
        in[c][f] = start + f < frames ? sound.samples[size_t(start + f) * channels + c] : 0.0f;
    host.Process(inPointers.data(), outPointers.data(), slice);
    for (int f = 0; f < slice; ++f) {
      const int64_t t = start + f - delay;
      if (t < 0 || t >= frames) continue;
      for (int c = 0; c < channels; ++c) aligned[size_t(t) * channels + c] = out[c][f];
    }
  }
  return aligned;
}

double RelativeRms(const std::vector<float>& a, const std::vector<float>& b) {
  double difference = 0, level = 0;
  for (size_t i = 0; i < a.size(); ++i) difference += double(a[i] - b[i]) * (a[i] - b[i]), level += double(b[i]) * b[i];
  return std::sqrt(difference / level);
}

TEST(ToolMedian, OutputIsTheUnitsAlignedOutput) {
  TemporaryFolder folder;
  const Sound input = DroneUnderTone();
  WriteSound(folder / "in.wav", input);
  for (const std::string intensity : {"0.5", "1"}) {
    const auto result = RunQuelo("-q --method median -i " + intensity + " " + (folder / "in.wav") + " " +
                                 (folder / "out.wav") + " -f");
    ASSERT_EQ(result.status, 0) << result.err;
    const Sound output = ReadSound(folder / "out.wav");
    ASSERT_EQ(output.samples.size(), input.samples.size());
    const std::vector<float> unit = UnitOutput(input, intensity);
    size_t differing = 0;
    for (size_t i = 0; i < unit.size(); ++i) differing += output.samples[i] != unit[i];
    EXPECT_EQ(differing, 0u) << "-i " << intensity;
  }
}

// --learn-first is the offline start: another output, clean from the start.
TEST(ToolMedian, LearnFirstStartsClean) {
  TemporaryFolder folder;
  const Sound input = DroneUnderTone();
  WriteSound(folder / "in.wav", input);
  ASSERT_EQ(RunQuelo("-q --method median --learn-first " + (folder / "in.wav") + " " + (folder / "out.wav")).status, 0);
  const Sound learned = ReadSound(folder / "out.wav");
  const std::vector<float> unit = UnitOutput(input, "0.5");
  EXPECT_GT(RelativeRms(learned.samples, unit), 0.01);
  // Over the first half second the unit still lets the drone through; the
  // offline start has removed more of it.
  const size_t head = size_t(input.sampleRate / 2) * 2;
  auto residueLevel = [&](const std::vector<float>& out) {
    double sum = 0;
    for (size_t i = 0; i < head; ++i) sum += double(input.samples[i] - out[i]) * (input.samples[i] - out[i]);
    return sum;
  };
  EXPECT_GT(residueLevel(learned.samples), residueLevel(unit));
}

}  // namespace
}  // namespace quelo::test
