// Where the tool's outputs go, end to end: into special files and through
// links without replacing them, none at all for a report or a picture
// alone, and never stopped by a name planted among the temporaries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/cli/files/sound_fixture.h"

namespace quelo::test {
namespace {


struct Result {
  int status = -1;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs quelo with `args` (quoted as needed) through the shell, after
// `before` (say, a reader started in the background); standard output and
// error are kept in a folder of their own.
Result Quelo(const std::string& args, const std::string& before = "") {
  static TemporaryFolder logs;
  const std::string command = before + std::string(QUELO_TOOL) + " " + args + " >" + (logs / "out") + " 2>" +
                              (logs / "err") + " </dev/null; status=$?; wait; exit $status";
  const int raw = std::system(("sh -c '" + command + "'").c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(logs / "out"), Slurp(logs / "err")};
}

std::vector<std::string> SortedFiles(const TemporaryFolder& folder) {
  std::vector<std::string> files = folder.Files();
  std::sort(files.begin(), files.end());
  return files;
}

mode_t TypeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

constexpr int64_t kFrames = 20000;

// With -f a FIFO, a link to /dev/null and a link to standard output are
// written into and stay what they were; the reader gets the whole file.
// Only links and a FIFO of the test's folder are written to, and the
// system's /dev/null only looked at.
TEST(ToolOutputs, SpecialFilesAreWrittenIntoNotReplaced) {
  TemporaryFolder folder;
  WriteSound(folder / "in.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, kFrames));
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/null", folder / "null");
  std::filesystem::create_symlink("/dev/stdout", folder / "stdout");
  struct Case {
    const char* destination;
    mode_t type;
    std::string before;  // a reader of the FIFO
    std::string received;
  } cases[] = {
      {"fifo", S_IFIFO, "timeout 20 cat " + (folder / "fifo") + " > " + (folder / "from-fifo.wav") + " & ", folder / "from-fifo.wav"},
      {"null", S_IFLNK, "", ""},
      {"stdout", S_IFLNK, "", ""},
  };
  for (const Case& c : cases) {
    const Result result = Quelo("-q -f -t wav " + (folder / "in.wav") + " " + (folder / c.destination), c.before);
    ASSERT_EQ(result.status, 0) << c.destination << ": " << result.err;
    EXPECT_EQ(TypeOf(folder / c.destination), c.type) << c.destination;
    if (!c.received.empty()) {
      EXPECT_EQ(ReadSound(c.received).Frames(), kFrames) << c.destination;
    }
    if (std::string(c.destination) == "stdout") {
      std::ofstream(folder / "from-stdout.wav", std::ios::binary) << result.out;
      EXPECT_EQ(ReadSound(folder / "from-stdout.wav").Frames(), kFrames);
    }
  }
  EXPECT_EQ(TypeOf("/dev/null"), mode_t(S_IFCHR));
  const std::vector<std::string> expected = {"fifo", "from-fifo.wav", "from-stdout.wav", "in.wav", "null", "stdout"};
  EXPECT_EQ(SortedFiles(folder), expected);  // no temporary, nothing replaced
}

// INPUT alone with --report or --plot: only the report or the picture;
// INPUT alone without either is still a usage error.
TEST(ToolOutputs, ReportOrPictureAloneWritesNoAudio) {
  TemporaryFolder folder;
  WriteSound(folder / "in.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, kFrames));
  const std::string in = folder / "in.wav";
  struct Case {
    std::string args;
    int status;
    const char* inOut;  // expected in standard output or error
    std::vector<std::string> files;
  } cases[] = {
      {"-q --report " + in, 0, "in.wav: 8000 Hz, 1 channel", {"in.wav"}},
      {"-q --report-format json " + in, 0, "\"harmonics\"", {"in.wav"}},
      {"-q --plot " + (folder / "p.png") + " " + in, 0, "", {"in.wav", "p.png"}},
      {"-q " + in, 2, "missing OUTPUT", {"in.wav", "p.png"}},
  };
  for (const Case& c : cases) {
    const Result result = Quelo(c.args);
    EXPECT_EQ(result.status, c.status) << c.args << ": " << result.err;
    EXPECT_NE((result.out + result.err).find(c.inOut), std::string::npos) << c.args << ": " << result.out << result.err;
    EXPECT_EQ(SortedFiles(folder), c.files) << c.args;
  }
}

// Names of the temporaries' form that no run of this tool made, in the
// destination folder and in $TMPDIR (for standard output, shared by every
// user): the run goes on, and leaves them.
TEST(ToolOutputs, PlantedTemporaryNamesDoNotStopARun) {
  TemporaryFolder folder, temporaries;
  WriteSound(folder / "in.wav", TestSignal(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, kFrames));
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  const std::vector<std::string> planted = {
      std::string(".x.wav.quelo-99999999999999999999@") + host + "-abcdef",
      std::string(".standard-output.quelo-6442450943@") + host + "-abcdef",
  };
  for (const std::string& name : planted) {
    std::ofstream(folder / name) << "planted";
    std::ofstream(temporaries / name) << "planted";
  }
  const Result toFile = Quelo("-q " + (folder / "in.wav") + " " + (folder / "out.wav"));
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  const Result toStandardOutput = Quelo("-q -t wav " + (folder / "in.wav") + " -", "TMPDIR=" + temporaries.Path().string() + " ");
  EXPECT_EQ(toStandardOutput.status, 0) << toStandardOutput.err;
  for (const std::string& name : planted) {
    EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    EXPECT_TRUE(std::filesystem::exists(temporaries / name)) << name;
  }
}

}  // namespace
}  // namespace quelo::test
