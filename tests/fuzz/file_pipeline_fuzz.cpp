// The tool's file pipeline on arbitrary bytes taken for a WAV, AIFF, AU or
// FLAC file (the first byte picks which name; libsndfile goes by the bytes,
// so Ogg streams come through too), cleaned through the real effect.
// A run either fails with a message and leaves only the input in its
// folder, or leaves one output that reads back with the frames the outcome
// counts. A header asking for more than the effect may take is refused
// before anything is allocated: ./dev runs this target with a memory limit
// that such an input would exceed at once.
#include <sndfile.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/file_cleaner.h"
#include "cli/files/sound_file.h"
#include "cli/host/effect_host.h"
#include "cli/no_web_pages.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

namespace fs = std::filesystem;

fs::path folder;
quelo::cli::EffectHost* effect = nullptr;

int64_t FramesIn(const std::string& path, int* channels) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  QUELO_FUZZ_REQUIRE(file != nullptr);
  *channels = info.channels;
  std::vector<float> block(size_t(256) * size_t(info.channels));
  int64_t frames = 0;
  for (sf_count_t got; (got = sf_readf_float(file, block.data(), 256)) > 0;) frames += got;
  sf_close(file);
  return frames;
}

size_t FilesInFolder() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quelo::cli::NeverOpenWebPages();
  char pattern[] = "/tmp/quelo-pipeline-fuzz-XXXXXX";
  folder = mkdtemp(pattern);
  effect = new quelo::cli::EffectHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kExtensions[] = {"wav", "aiff", "au", "flac"};
  const std::string extension = kExtensions[data[0] % 4];
  const std::string input = (folder / ("in." + extension)).string();
  const std::string output = (folder / ("out." + extension)).string();
  std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));

  quelo::cli::CleanJob job;
  job.input = input;
  job.output = output;
  try {
    const quelo::cli::CleanOutcome outcome = quelo::cli::CleanFile(job, *effect);
    int channels = 0;
    QUELO_FUZZ_REQUIRE(FramesIn(output, &channels) == outcome.frames);
    QUELO_FUZZ_REQUIRE(channels == outcome.channels);
    QUELO_FUZZ_REQUIRE(FilesInFolder() == 2);
  } catch (const quelo::cli::FileError&) {
    QUELO_FUZZ_REQUIRE(FilesInFolder() == 1);  // nothing written, no temporary
  } catch (const quelo::cli::EffectError&) {
    QUELO_FUZZ_REQUIRE(FilesInFolder() == 1);
  }
  fs::remove(output);
  fs::remove(input);
  return 0;
}
