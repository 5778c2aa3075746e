// The file pipeline around an effect: alignment, lengths, formats, residue,
// clipping and metadata, with a plain delay standing in for the effect so
// that every expected sample is known.
#include "cli/file_cleaner.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <cmath>
#include <functional>
#include <random>

#include "cli/files/sound_file.h"
#include "tests/cli/analysis/content_signals.h"
#include "tests/cli/files/sound_fixture.h"
#include "tests/cli/host/delay_effect.h"

namespace quelo::test {

using namespace quelo::cli;

namespace {


CleanJob Job(const std::string& in, const std::string& out, const std::string& residue = "") {
  CleanJob job;
  job.input = in;
  job.output = out;
  job.residue = residue;
  return job;
}

struct Shape {
  const char* extension;
  int format;
  int sampleRate;
  int channels;
};
void PrintTo(const Shape& s, std::ostream* out) {
  *out << s.extension << "/" << std::hex << s.format << std::dec << "/" << s.sampleRate << "Hz/" << s.channels << "ch";
}

class FileShapes : public ::testing::TestWithParam<Shape> {};

// The aligned output of a pure delay is the input itself; the raw stream is
// the input delayed, cut to the same length.
TEST_P(FileShapes, OutputIsAlignedAndAsLongAsInputAndRawStreamIsDelayed) {
  const Shape shape = GetParam();
  TemporaryFolder folder;
  const std::string in = folder / (std::string("in.") + shape.extension);
  const Sound source = TestSignal(shape.format, shape.sampleRate, shape.channels, 10000);
  WriteSound(in, source);
  const Sound stored = ReadSound(in);  // as quantised by the format
  const int64_t delay = 4096;

  DelayEffect effect(delay);
  CleanFile(Job(in, folder / (std::string("aligned.") + shape.extension)), effect);
  CleanJob raw = Job(in, folder / (std::string("raw.") + shape.extension));
  raw.keepLatency = true;
  CleanFile(raw, effect);

  const Sound aligned = ReadSound(folder / (std::string("aligned.") + shape.extension));
  const Sound delayed = ReadSound(raw.output);
  for (const Sound* out : {&aligned, &delayed}) {
    EXPECT_EQ(out->sampleRate, shape.sampleRate);
    EXPECT_EQ(out->channels, shape.channels);
    EXPECT_EQ(out->format, stored.format);
    ASSERT_EQ(out->Frames(), stored.Frames());
  }
  EXPECT_EQ(aligned.samples, stored.samples);
  const size_t shift = delay * shape.channels;
  EXPECT_TRUE(std::all_of(delayed.samples.begin(), delayed.samples.begin() + shift, [](float s) { return s == 0; }));
  EXPECT_TRUE(std::equal(delayed.samples.begin() + shift, delayed.samples.end(), stored.samples.begin()));
}

INSTANTIATE_TEST_SUITE_P(Formats, FileShapes,
                         ::testing::Values(Shape{"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1},
                                           Shape{"wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2},
                                           Shape{"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000, 6},
                                           Shape{"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2}));

// Lengths libsndfile alone gets wrong: an empty FLAC (it writes 0 bytes,
// which no reader opens) and an odd number of 1-byte AIFF frames (it counts
// the pad byte as a frame). Each output opens and holds exactly the input.
TEST(FileCleaner, EdgeLengthsReadBackExactly) {
  struct Case { const char* input; int format; int64_t frames; const char* output; };
  const Case cases[] = {{"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, "out.flac"},
                        {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 0, "out.flac"},
                        {"in.au", SF_FORMAT_AU | SF_FORMAT_PCM_S8, 10001, "out.aiff"},
                        {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 9999, "out.aiff"},
                        {"in.au", SF_FORMAT_AU | SF_FORMAT_PCM_S8, 10000, "out.aiff"}};
  for (const Case& c : cases) {
    TemporaryFolder folder;
    WriteSound(folder / c.input, TestSignal(c.format, 8000, 1, c.frames));
    const Sound stored = ReadSound(folder / c.input);
    DelayEffect effect(512);
    CleanFile(Job(folder / c.input, folder / c.output), effect);
    const Sound out = ReadSound(folder / c.output);
    EXPECT_EQ(out.Frames(), c.frames) << c.output << " of " << c.frames << " frames";
    EXPECT_EQ(out.samples, stored.samples) << c.output << " of " << c.frames << " frames";
    EXPECT_EQ(out.sampleRate, 8000) << c.output;
  }
}

// Headerless output reads back too (as written), so it is kept.
TEST(FileCleaner, RawOutputIsKept) {
  TemporaryFolder folder;
  WriteSound(folder / "in.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 2, 1001));
  DelayEffect effect(64);
  const CleanOutcome outcome = CleanFile(Job(folder / "in.wav", folder / "out.raw"), effect);
  EXPECT_EQ(outcome.frames, 1001);
  EXPECT_EQ(std::filesystem::file_size(folder / "out.raw"), 1001u * 2 * 2);
}

TEST(FileCleaner, ResidueIsInputMinusAlignedOutput) {
  TemporaryFolder folder;
  const Sound source = TestSignal(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 5000);
  WriteSound(folder / "in.wav", source);
  DelayEffect halfGain(1500, 0.5f);
  const CleanJob job = Job(folder / "in.wav", folder / "out.wav", folder / "residue.wav");
  CleanFile(job, halfGain);
  const Sound residue = ReadSound(job.residue);
  ASSERT_EQ(residue.Frames(), source.Frames());
  for (size_t i = 0; i < source.samples.size(); ++i) ASSERT_FLOAT_EQ(residue.samples[i], source.samples[i] * 0.5f);
}

// --fundamental auto: a file with a steady series is cleaned around it; one
// without is written unchanged, the effect left out.
TEST(FileCleaner, AutoFundamentalCleansAroundTheSeriesFoundOrLeavesTheFileAlone) {
  TemporaryFolder folder;
  constexpr int kRate = 22050;
  Sound hum{kRate, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, std::vector<float>(3 * kRate)};
  Sound noise = hum;
  std::mt19937 random(1);
  std::uniform_real_distribution<float> uniform(-0.05f, 0.05f);
  for (size_t t = 0; t < hum.samples.size(); ++t) {
    noise.samples[t] = uniform(random);
    for (int n = 1; n * 60 < 5000; ++n) hum.samples[t] += float(0.1 / n * std::sin(2 * M_PI * 60 * n * t / kRate + n));
    hum.samples[t] += 0.01f * noise.samples[t];
  }
  WriteSound(folder / "hum.wav", hum);
  WriteSound(folder / "noise.wav", noise);
  for (const Sound* sound : {&hum, &noise}) {
    const bool drone = sound == &hum;
    const std::string in = folder / (drone ? "hum.wav" : "noise.wav");
    CleanJob job = Job(in, folder / "out.wav");
    job.overwrite = true;
    job.findFundamental = true;
    DelayEffect halfGain(700, 0.5f);
    const CleanOutcome outcome = CleanFile(job, halfGain);
    ASSERT_EQ(outcome.series.has_value(), drone) << in;
    const Sound out = ReadSound(job.output);
    ASSERT_EQ(out.samples.size(), sound->samples.size());
    if (drone) {
      EXPECT_NEAR(outcome.series->fundamentalHz, 60.0, 0.01);
      EXPECT_NEAR(halfGain.fundamental, 60.0f, 0.01f);
      for (size_t i = 0; i < out.samples.size(); ++i) ASSERT_FLOAT_EQ(out.samples[i], 0.5f * sound->samples[i]) << i;
    } else {
      EXPECT_EQ(halfGain.fundamental, 0.0f);
      EXPECT_EQ(out.samples, sound->samples);
    }
  }
}

// The warning that there is nothing to remove, from the quick check the
// tool makes of every file: it comes for content without a drone, naming
// another steady series where there is one, and stays away where the drone
// sounds 20 dB under speech or music (which bury it in the mean spectrum,
// not in the level its harmonics keep).
TEST(FileCleaner, WarnsOfNoDroneWithoutOneAndNotUnderSpeechOrMusic) {
  // Longer than the 10 s checked: shorter music in one key can hold a bass
  // note long enough for a steady series.
  constexpr double kRate = 22050, kSeconds = 12;
  constexpr const char* kNoDrone =
      "no drone at 236.5 Hz in its first 10 s: its harmonics do not stand above the neighbouring spectrum";
  struct Case {
    const char* name;
    std::function<Signal()> make;
    const char* warning;  // a part of it; null: no warning
    const char* series = nullptr;  // named in it
  };
  const Case cases[] = {
      {"speech", [&] { return SpeechLike(kSeconds, 21, kRate); }, kNoDrone},
      {"music", [&] { return MusicLike(kSeconds, 22, kRate); }, kNoDrone},
      {"noise", [&] { return Noise(kSeconds, 0.1, 23, kRate); }, kNoDrone},
      {"50 Hz hum under speech", [&] { return Under(SpeechLike(kSeconds, 24, kRate), Drone(50, kSeconds, 1, kRate)); },
       kNoDrone, "a steady harmonic series at 50.0 Hz is present (--fundamental 50.0 treats it)"},
      {"drone under speech", [&] { return Under(SpeechLike(kSeconds, 25, kRate), Drone(236.5, kSeconds, 1, kRate)); },
       nullptr},
      {"drone under music", [&] { return Under(MusicLike(kSeconds, 26, kRate), Drone(236.5, kSeconds, 1, kRate)); },
       nullptr},
      {"drone 1 % off under speech", [&] { return Under(SpeechLike(kSeconds, 27, kRate), Drone(239, kSeconds, 1, kRate)); },
       nullptr},
  };
  TemporaryFolder folder;
  for (const Case& c : cases) {
    WriteSound(folder / "in.wav", Sound{int(kRate), 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, c.make()});
    CleanJob job = Job(folder / "in.wav", folder / "out.wav");
    job.overwrite = true;
    DelayEffect effect(700);
    const CleanOutcome outcome = CleanFile(job, effect);
    ASSERT_TRUE(outcome.report) << c.name;
    const auto warning = DroneWarning(*outcome.report);
    if (!c.warning) {
      EXPECT_FALSE(warning) << c.name << ": " << *warning;
      continue;
    }
    ASSERT_TRUE(warning) << c.name;
    EXPECT_NE(warning->find(c.warning), std::string::npos) << c.name << ": " << *warning;
    const std::string named = c.series ? c.series : "series";
    EXPECT_EQ(warning->find(named) != std::string::npos, c.series != nullptr) << c.name << ": " << *warning;
  }
}

// Float keeps samples beyond full scale; integer output clips them (rather
// than wrapping) and counts them.
TEST(FileCleaner, IntegerOutputClipsAndCountsWhileFloatKeepsOverload) {
  TemporaryFolder folder;
  Sound source{44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {0.9f, -0.9f, 0.3f, 0.2f}};
  WriteSound(folder / "in.wav", source);
  DelayEffect louder(0, 2.0f);

  const CleanOutcome asFloat = CleanFile(Job(folder / "in.wav", folder / "float.wav"), louder);
  EXPECT_EQ(asFloat.clippedSamples, 0);
  EXPECT_EQ(ReadSound(folder / "float.wav").samples, (std::vector<float>{1.8f, -1.8f, 0.6f, 0.4f}));

  const CleanOutcome asInteger = CleanFile(Job(folder / "in.wav", folder / "int.flac"), louder);
  EXPECT_EQ(asInteger.clippedSamples, 2);
  const Sound clipped = ReadSound(folder / "int.flac");
  EXPECT_GT(clipped.samples[0], 0.99f);
  EXPECT_LT(clipped.samples[1], -0.99f);
}

TEST(FileCleaner, CopiesTitleAndArtist) {
  TemporaryFolder folder;
  {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open((folder / "in.wav").c_str(), SFM_WRITE, &info);
    sf_set_string(file, SF_STR_TITLE, "Evening take");
    sf_set_string(file, SF_STR_ARTIST, "Somebody");
    const float silence[100] = {};
    sf_writef_float(file, silence, 100);
    sf_close(file);
  }
  DelayEffect effect(10);
  CleanFile(Job(folder / "in.wav", folder / "out.flac"), effect);
  SoundFileReader out(folder / "out.flac");
  EXPECT_STREQ(sf_get_string(out.Handle(), SF_STR_TITLE), "Evening take");
  EXPECT_STREQ(sf_get_string(out.Handle(), SF_STR_ARTIST), "Somebody");
}

// An effect that fails half-way must leave no file behind, not even the
// temporary one.
TEST(FileCleaner, FailureLeavesNothingBehind) {
  struct FailingEffect : DelayEffect {
    FailingEffect() : DelayEffect(0) {}
    int calls = 0;
    void Process(const float* const* in, float* const* out, int frames) override {
      if (++calls == 3) throw EffectError("render failed");
      DelayEffect::Process(in, out, frames);
    }
  } failing;
  TemporaryFolder folder;
  WriteSound(folder / "in.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 20000));
  try {
    CleanFile(Job(folder / "in.wav", folder / "out.wav", folder / "res.wav"), failing);
    ADD_FAILURE() << "no error";
  } catch (const EffectError& error) {
    EXPECT_EQ(std::string(error.what()), (folder / "in.wav") + ": render failed");  // names the file
  }
  EXPECT_EQ(folder.Files(), std::vector<std::string>{"in.wav"});
}

// The effect is prepared before any output file exists: a refusal (or a
// crash while it builds its processors) leaves no temporary behind.
TEST(FileCleaner, TheEffectIsPreparedBeforeAnyOutputExists) {
  TemporaryFolder folder;
  struct RefusingEffect : DelayEffect {
    explicit RefusingEffect(TemporaryFolder& f) : DelayEffect(0), folder(f) {}
    TemporaryFolder& folder;
    std::vector<std::string> filesWhenPrepared;
    void Prepare(double, int) override {
      filesWhenPrepared = folder.Files();
      throw EffectError("format not supported");
    }
  } refusing(folder);
  WriteSound(folder / "in.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 2000));
  EXPECT_THROW(CleanFile(Job(folder / "in.wav", folder / "out.wav", folder / "res.wav"), refusing), EffectError);
  EXPECT_EQ(refusing.filesWhenPrepared, std::vector<std::string>{"in.wav"});
}

}  // namespace
}  // namespace quelo::test
