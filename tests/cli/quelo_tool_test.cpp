// The quelo tool end to end, through the real effect: shapes and alignment,
// the pass band, errors (message, status, nothing left behind), batches,
// presets, the progress display, and faults: signals mid-file, a file-size
// limit, unreadable and damaged inputs.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <plist/plist.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <random>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "au/quelo/maker_page.h"
#include "cli/host/effect_host.h"
#include "cli/no_web_pages.h"
#include "dsp/effect_settings.h"
#include "platform/app_kit.h"
#include "tests/cli/files/sound_fixture.h"
#include "tests/cli/tag_fixture.h"

namespace quelo::test {

using namespace quelo::cli;

namespace {


struct Result {
  int status = -1;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs a shell command, stdout and stderr into files of a folder of their
// own so they never show up among a test folder's files.
Result RunShell(const std::string& command) {
  static TemporaryFolder logs;
  const std::string redirected = command + " >" + (logs / "out") + " 2>" + (logs / "err") + " </dev/null";
  const int raw = std::system(redirected.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(logs / "out"), Slurp(logs / "err")};
}

// Runs quelo with `args` (already quoted as needed).
Result Quelo(const std::string& args) { return RunShell(std::string(QUELO_TOOL) + " " + args); }

// The raw stream of the effect for `sound`, rendered here through the host.
// The raw stream of the effect for `sound`, rendered here through the host
// as the tool does by default: the tracking method, and the offline start
// (the first 4 s heard, then the effect restarted and the whole fed).
std::vector<float> RawStream(const Sound& sound, int64_t* delay) {
  EffectSettings settings;
  settings.method = SuppressionMethod::kTracking;
  EffectHost host(settings);
  host.Prepare(sound.sampleRate, sound.channels);
  *delay = host.DelayFrames();
  const int slice = host.MaxFramesPerSlice();
  const int channels = sound.channels;
  std::vector<std::vector<float>> in(channels, std::vector<float>(slice)), out = in;
  std::vector<const float*> inPointers;
  std::vector<float*> outPointers;
  for (int c = 0; c < channels; ++c) inPointers.push_back(in[c].data()), outPointers.push_back(out[c].data());
  std::vector<float> raw(sound.samples.size());
  auto render = [&](int64_t end, bool keep) {
    for (int64_t start = 0; start < end; start += slice) {
      const int64_t frames = std::min<int64_t>(slice, end - start);
      for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) in[c][f] = sound.samples[(start + f) * channels + c];
      host.Process(inPointers.data(), outPointers.data(), int(frames));
      for (int64_t f = 0; keep && f < frames; ++f)
        for (int c = 0; c < channels; ++c) raw[(start + f) * channels + c] = out[c][f];
    }
  };
  render(std::min<int64_t>(sound.Frames(), 4 * int64_t(sound.sampleRate)), false);
  host.RestartWithWhatWasLearned();
  render(sound.Frames(), true);
  return raw;
}

struct Shape {
  const char* extension;
  int format;
  int sampleRate;
  int channels;
  int64_t expectedDelay;  // one processor frame at that rate
};
void PrintTo(const Shape& s, std::ostream* out) { *out << s.extension << "/" << s.sampleRate << "Hz/" << s.channels << "ch"; }

class ToolShapes : public ::testing::TestWithParam<Shape> {};

// The output has the input's length, rate, channels and sample format, and
// is the raw stream moved earlier by the effect's delay; --keep-latency
// writes the raw stream itself.
TEST_P(ToolShapes, OutputIsTheRawStreamShiftedByTheDelay) {
  const Shape shape = GetParam();
  TemporaryFolder folder;
  const std::string ext = shape.extension;
  WriteSound(folder / ("in." + ext), TestSignal(shape.format, shape.sampleRate, shape.channels, shape.sampleRate / 2));
  const Sound in = ReadSound(folder / ("in." + ext));
  ASSERT_EQ(Quelo("-q " + (folder / ("in." + ext)) + " " + (folder / ("out." + ext))).status, 0);
  ASSERT_EQ(Quelo("-q --keep-latency " + (folder / ("in." + ext)) + " " + (folder / ("raw." + ext))).status, 0);
  const Sound aligned = ReadSound(folder / ("out." + ext));
  const Sound raw = ReadSound(folder / ("raw." + ext));

  int64_t delay = 0;
  const std::vector<float> expectedRaw = RawStream(in, &delay);
  EXPECT_EQ(delay, shape.expectedDelay);
  for (const Sound* out : {&aligned, &raw}) {
    EXPECT_EQ(out->sampleRate, in.sampleRate);
    EXPECT_EQ(out->channels, in.channels);
    EXPECT_EQ(out->format, in.format);
    ASSERT_EQ(out->Frames(), in.Frames());
  }
  const size_t shift = size_t(delay) * shape.channels;
  EXPECT_TRUE(std::equal(raw.samples.begin() + shift, raw.samples.end(), aligned.samples.begin()));
  if ((shape.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
    EXPECT_EQ(raw.samples, expectedRaw);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ToolShapes,
                         ::testing::Values(Shape{"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 4096},
                                           Shape{"wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 4096},
                                           Shape{"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 96000, 6, 8192},
                                           Shape{"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 44100, 2, 4096}));

// Whatever address a packager builds in, the tool's effects open no page.
TEST(Tool, OpensNoWebPage) {
  static int opened = 0;
  const WorkspaceUrlOpener previous = SetWorkspaceUrlOpener([](const char*) { return ++opened > 0; });
  NeverOpenWebPages();
  EffectHost host(EffectSettings{});
  OpenMakerPage("https://maker.invalid/quelo");  // what the unit does when the address is set
  SetWorkspaceUrlOpener(previous);
  EXPECT_EQ(opened, 0);
}

double Rms(const std::vector<float>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(to - from));
}

// A clean tone between the drone's harmonics keeps its level.
TEST(Tool, CleanToneKeepsItsLevel) {
  TemporaryFolder folder;
  Sound tone{44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, std::vector<float>(44100 * 2)};
  for (size_t i = 0; i < tone.samples.size(); ++i) tone.samples[i] = float(0.5 * std::sin(2 * M_PI * 1000.0 * i / 44100));
  WriteSound(folder / "tone.wav", tone);
  ASSERT_EQ(Quelo("-q " + (folder / "tone.wav") + " " + (folder / "out.wav")).status, 0);
  const Sound out = ReadSound(folder / "out.wav");
  const size_t from = 8192, to = tone.samples.size() - 8192;  // away from the start-up and the end
  const double changeDb = 20 * std::log10(Rms(out.samples, from, to) / Rms(tone.samples, from, to));
  EXPECT_NEAR(changeDb, 0.0, 0.5);
}

// The report: the drone goes down in the output, and a residue holds it; the
// same figures as JSON and CSV, and the picture beside them.
TEST(Tool, ReportAndResidueShowWhatWasRemoved) {
  TemporaryFolder folder;
  Sound droned{44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, std::vector<float>(44100 * 3)};
  for (size_t i = 0; i < droned.samples.size(); ++i)
    for (int h = 1; h <= 8; ++h) droned.samples[i] += float(0.05 / h * std::sin(2 * M_PI * quelo::kDefaultFundamental * h * i / 44100));
  WriteSound(folder / "in.wav", droned);
  const Result result = Quelo("-q --report --plot " + (folder / "in.png") + " --residue " + (folder / "res.wav") + " " +
                              (folder / "in.wav") + " " + (folder / "out.wav"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("in.wav: 44100 Hz, 1 channel, 3.00 s\n"), std::string::npos) << result.out;
  double inDb = 0, outDb = 0, change = 0;
  const size_t drone = result.out.find("  drone     93 harmonics");
  ASSERT_NE(drone, std::string::npos) << result.out;
  ASSERT_EQ(std::sscanf(result.out.c_str() + drone, "  drone 93 harmonics %lf %lf %lf", &inDb, &outDb, &change), 3)
      << result.out;
  double power = 0;
  for (int h = 1; h <= 8; ++h) power += 0.05 * 0.05 / (h * h);
  EXPECT_NEAR(inDb, 10 * std::log10(power), 0.5);
  EXPECT_LT(change, -10.0) << result.out;
  const Sound in = ReadSound(folder / "in.wav"), out = ReadSound(folder / "out.wav"), res = ReadSound(folder / "res.wav");
  ASSERT_EQ(res.Frames(), in.Frames());
  for (size_t i = 0; i < in.samples.size(); i += 997) ASSERT_FLOAT_EQ(res.samples[i], in.samples[i] - out.samples[i]);
  EXPECT_EQ(Slurp(folder / "in.png").substr(1, 3), "PNG");

  const Result json = Quelo("-q -f --report-format json " + (folder / "in.wav") + " " + (folder / "out.wav"));
  ASSERT_EQ(json.status, 0) << json.err;
  const auto record = nlohmann::json::parse(json.out);
  EXPECT_EQ(record["file"], "in.wav");
  EXPECT_NEAR(double(record["drone"]["input_db"]), inDb, 0.06);  // the text rounds to 0.1
  EXPECT_NEAR(double(record["drone"]["change_db"]), change, 0.06);
  EXPECT_EQ(record["harmonics"].size(), 93u);
}

// A batch: one JSON record per line, or a CSV header and a row per file, in
// the order of the inputs; one picture per file in the --plot folder.
TEST(Tool, BatchReportsOneRecordPerFileAndOnePicturePerFile) {
  TemporaryFolder folder;
  for (const char* name : {"a.wav", "b.wav"})
    WriteSound(folder / name, TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2, 30000, 236.5));
  const std::string inputs = (folder / "a.wav") + " " + (folder / "b.wav");
  const Result json = Quelo("-q --report-format json --plot " + (folder / "plots") + " -o " + (folder / "out") + " " + inputs);
  ASSERT_EQ(json.status, 0) << json.err;
  std::istringstream lines(json.out);
  std::vector<std::string> files;
  for (std::string line; std::getline(lines, line);) files.push_back(nlohmann::json::parse(line)["file"]);
  EXPECT_EQ(files, (std::vector<std::string>{"a.wav", "b.wav"}));
  for (const char* name : {"a.wav.png", "b.wav.png"}) EXPECT_TRUE(std::filesystem::exists(folder / ("plots/" + std::string(name)))) << name;

  const Result csv = Quelo("-q -f --report-format csv -o " + (folder / "out") + " " + inputs);
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out.rfind("file,sample_rate,", 0), 0u) << csv.out;
  EXPECT_NE(csv.out.find("\na.wav,22050,2,30000,"), std::string::npos) << csv.out;
  EXPECT_LT(csv.out.find("\na.wav,"), csv.out.find("\nb.wav,"));
}

// Mains hum instead of the drone is said on standard error, with the option
// that would treat it, and the file is still cleaned: 50 Hz hum has nothing
// at 236.5 Hz; every harmonic of 240 Hz is one of 60 Hz hum.
TEST(Tool, WarnsWhenTheDroneIsNotWhatTheInputHolds) {
  struct Case {
    double humHz;
    const char* report;   // in the report
    const char* warning;  // on standard error
  };
  for (const Case& c : {Case{50, "no drone found there",
                             "quelo: hum.wav: no drone at 236.5 Hz: its harmonics do not stand above the neighbouring "
                             "spectrum; a steady harmonic series at 50.0 Hz is present (--fundamental 50.0 treats it)\n"},
                        Case{60, "found at 240.00 Hz",
                             "quelo: hum.wav: the drone found at 240.00 Hz is part of a steady harmonic series at "
                             "60.0 Hz (--fundamental 60.0 treats all of it)\n"}}) {
    TemporaryFolder folder;
    Sound hum{22050, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, std::vector<float>(22050 * 3)};
    for (size_t i = 0; i < hum.samples.size(); ++i)
      for (int h = 1; c.humHz * h < 11025; ++h)
        hum.samples[i] += float(0.2 / h * std::sin(2 * M_PI * c.humHz * h * i / 22050 + h));
    WriteSound(folder / "hum.wav", hum);
    const Result result = Quelo("-q --report " + (folder / "hum.wav") + " " + (folder / "out.wav"));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, c.warning);
    EXPECT_NE(result.out.find(c.report), std::string::npos) << result.out;
    EXPECT_EQ(ReadSound(folder / "out.wav").Frames(), hum.Frames());
  }
}

struct ErrorCase {
  const char* name;
  std::string args;  // in the test folder: in.wav (audio), text.txt, existing.wav
  int status;
  std::string message;
};

TEST(Tool, ErrorsHaveAMessageAStatusAndLeaveNothingBehind) {
  TemporaryFolder folder;
  WriteSound(folder / "in.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 20000));
  std::ofstream(folder / "text.txt") << "hello";
  std::ofstream(folder / "existing.wav") << "keep me";
  std::ofstream(folder / "bad.aupreset") << "<plist><dict><key>version</key>";
  std::ofstream(folder / "other.aupreset")  // the state of some other effect
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
         "<key>version</key><integer>0</integer><key>type</key><integer>1</integer>"
         "<key>subtype</key><integer>2</integer><key>manufacturer</key><integer>3</integer>"
         "<key>name</key><string>Other</string></dict></plist>";
  // Headers whose processors would take 33 GB and 725 MB, and a rate below
  // what any processor serves.
  WriteSound(folder / "huge.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 5644800, 1024, 4));
  WriteSound(folder / "wide.au", TestSignal(SF_FORMAT_AU | SF_FORMAT_PCM_16, 1058400, 97, 4));
  WriteSound(folder / "slow.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 30, 1, 40, 5.0));
  {  // a WAV header of rate 0
    const char header[] = "RIFF\x2c\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\0\0\0\0\0\0\0\0\x02\0\x10\0data\x08\0\0\0";
    std::ofstream(folder / "rate0.wav", std::ios::binary).write(header, sizeof header - 1).write("\0\0\0\0\0\0\0\0", 8);
  }
  std::filesystem::create_directory(folder / "adir");
  const std::string in = folder / "in.wav", out = folder / "out.wav";
  const std::vector<ErrorCase> cases = {
      {"rate 0", (folder / "rate0.wav") + " " + out, 1, "rate0.wav: its header gives no sample rate or no channels"},
      {"a folder as OUTPUT", in + " " + (folder / "adir"), 1, "adir: is a folder (to clean into a folder, use -o "},
      {"a folder as OUTPUT, with -f", "-f " + in + " " + (folder / "adir"), 1, "adir: is a folder"},
      {"processors beyond the memory bound", (folder / "huge.wav") + " " + out, 1,
       "huge.wav: 1024 channels at 5644800 Hz is too large for the effect (it would need 60.1 GiB, at most 256 MiB)"},
      {"processors beyond the memory bound, AU", (folder / "wide.au") + " " + out, 1,
       "wide.au: 97 channels at 1058400 Hz is too large for the effect"},
      {"rate no processor serves", (folder / "slow.wav") + " " + out, 1,
       "slow.wav: a sample rate of 30 Hz is outside what the effect serves (about 61 Hz to 8 MHz)"},
      {"missing input", (folder / "nothere.wav") + " " + out, 1, "no such file"},
      {"not audio", (folder / "text.txt") + " " + out, 1, "not an audio file"},
      {"output exists", in + " " + (folder / "existing.wav"), 1, "already exists"},
      {"output is input", "-f " + in + " " + (folder / "./in.wav"), 1, "is the input file"},
      {"unknown option", "--loudness 3 " + in + " " + out, 2, "loudness"},
      {"intensity too high", "-i 1.5 " + in + " " + out, 2, "1.5"},
      {"intensity not a number", "-i abc " + in + " " + out, 2, "abc"},
      {"bad preset", "-p " + (folder / "bad.aupreset") + " " + in + " " + out, 1, "bad.aupreset"},
      {"missing preset", "-p " + (folder / "none.aupreset") + " " + in + " " + out, 1, "none.aupreset"},
      {"preset of another effect", "-p " + (folder / "other.aupreset") + " " + in + " " + out, 1,
       "refused this preset: invalid property value (-10851)"},
      {"unwritable folder", in + " " + (folder / "text.txt/out.wav"), 1, "cannot write"},
      {"standard output without a type", in + " -", 2, "OUTPUT - (standard output) needs -t TYPE"},
      {"two outputs to standard output", "-t wav --residue - " + in + " -", 2, "only one of OUTPUT, --residue"},
      {"standard input in a batch", "-o " + (folder / "dir") + " -", 2, "cannot be an INPUT of -o DIR"},
      {"residue file with -o", "-o " + (folder / "dir") + " --residue " + (folder / "r.wav") + " " + in, 2,
       "--residue " + (folder / "r.wav") + " looks like a file name"},
      {"residue names a file with -o", "-o " + (folder / "dir") + " --residue " + (folder / "existing.wav") + " " + in, 2,
       "is not a folder"},
      {"opus at 44.1 kHz", in + " " + (folder / "out.opus"), 1, "not 44100 Hz; resample to 48000 Hz first"},
  };
  const auto before = folder.Files();
  for (const ErrorCase& c : cases) {
    const Result result = Quelo(c.args);
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << c.name << ": " << result.err;
    EXPECT_EQ(folder.Files().size(), before.size()) << c.name;
  }
  EXPECT_EQ(Slurp(folder / "existing.wav"), "keep me");
}

TEST(Tool, BatchGoesOnPastABadFileAndFails) {
  TemporaryFolder folder;
  for (const char* name : {"a.wav", "c.flac"})
    WriteSound(folder / name, TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 20000));
  std::ofstream(folder / "b.wav") << "not audio";
  const Result result =
      Quelo("-j 2 -o " + (folder / "out") + " " + (folder / "a.wav") + " " + (folder / "b.wav") + " " + (folder / "c.flac"));
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("b.wav: not an audio file"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("2 of 3 files cleaned, 1 failed"), std::string::npos) << result.err;
  EXPECT_EQ(ReadSound(folder / "out/a.wav").Frames(), 20000);
  EXPECT_EQ(ReadSound(folder / "out/c.flac").Frames(), 20000);
  EXPECT_FALSE(std::filesystem::exists(folder / "out/b.wav"));
}

// "-" reads standard input (FLAC too, which needs seeking) and writes
// standard output in the format -t names; reports then go to standard
// error, and --save-preset - writes the preset there.
TEST(Tool, StandardInputAndOutput) {
  TemporaryFolder folder;
  WriteSound(folder / "in.flac", TestSignal(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 20000));
  const std::string in = folder / "in.flac", tool = QUELO_TOOL;
  ASSERT_EQ(Quelo("-q " + in + " " + (folder / "file.wav")).status, 0);
  ASSERT_EQ(Quelo("-q " + in + " " + (folder / "file.flac")).status, 0);

  const Result fromPipe = RunShell("{ cat " + in + " | " + tool + " -q - " + (folder / "piped.wav") + "; }");
  ASSERT_EQ(fromPipe.status, 0) << fromPipe.err;
  EXPECT_EQ(Slurp(folder / "piped.wav"), Slurp(folder / "file.wav"));

  const Result throughPipes = RunShell("{ cat " + in + " | " + tool + " -q --report -t flac - -; }");
  ASSERT_EQ(throughPipes.status, 0) << throughPipes.err;
  EXPECT_EQ(throughPipes.out, Slurp(folder / "file.flac"));
  EXPECT_NE(throughPipes.err.find("standard input: 44100 Hz, 2 channels"), std::string::npos) << throughPipes.err;

  const Result preset = Quelo("-i 0.7 --save-preset -");
  ASSERT_EQ(preset.status, 0) << preset.err;
  EXPECT_NE(preset.out.find("<?xml"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("-"));

  const Result notAudio = RunShell("{ echo hello | " + tool + " -q - " + (folder / "x.wav") + "; }");
  EXPECT_EQ(notAudio.status, 1);
  EXPECT_NE(notAudio.err.find("standard input: not audio"), std::string::npos) << notAudio.err;
}

// The residue: alone with INPUT only, and with --keep-latency as delayed as
// the output, so that input = output + residue sample by sample either way.
TEST(Tool, ResidueAloneAndDelayedWithTheOutput) {
  TemporaryFolder folder;
  const Sound sound = TestSignal(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 12000, 236.5);
  WriteSound(folder / "in.wav", sound);
  const std::string in = folder / "in.wav";
  ASSERT_EQ(Quelo("-q --residue " + (folder / "both-res.wav") + " " + in + " " + (folder / "out.wav")).status, 0);
  ASSERT_EQ(Quelo("-q --residue " + (folder / "alone.wav") + " " + in).status, 0);
  EXPECT_EQ(ReadSound(folder / "alone.wav").samples, ReadSound(folder / "both-res.wav").samples);
  EXPECT_EQ(folder.Files().size(), 4u);  // in, out and the two residues

  ASSERT_EQ(Quelo("-q --keep-latency --residue " + (folder / "raw-res.wav") + " " + in + " " + (folder / "raw.wav")).status, 0);
  const Sound raw = ReadSound(folder / "raw.wav"), residue = ReadSound(folder / "raw-res.wav");
  ASSERT_EQ(residue.Frames(), sound.Frames());
  const int64_t delay = 4096;
  for (int64_t i = 0; i < int64_t(sound.samples.size()); ++i) {
    const float delayedInput = i >= delay * 2 ? sound.samples[i - delay * 2] : 0.0f;
    ASSERT_EQ(residue.samples[i], delayedInput - raw.samples[i]) << "sample " << i;
  }
}

// An existing output without -f is skipped, not failed: the summary counts
// it apart, and the status says whether anything failed.
TEST(Tool, BatchSkipsExistingOutputs) {
  TemporaryFolder folder;
  for (const char* name : {"a.wav", "c.wav"})
    WriteSound(folder / name, TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 10000));
  std::ofstream(folder / "b.wav") << "not audio";
  std::filesystem::create_directory(folder / "out");
  std::ofstream(folder / "out/a.wav") << "keep me";
  const std::string a = folder / "a.wav", b = folder / "b.wav", c = folder / "c.wav", out = folder / "out";

  const Result withFailure = Quelo("-o " + out + " " + a + " " + b + " " + c);
  EXPECT_EQ(withFailure.status, 1);
  EXPECT_NE(withFailure.err.find("a.wav: skipped (exists; -f overwrites it)"), std::string::npos) << withFailure.err;
  EXPECT_NE(withFailure.err.find("1 of 3 files cleaned, 1 skipped (exists), 1 failed"), std::string::npos)
      << withFailure.err;

  const Result onlySkipped = Quelo("-o " + out + " " + a + " " + c);
  EXPECT_EQ(onlySkipped.status, 0) << onlySkipped.err;
  EXPECT_NE(onlySkipped.err.find("0 of 2 files cleaned, 2 skipped (exists)\n"), std::string::npos) << onlySkipped.err;
  EXPECT_EQ(Slurp(folder / "out/a.wav"), "keep me");
}

// What libsndfile carries beyond the samples survives: the broadcast-WAV
// bext chunk (the timecode of location recordings) and a 5.1 channel
// layout, in a WAVE_FORMAT_EXTENSIBLE or RF64 file that stays one under a
// .wav name.
TEST(Tool, KeepsBroadcastInfoAndChannelLayout) {
  for (const int container : {SF_FORMAT_WAVEX, SF_FORMAT_RF64}) {
    SCOPED_TRACE(container == SF_FORMAT_RF64 ? "RF64" : "WAVEX");
    TemporaryFolder folder;
    const std::string in = folder / "take.wav", out = folder / "out.wav";
    const Sound signal = TestSignal(container | SF_FORMAT_PCM_24, 48000, 6, 6000);
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 6;
    info.format = container | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(in.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    SF_BROADCAST_INFO bext{};
    std::snprintf(bext.description, sizeof bext.description, "Scene 12 take 3");
    std::snprintf(bext.originator, sizeof bext.originator, "Field recorder");
    std::memcpy(bext.origination_date, "2026-12-24", sizeof bext.origination_date);
    bext.time_reference_low = 0x89ABCDEF;
    bext.time_reference_high = 0x1;
    bext.version = 1;
    ASSERT_EQ(sf_command(file, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
    int layout[6] = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
                     SF_CHANNEL_MAP_LFE,  SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    ASSERT_EQ(sf_command(file, SFC_SET_CHANNEL_MAP_INFO, layout, sizeof layout), SF_TRUE);
    sf_writef_float(file, signal.samples.data(), signal.Frames());
    sf_close(file);

    ASSERT_EQ(Quelo("-q " + in + " " + out).status, 0);
    SF_INFO outInfo{};
    file = sf_open(out.c_str(), SFM_READ, &outInfo);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(outInfo.format, container | SF_FORMAT_PCM_24);
    SF_BROADCAST_INFO kept{};
    ASSERT_EQ(sf_command(file, SFC_GET_BROADCAST_INFO, &kept, sizeof kept), SF_TRUE);
    EXPECT_STREQ(kept.description, "Scene 12 take 3");
    EXPECT_EQ(std::string(kept.originator, 14), "Field recorder");
    EXPECT_EQ(kept.time_reference_low, 0x89ABCDEFu);
    EXPECT_EQ(kept.time_reference_high, 1u);
    int keptLayout[6] = {};
    ASSERT_EQ(sf_command(file, SFC_GET_CHANNEL_MAP_INFO, keptLayout, sizeof keptLayout), SF_TRUE);
    EXPECT_TRUE(std::equal(std::begin(layout), std::end(layout), keptLayout));
    sf_close(file);
  }
}

struct TagCase {
  const char *input; // file name, its extension naming the container
  int format;
  int sampleRate;
  const char *output;
  bool pictures; // kept between containers of the same kind
};
void PrintTo(const TagCase& c, std::ostream* out) { *out << c.input << " to " << c.output; }

class ToolTags : public ::testing::TestWithParam<TagCase> {};

// Every tag of the input comes out (Vorbis comments such as DESCRIPTION,
// ISRC, ReplayGain and custom fields, several values of one field, ID3v2
// custom frames, RIFF INFO), and so do its pictures. Reading them never
// opens the input for writing (a folder watcher would take it as changed).
TEST_P(ToolTags, OutputKeepsEveryTagAndPicture) {
  const TagCase c = GetParam();
  TemporaryFolder folder;
  const std::string in = folder / c.input, out = folder / c.output;
  WriteSound(in, TestSignal(c.format, c.sampleRate, 1, 4000));
  TagLib::PropertyMap tags;
  tags["TITLE"] = TagLib::String("Take 3");
  tags["ARTIST"] = TagLib::StringList(TagLib::String("First")).append("Second");
  tags["DESCRIPTION"] = TagLib::String("Hall B, north wall");
  tags["ISRC"] = TagLib::String("XXQ122600001");
  tags["REPLAYGAIN_TRACK_GAIN"] = TagLib::String("-3.20 dB");
  tags["QUELO_CUSTOM"] = TagLib::String("kept");
  {
    TagLib::FileRef file(in.c_str());
    ASSERT_FALSE(file.isNull());
    file.file()->setProperties(tags);
    if (c.pictures) AddPicture(file.file());
    ASSERT_TRUE(file.save());
  }
  if (std::string(c.input).ends_with(".wav")) {  // RIFF INFO beside the ID3v2 chunk
    TagLib::RIFF::WAV::File wav(in.c_str());
    wav.InfoTag()->setFieldText("IKEY", "drone, hall");
    ASSERT_TRUE(wav.save());
  }
  const int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, in.c_str(), IN_CLOSE_WRITE), 0);
  const Result result = Quelo("-q " + in + " " + out);
  ASSERT_EQ(result.status, 0) << result.err;
  alignas(inotify_event) char event[sizeof(inotify_event) + 256];
  EXPECT_LT(read(watch, event, sizeof event), 0) << "the input was opened for writing";
  close(watch);

  TagLib::FileRef source(in.c_str()), cleaned(out.c_str());
  ASSERT_FALSE(cleaned.isNull());
  EXPECT_EQ(cleaned.file()->properties().toString().to8Bit(), source.file()->properties().toString().to8Bit());
  for (const auto& [key, values] : tags)
    EXPECT_EQ(cleaned.file()->properties()[key].toString(), values.toString()) << key.to8Bit();
  if (c.pictures) {
    const auto pictures = Pictures(cleaned.file());
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0], PictureBytes());
  }
  if (std::string(c.output).ends_with(".wav") && std::string(c.input).ends_with(".wav")) {
    TagLib::RIFF::WAV::File wav(out.c_str());
    EXPECT_EQ(wav.InfoTag()->fieldText("IKEY").to8Bit(), "drone, hall");
  }
  EXPECT_EQ(ReadSound(out).Frames(), 4000);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, ToolTags,
    ::testing::Values(TagCase{"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, "out.flac", true},
                      TagCase{"in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, "out.ogg", true},
                      TagCase{"in.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, "out.opus", true},
                      TagCase{"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, "out.opus", true},
                      TagCase{"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, "out.wav", true},
                      TagCase{"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 44100, "out.aiff", true},
                      TagCase{"in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, "out.wav", true},
                      TagCase{"in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, "out.mp3", true},
                      TagCase{"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, "out.mp3", false},
                      TagCase{"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, "out.wav", false},
                      TagCase{"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, "out.flac", false}));

// The same input and settings give the same bytes: no time stamp (a float
// WAV's PEAK chunk) and no random Ogg serial number differs between runs.
TEST(Tool, OutputsAreByteReproducible) {
  TemporaryFolder folder;
  WriteSound(folder / "in.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 12000));
  const std::vector<std::string> extensions = {"wav", "flac", "ogg", "opus", "aiff", "caf"};
  for (const char* run : {"1", "2"}) {
    for (const std::string& ext : extensions)
      ASSERT_EQ(Quelo("-q " + (folder / "in.wav") + " " + (folder / (run + ("." + ext)))).status, 0) << ext;
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the time stamps count seconds
  }
  for (const std::string& ext : extensions) EXPECT_EQ(Slurp(folder / ("1." + ext)), Slurp(folder / ("2." + ext))) << ext;
}

// The XML preset the tool saves, and the same dictionary as a binary
// property list, both reproduce the output of the options themselves.
double RmsOf(const std::vector<float>& samples, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / double(std::max<size_t>(to - from, 1)));
}

// A harmonic drone at `hz`, every harmonic below half the rate at 0.1/n.
Sound HarmonicDrone(double hz, int rate, double seconds) {
  Sound sound{rate, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, std::vector<float>(size_t(seconds * rate))};
  for (int n = 1; n * hz < rate / 2.0; ++n)
    for (size_t t = 0; t < sound.samples.size(); ++t)
      sound.samples[t] += float(0.1 / n * std::sin(2 * M_PI * n * hz * double(t) / rate + 0.7 * n));
  return sound;
}

// By default the tool starts the effect with what it learned from the
// file's first seconds: the drone is gone from the first frame on.
// --fundamental auto finds the drone's fundamental first and says so; a
// file without a steady series comes out unchanged.
TEST(Tool, CleansFromTheFirstFrameAndFindsTheFundamental) {
  TemporaryFolder folder;
  const Sound drone = HarmonicDrone(236.5, 44100, 2.0), hum = HarmonicDrone(60, 44100, 3.0);
  Sound noise = TestSignal(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, 44100, 1234.5);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> uniform(-0.1f, 0.1f);
  for (float& x : noise.samples) x = uniform(random);
  WriteSound(folder / "drone.wav", drone);
  WriteSound(folder / "hum.wav", hum);
  WriteSound(folder / "noise.wav", noise);

  ASSERT_EQ(Quelo("-q " + (folder / "drone.wav") + " " + (folder / "drone-out.wav")).status, 0);
  const size_t eighth = 44100 / 8;
  const double firstEighth = RmsOf(ReadSound(folder / "drone-out.wav").samples, 0, eighth);
  EXPECT_LT(20 * std::log10(firstEighth / RmsOf(drone.samples, 0, eighth)), -30.0);

  const Result found = Quelo("-q --fundamental auto " + (folder / "hum.wav") + " " + (folder / "hum-out.wav"));
  ASSERT_EQ(found.status, 0) << found.err;
  EXPECT_NE(found.err.find("hum.wav: steady harmonic series at 60.00 Hz"), std::string::npos) << found.err;
  const Sound humOut = ReadSound(folder / "hum-out.wav");
  const size_t all = hum.samples.size();
  EXPECT_LT(20 * std::log10(RmsOf(humOut.samples, 0, all) / RmsOf(hum.samples, 0, all)), -30.0);

  const Result none = Quelo("-q --fundamental auto " + (folder / "noise.wav") + " " + (folder / "noise-out.wav"));
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_NE(none.err.find("noise.wav: no steady harmonic series"), std::string::npos) << none.err;
  EXPECT_EQ(ReadSound(folder / "noise-out.wav").samples, noise.samples);
}

// Presets carry the intensity, the method and the fundamental: the method
// where it is not the unit's start (median), the fundamental where it is
// not 236.5 Hz.
TEST(Tool, SavedPresetsReproduceTheOutput) {
  TemporaryFolder folder;
  WriteSound(folder / "in.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, 30000, 946.0));
  const std::string in = folder / "in.wav";
  const std::string settings = "-i 0.9 --method median --fundamental 240 ";
  ASSERT_EQ(Quelo("-q " + settings + in + " " + (folder / "direct.wav")).status, 0);
  ASSERT_EQ(Quelo(settings + "--save-preset " + (folder / "strong.aupreset")).status, 0);
  ASSERT_EQ(Quelo("--save-preset " + (folder / "defaults.aupreset")).status, 0);
  const std::string xml = Slurp(folder / "strong.aupreset");
  EXPECT_NE(xml.find("<?xml"), std::string::npos);
  EXPECT_NE(xml.find("<key>fundamental</key>"), std::string::npos);
  EXPECT_EQ(xml.find("<key>method</key>"), std::string::npos);
  const std::string defaults = Slurp(folder / "defaults.aupreset");
  EXPECT_NE(defaults.find("<key>method</key>"), std::string::npos);  // tracking
  EXPECT_EQ(defaults.find("<key>fundamental</key>"), std::string::npos);

  plist_t dictionary = nullptr;
  plist_from_xml(xml.data(), uint32_t(xml.size()), &dictionary);
  ASSERT_NE(dictionary, nullptr);
  char* binary = nullptr;
  uint32_t length = 0;
  plist_to_bin(dictionary, &binary, &length);
  std::ofstream(folder / "binary.aupreset", std::ios::binary).write(binary, length);
  free(binary);
  plist_free(dictionary);

  ASSERT_EQ(Quelo("-q -p " + (folder / "strong.aupreset") + " " + in + " " + (folder / "xml.wav")).status, 0);
  ASSERT_EQ(Quelo("-q -p " + (folder / "binary.aupreset") + " " + in + " " + (folder / "bin.wav")).status, 0);
  ASSERT_EQ(Quelo("-q -i 0.9 --method median " + in + " " + (folder / "other.wav")).status, 0);
  ASSERT_EQ(Quelo("-q " + in + " " + (folder / "default.wav")).status, 0);
  ASSERT_EQ(Quelo("-q -p " + (folder / "defaults.aupreset") + " " + in + " " + (folder / "again.wav")).status, 0);
  const Sound direct = ReadSound(folder / "direct.wav");
  EXPECT_EQ(ReadSound(folder / "xml.wav").samples, direct.samples);
  EXPECT_EQ(ReadSound(folder / "bin.wav").samples, direct.samples);
  EXPECT_NE(ReadSound(folder / "other.wav").samples, direct.samples);  // the fundamental made a difference
  EXPECT_NE(ReadSound(folder / "default.wav").samples, direct.samples);
  EXPECT_EQ(ReadSound(folder / "again.wav").samples, ReadSound(folder / "default.wav").samples);
}

// A preset saved by the tool, its "data" record carrying `intensity`.
void WritePresetWithIntensity(const std::string& saved, const std::string& path, float intensity) {
  const std::string xml = Slurp(saved);
  plist_t dictionary = nullptr;
  plist_from_xml(xml.data(), uint32_t(xml.size()), &dictionary);
  ASSERT_NE(dictionary, nullptr);
  uint32_t bits = 0;
  std::memcpy(&bits, &intensity, sizeof bits);
  char data[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) data[16 + i] = char(bits >> (24 - 8 * i));
  plist_dict_set_item(dictionary, "data", plist_new_data(data, sizeof data));
  char* text = nullptr;
  uint32_t length = 0;
  plist_to_xml(dictionary, &text, &length);
  std::ofstream(path, std::ios::binary).write(text, length);
  free(text);
  plist_free(dictionary);
}

// The unit restores whatever a preset holds; the tool refuses what its own
// -i refuses, naming the file, and writes nothing.
TEST(Tool, PresetsWithAnIntensityOutsideZeroToOneAreRefused) {
  TemporaryFolder folder;
  WriteSound(folder / "in.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 3000));
  ASSERT_EQ(Quelo("-i 0.5 --save-preset " + (folder / "saved.aupreset")).status, 0);
  struct Case { float value; const char* shown; };
  for (const Case& c : {Case{NAN, "nan"}, Case{INFINITY, "inf"}, Case{-INFINITY, "-inf"}, Case{1e30f, "1e+30"},
                        Case{-1e30f, "-1e+30"}, Case{-1.0f, "-1"}, Case{5.0f, "5"}}) {
    const std::string preset = folder / "odd.aupreset";
    WritePresetWithIntensity(folder / "saved.aupreset", preset, c.value);
    const Result result = Quelo("-p " + preset + " " + (folder / "in.wav") + " " + (folder / "out.wav"));
    EXPECT_EQ(result.status, 1) << c.shown;
    EXPECT_NE(result.err.find(preset + ": the preset's Intensity must be a number from 0 to 1, not " + c.shown),
              std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "out.wav")) << c.shown;
  }
  WritePresetWithIntensity(folder / "saved.aupreset", folder / "edge.aupreset", 1.0f);
  EXPECT_EQ(Quelo("-q -p " + (folder / "edge.aupreset") + " " + (folder / "in.wav") + " " + (folder / "out.wav")).status, 0);
}

TEST(Tool, ProgressIsSilentWhenStandardErrorIsNotATerminal) {
  TemporaryFolder folder;
  WriteSound(folder / "in.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 50000));
  const Result single = Quelo((folder / "in.wav") + " " + (folder / "out.wav"));
  EXPECT_EQ(single.status, 0);
  EXPECT_EQ(single.err.find_first_of("%\r"), std::string::npos) << single.err;  // no bar (a drone-free input is noted)
  EXPECT_EQ(single.out, "");
}

// On a terminal the same run shows a bar that reaches 100%.
TEST(Tool, ProgressShowsOnATerminal) {
  TemporaryFolder folder;
  WriteSound(folder / "in.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 50000));
  const std::string in = folder / "in.wav", out = folder / "out.wav";
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(QUELO_TOOL, "quelo", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, size_t(n));
  int status = 0;
  waitpid(child, &status, 0);
  close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(shown.find("in.wav ["), std::string::npos) << shown;
  EXPECT_NE(shown.find("100%"), std::string::npos) << shown;
}

// On a narrow terminal every progress line still fits, so each update is
// drawn over the last instead of scrolling a new line.
TEST(Tool, ProgressFitsANarrowTerminal) {
  TemporaryFolder folder;
  const std::string first = folder / "a-long-field-recording-name-take-01.wav";
  const std::string second = folder / "a-long-field-recording-name-take-02.wav";
  for (const std::string& path : {first, second})
    WriteSound(path, TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 120000));
  const std::string out = folder / "out";
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 36;
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(QUELO_TOOL, "quelo", "-j", "2", "-o", out.c_str(), first.c_str(), second.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, size_t(n));
  waitpid(child, nullptr, 0);
  close(terminal);
  // What is drawn between the cursor moves: no escape sequences, no
  // progress line as wide as the terminal.
  std::string line;
  int lines = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    const char c = shown[i];
    if (c == '\x1b') {
      while (i < shown.size() && !std::isalpha(static_cast<unsigned char>(shown[i]))) ++i;
      continue;
    }
    if (c == '\r' || c == '\n') {
      const bool message = line.rfind("quelo: ", 0) == 0;  // printed once, may wrap
      if (!message) {
        EXPECT_LT(line.size(), size_t(size.ws_col)) << "[" << line << "]";
      }
      lines += c == '\n' && !line.empty() && !message;
      line.clear();
      continue;
    }
    line += c;
  }
  EXPECT_NE(shown.find("..."), std::string::npos) << shown;
  EXPECT_NE(shown.find("100%"), std::string::npos) << shown;
  EXPECT_LE(lines, 8) << shown;  // each file's closing line, the overall line, the summary
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A file of the folder whose name marks it as the tool's temporary output.
bool HoldsATemporary(const TemporaryFolder& folder) {
  for (const std::string& name : folder.Files()) {
    if (name.find(".quelo-") != std::string::npos) return true;
  }
  return false;
}

// SIGINT or SIGTERM while a file is being written: the temporary goes, no
// output appears under the final name, and the run ends by that signal.
TEST(Tool, InterruptedMidFileLeavesNothingAndFails) {
  TemporaryFolder folder;
  // Three minutes: long enough that the tool, at a few hundred times real
  // time, is still writing when the signal arrives.
  WriteSound(folder / "long.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100 * 180));
  // Every signal that ends the process by default and can be caught.
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM,
                           SIGPROF, SIGPOLL, SIGPWR, SIGSTKFLT}) {
    const std::string in = folder / "long.wav", out = folder / "out.wav";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit noCore{0, 0};  // SIGQUIT and SIGXCPU would dump one
      setrlimit(RLIMIT_CORE, &noCore);
      execl(QUELO_TOOL, QUELO_TOOL, "-q", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!HoldsATemporary(folder) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(HoldsATemporary(folder)) << "the tool never started writing";
    kill(child, signalNumber);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << strsignal(signalNumber);
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"long.wav"}) << strsignal(signalNumber);
  }
}

// A run killed outright leaves its temporary; the next run into that folder
// removes it, and leaves alone those of a live process or of another host.
TEST(Tool, LaterRunRemovesTemporariesOfAKilledRun) {
  TemporaryFolder folder;
  WriteSound(folder / "long.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100 * 60));
  WriteSound(folder / "short.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 5000));
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const std::string live = ".x.wav.quelo-" + std::to_string(getpid()) + "@" + host + "-abcdef";
  std::ofstream(folder / live) << "in use";
  const std::string in = folder / "long.wav", out = folder / "out.wav";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(QUELO_TOOL, QUELO_TOOL, "-q", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::string mine = ".out.wav.quelo-" + std::to_string(child) + "@";
  auto leftBehind = [&] {
    for (const std::string& name : folder.Files())
      if (name.rfind(mine, 0) == 0) return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!leftBehind() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(leftBehind()) << "the killed run left no temporary";
  // The same (now unused) process number on another host sharing the folder.
  const std::string otherHost = ".x.wav.quelo-" + std::to_string(child) + "@elsewhere.invalid-abcdef";
  std::ofstream(folder / otherHost) << "in use";

  ASSERT_EQ(Quelo("-q " + (folder / "short.wav") + " " + (folder / "clean.wav")).status, 0);
  EXPECT_FALSE(leftBehind());
  std::vector<std::string> files = folder.Files();
  std::sort(files.begin(), files.end());
  std::vector<std::string> expected = {otherHost, live, "clean.wav", "long.wav", "short.wav"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);
}

// A file-size limit (as ulimit -f sets) stops the one file that outgrows
// it, like a full disk: a one-line error, no output and no temporary for
// it, and the other files of the batch are written.
TEST(Tool, FileSizeLimitFailsOnlyTheFileThatOutgrowsIt) {
  TemporaryFolder folder;
  for (const char* name : {"a.wav", "c.wav"})
    WriteSound(folder / name, TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 20000));
  WriteSound(folder / "big.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 441000));
  const std::string command = "bash -c 'ulimit -f 200; exec " + std::string(QUELO_TOOL) + " -q -j 1 -o " +
                              (folder / "out") + " " + (folder / "a.wav") + " " + (folder / "big.wav") +
                              " " + (folder / "c.wav") + "'";
  const Result result = RunShell(command);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find("big.wav: write failed"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("2 of 3 files cleaned, 1 failed"), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
  EXPECT_EQ(FilesIn(folder / "out"), (std::vector<std::string>{"a.wav", "c.wav"}));
  EXPECT_EQ(ReadSound(folder / "out/c.wav").Frames(), 20000);
}

// A limit reached while the file is finished (FLAC's close writes the last
// frames and the header, and libsndfile does not report a failure there)
// must fail the file like any other write: at every limit near the full
// size, either the complete output is in place or none is, and the status
// says which.
TEST(Tool, AFileSizeLimitNearTheEndNeverLeavesAShortOutput) {
  TemporaryFolder folder;
  WriteSound(folder / "in.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 132300));
  ASSERT_EQ(Quelo("-q " + (folder / "in.wav") + " " + (folder / "full.flac")).status, 0);
  const auto kilobytes = int64_t(std::filesystem::file_size(folder / "full.flac") / 1024);
  int failures = 0;
  for (int64_t limit = kilobytes - 4; limit <= kilobytes + 1; ++limit) {
    const std::string out = folder / "out.flac";
    const Result result = RunShell("bash -c 'ulimit -f " + std::to_string(limit) + "; exec " +
                                   std::string(QUELO_TOOL) + " -q " + (folder / "in.wav") + " " + out + "'");
    if (result.status == 0) {
      EXPECT_EQ(ReadSound(out).Frames(), 132300) << "limit " << limit << " KB";
      std::filesystem::remove(out);
    } else {
      ++failures;
      EXPECT_EQ(result.status, 1) << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    EXPECT_EQ(folder.Files().size(), 2u) << "limit " << limit << " KB: " << result.err;
  }
  EXPECT_GE(failures, 4);
}

// Recordings cut short (a recorder that lost power): every container whose
// header states its length is cleaned as far as it goes, with one line
// saying how much is missing, and the batch goes on and succeeds. The AIFF
// promises 400 frames and holds none.
TEST(Tool, CutShortRecordingsAreCleanedAsFarAsTheyGoAndSaySo) {
  TemporaryFolder folder;
  struct Case { const char* name; int format; };
  const Case cases[] = {{"cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},    {"cut-ext.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
                        {"cut.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT},    {"cut.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
                        {"cut.au", SF_FORMAT_AU | SF_FORMAT_PCM_16},       {"cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16}};
  std::string inputs;
  for (const Case& c : cases) {
    WriteSound(folder / "whole", TestSignal(c.format, 8000, 2, 8000));
    const std::string whole = Slurp(folder / "whole");
    std::ofstream(folder / c.name, std::ios::binary) << whole.substr(0, whole.size() / 2);
    inputs.append(" ").append(folder / c.name);
  }
  WriteSound(folder / "whole", TestSignal(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000, 1, 400));
  const std::string aiff = Slurp(folder / "whole");
  std::ofstream(folder / "empty.aiff", std::ios::binary) << aiff.substr(0, aiff.size() - 800);
  std::filesystem::remove(folder / "whole");
  inputs.append(" ").append(folder / "empty.aiff");

  const Result result = Quelo("-q -o " + (folder / "out") + inputs);
  EXPECT_EQ(result.status, 0) << result.err;
  for (const Case& c : cases) {
    const int64_t there = ReadSound(folder / c.name).Frames();
    EXPECT_GT(there, 3000) << c.name;
    EXPECT_LT(there, 4100) << c.name;
    EXPECT_EQ(ReadSound((folder / "out") + "/" + c.name).Frames(), there) << c.name;
    const std::string line = std::string(c.name) + ": cut short: " + std::to_string(there) +
                             " of the 8000 frames its header promises are there (" + std::to_string(8000 - there) +
                             " frames";
    EXPECT_NE(result.err.find(line), std::string::npos) << line << " in " << result.err;
  }
  EXPECT_NE(result.err.find("empty.aiff: cut short: 0 of the 400 frames its header promises are there (400 frames, "
                            "0.050 s missing); cleaned what is there"),
            std::string::npos) << result.err;
  EXPECT_EQ(ReadSound(folder / "out/empty.aiff").Frames(), 0);
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 7) << result.err;  // no summary: nothing failed
}

// Inputs that cannot be read or are damaged part way: each fails alone
// with one line, nothing is written for it, the good file is cleaned. (Cut
// FLAC and Ogg files are cleaned as far as they go: cut_stream_test.cpp.)
TEST(Tool, UnreadableAndDamagedInputsFailAlone) {
  TemporaryFolder folder;
  WriteSound(folder / "good.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 20000));
  WriteSound(folder / "whole.flac", TestSignal(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 441000));
  const std::string flac = Slurp(folder / "whole.flac");
  std::string damaged = flac;
  for (size_t i = flac.size() / 4; i < flac.size(); i += 7) damaged[i] = char(damaged[i] ^ 0x5A);
  std::ofstream(folder / "damaged.flac", std::ios::binary) << damaged;
  std::filesystem::create_directory(folder / "folder.wav");  // exists, cannot be read as a file
  std::filesystem::remove(folder / "whole.flac");

  const Result result = Quelo("-q -o " + (folder / "out") + " " + (folder / "good.wav") + " " +
                              (folder / "damaged.flac") + " " + (folder / "folder.wav"));
  EXPECT_EQ(result.status, 1);
  for (const char* name : {"damaged.flac: damaged (not cut short): ", "folder.wav: "})
    EXPECT_NE(result.err.find(name), std::string::npos) << name << " in " << result.err;
  EXPECT_NE(result.err.find("1 of 3 files cleaned, 2 failed"), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 3) << result.err;
  EXPECT_EQ(FilesIn(folder / "out"), std::vector<std::string>{"good.wav"});
}

}  // namespace
}  // namespace quelo::test
