#include "cli/files/sound_file.h"

#include <fcntl.h>
#include <malloc.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/cli/files/sound_fixture.h"

namespace quelo::test {

using namespace quelo::cli;

namespace {


// `frames` frames in `format`, written and closed by the tool's writer,
// which keeps its counts.
std::unique_ptr<SoundFileWriter> WrittenFile(const std::string& path, int format, int64_t frames) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error(path + ": cannot be created");
  auto writer = std::make_unique<SoundFileWriter>(fd, path, format, 2, 8000);
  const Sound sound = TestSignal(format, 8000, 2, frames);
  writer->Write(sound.samples.data(), frames);
  writer->Close();
  return writer;
}

// The finished file is checked whole, whether counted from its header or
// decoded: cut short by a byte or by many, it is refused. The ADPCM
// encodings write whole blocks (3001 frames fill none exactly) and read
// back with the last one padded out: that is the file as written.
TEST(SoundFile, ReadBackCheckFindsAFileCutShort) {
  const int formats[] = {SF_FORMAT_WAV | SF_FORMAT_PCM_16,    SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
                         SF_FORMAT_AU | SF_FORMAT_ULAW,       SF_FORMAT_CAF | SF_FORMAT_FLOAT,
                         SF_FORMAT_W64 | SF_FORMAT_PCM_16,    SF_FORMAT_RF64 | SF_FORMAT_PCM_32,
                         SF_FORMAT_RAW | SF_FORMAT_PCM_16,    SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                         SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM,  SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM,
                         SF_FORMAT_W64 | SF_FORMAT_IMA_ADPCM,  SF_FORMAT_W64 | SF_FORMAT_MS_ADPCM,
                         SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM};
  for (const int format : formats) {
    for (const int cut : {0, 1, 1000}) {
      TemporaryFolder folder;
      const std::string path = folder / "out";
      const auto writer = WrittenFile(path, format, 3001);
      const auto size = std::filesystem::file_size(path);
      std::filesystem::resize_file(path, size - cut);
      if (cut == 0)
        EXPECT_NO_THROW(CheckReadsBackAsWritten(path, *writer, "out")) << std::hex << format;
      else
        try {
          CheckReadsBackAsWritten(path, *writer, "out");
          ADD_FAILURE() << std::hex << format << " cut " << cut << " was kept";
        } catch (const FileError& error) {  // no write failed: no cause is guessed
          EXPECT_EQ(std::string(error.what()).find("disk full"), std::string::npos) << error.what();
        }
    }
  }
}

// libsndfile 1.2.0 keeps 5,784 bytes of every Vorbis stream it refuses for
// its headers (cut off or malformed); the reader refuses those itself
// before libsndfile opens them, so a batch of such files does not grow.
TEST(SoundFile, RefusedVorbisHeadersLeaveNoMemoryBehind) {
  TemporaryFolder folder;
  WriteSound(folder / "whole.ogg", TestSignal(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1, 44100));
  std::ifstream in(folder / "whole.ogg", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  const std::string cut = folder / "cut.ogg";
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, 200);  // within the headers
  const auto refuse = [&] { EXPECT_THROW(SoundFileReader reader(cut), FileError); };
  refuse();  // whatever is allocated once
  const size_t before = mallinfo2().uordblks;
  for (int i = 0; i < 100; ++i) refuse();
  EXPECT_LT(mallinfo2().uordblks, before + 20000) << "bytes in use after 100 refusals";
}

}  // namespace
}  // namespace quelo::test
