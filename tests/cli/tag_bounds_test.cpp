// Tags end to end through the tool at the bounds of what it copies: many
// ID3 frames or Vorbis comments are copied up to the bound and not beyond
// (with a line saying what was not copied), and tags too large for a FLAC
// block are dropped from a FLAC output while the others are kept.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "cli/files/tag_bounds.h"
#include "tests/cli/files/sound_fixture.h"

namespace quelo::test {

using namespace quelo::cli;

namespace {


// Runs the quelo tool on files whose tags lie at or past a limit, reads the output back with
// TagLib and compares the fields left and the messages. Each test writes its input into a
// TemporaryFolder of its own, hands the paths to Quelo, and judges the exit status and standard
// error that Result carries. Tagged builds an input with a chosen number of fields, and FieldsIn
// counts the same fields in the output. The input has to be saved before the tool runs, as the
// tool opens it by path.
struct Result {
  int status = -1;
  std::string err;
};

// The shell splits `args`, so a path with spaces in it must be quoted by the caller. Standard
// error goes to the file err in the folder, which each run truncates, so the text read back
// belongs to this run alone. A status of -1 means the shell did not exit normally.
Result Quelo(const TemporaryFolder& folder, const std::string& args) {
  const std::string command = std::string(QUELO_TOOL) + " -q " + args + " 2>" + (folder / "err") + " </dev/null";
  const int raw = std::system(command.c_str());
  std::ifstream in(folder / "err");
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, {std::istreambuf_iterator<char>(in), {}}};
}

// Adds one more TXXX frame, even if one of that name exists. The tag takes ownership of the frame,
// so nothing here deletes it.
void AddTxxx(TagLib::ID3v2::Tag* tag, const std::string& name, const std::string& text) {
  auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
  frame->setDescription(TagLib::String(name, TagLib::String::UTF8));
  frame->setText(TagLib::String(text, TagLib::String::UTF8));
  tag->addFrame(frame);
}

// "F" and the number (an operator+ here trips a false -Wrestrict of GCC 12).
std::string FieldName(int64_t i) {
  std::string name = "F";
  return name.append(std::to_string(i));
}

// A WAV or Ogg Vorbis file of a second with `fields` fields F0, F1, ...
std::string Tagged(const TemporaryFolder& folder, const std::string& name, int64_t fields) {
  const std::string path = folder / name;
  const bool wav = name.ends_with(".wav");
  WriteSound(path, TestSignal(wav ? SF_FORMAT_WAV | SF_FORMAT_PCM_16 : SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, 1, 8000));
  if (wav) {
    TagLib::RIFF::WAV::File file(path.c_str());
    for (int64_t i = 0; i < fields; ++i) AddTxxx(file.ID3v2Tag(), FieldName(i), "v");
    file.save();
  } else {
    TagLib::Ogg::Vorbis::File file(path.c_str());
    for (int64_t i = 0; i < fields; ++i) file.tag()->addField(FieldName(i), "v", false);
    file.save();
  }
  return path;
}

// Counts the TXXX frames of a WAV, and in an Ogg file the values under keys starting with F, so an
// ENCODER comment is left out of the count.
int64_t FieldsIn(const std::string& path) {
  if (path.ends_with(".wav")) {
    TagLib::RIFF::WAV::File file(path.c_str());
    return file.hasID3v2Tag() ? int64_t(file.ID3v2Tag()->frameList("TXXX").size()) : 0;
  }
  TagLib::Ogg::Vorbis::File file(path.c_str());
  int64_t fields = 0;
  for (const auto& [key, values] : file.tag()->fieldListMap())
    if (key.startsWith("F")) fields += values.size();
  return fields;
}

TEST(TagBounds, ManyFieldsAreCopiedUpToTheBoundAndNoneBeyondIt) {
  TemporaryFolder folder;
  struct Case {
    const char* name;
    int64_t fields;
    const char* kind;
  };
  // As many fields as the bound are still copied, one more is not. The Ogg input at the bound has
  // one field fewer, because the ENCODER comment takes up the last place.
  const Case cases[] = {{"at.wav", kMostCopiedTagFields, nullptr},
                        {"beyond.wav", kMostCopiedTagFields + 1, "ID3 frames"},
                        {"at.ogg", kMostCopiedTagFields - 1, nullptr},  // and ENCODER
                        {"beyond.ogg", kMostCopiedTagFields + 1, "Vorbis comments"}};
  for (const Case& c : cases) {
    const std::string input = Tagged(folder, c.name, c.fields), output = folder / ("out-" + std::string(c.name));
    const Result result = Quelo(folder, input + " " + output);
    EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
    // Past the bound nothing is copied at all: one field too many leaves 0 in the output, not the
    // bound's number.
    EXPECT_EQ(FieldsIn(output), c.kind ? 0 : c.fields) << c.name;
    if (c.kind) {
      const std::string line = "quelo: " + output + ": the input's tags were not copied: ";
      EXPECT_EQ(result.err.rfind(line, 0), 0u) << c.name << ": " << result.err;
      EXPECT_NE(result.err.find(c.kind), std::string::npos) << c.name << ": " << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    } else {
      EXPECT_EQ(result.err, "") << c.name;
    }
  }
}

TEST(TagBounds, TagsTooLargeForAFlacBlockAreDroppedAndTheOthersKept) {
  TemporaryFolder folder;
  const std::string input = folder / "in.wav", output = folder / "out.flac";
  WriteSound(input, TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 8000));
  {
    TagLib::RIFF::WAV::File file(input.c_str());
    file.ID3v2Tag()->setTitle("kept");
    AddTxxx(file.ID3v2Tag(), "ZLARGE", std::string(size_t(17) << 20, 'x'));  // 17 MiB
    file.save();
  }
  const Result result = Quelo(folder, input + " " + output);
  EXPECT_EQ(result.status, 0) << result.err;
  // The 17 MiB value cannot fit a block of at most 16 MiB; the title is the other of the 2 fields.
  // With position 0, rfind matches only at the very start, so this must be the first line printed.
  EXPECT_EQ(result.err.rfind("quelo: " + output + ": the tags do not all fit FLAC (at most 16 MiB a block); "
                             "1 of 2 fields (from ZLARGE) were dropped, the rest kept\n", 0), 0u) << result.err;
  ASSERT_TRUE(std::filesystem::exists(output));
  EXPECT_EQ(ReadSound(output).Frames(), 8000);
  TagLib::FLAC::File flac(output.c_str());
  const TagLib::PropertyMap properties = flac.properties();
  EXPECT_EQ(properties["TITLE"].toString(), "kept");
  EXPECT_FALSE(properties.contains("ZLARGE"));
}

}  // namespace
}  // namespace quelo::test
