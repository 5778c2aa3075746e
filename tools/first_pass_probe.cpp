// Runs the tool's first pass on a sound file and prints what it found as
// JSON: the spans with a drone, the fundamental's range, and the path
// every 0.25 s. For scoring the first pass against known cases.
//
//   quelo_first_pass_probe FILE FUNDAMENTAL_HZ|auto
//
// With auto the whole 40 ... 1000 Hz is searched, as --fundamental auto
// does.
#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dsp/analysis/first_pass.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE FUNDAMENTAL_HZ|auto\n", argv[0]);
    return 2;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
  if (!file) {
    std::fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(nullptr));
    return 1;
  }
  const auto began = std::chrono::steady_clock::now();
  const bool search = std::strcmp(argv[2], "auto") == 0;
  quelo::DroneFirstPass pass(info.samplerate, info.channels,
                             search ? quelo::FirstPassRange{40.0, 1000.0} : quelo::RangeAbout(std::atof(argv[2])));
  std::vector<float> block(size_t(16384) * info.channels);
  for (sf_count_t got; (got = sf_readf_float(file, block.data(), 16384)) > 0;) pass.Add(block.data(), got);
  sf_close(file);
  const quelo::DroneGuide guide = pass.Finish();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("{\"seconds\": %.4f, \"score\": %.3f, \"held\": %.3f, \"found\": %s, \"lowest\": %.4f, \"median\": %.4f, \"highest\": %.4f, \"spans\": [",
              seconds, pass.Score(), pass.HeldShare(), guide.Found() ? "true" : "false", guide.LowestHz(), guide.MedianHz(), guide.HighestHz());
  for (size_t i = 0; i < guide.Spans().size(); ++i) {
    const auto& s = guide.Spans()[i];
    std::printf("%s[%.3f, %.3f, %.4f, %.4f]", i ? ", " : "", s.startSeconds, s.endSeconds, s.lowestHz, s.highestHz);
  }
  std::printf("], \"track\": [");
  const double end = static_cast<double>(info.frames) / info.samplerate;
  for (double t = 0.125; t < end; t += 0.25) {
    const quelo::GuideFrame g = guide.At(t);
    int present = 0;
    for (int64_t n = 0; n < g.harmonicCount; ++n) present += g.harmonics[n];
    std::printf("%s[%.3f, %.4f, %d, %d, %d]", t > 0.2 ? ", " : "", t, g.fundamentalHz, g.steady ? 1 : 0, present,
                static_cast<int>(g.harmonicCount));
  }
  std::printf("]}\n");
  return 0;
}
