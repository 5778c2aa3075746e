// Progress lines fit the terminal: the bar narrows, then the name is
// shortened in the middle, and no line reaches the last column.
#include "cli/progress.h"

#include <gtest/gtest.h>

namespace quelo::test {

using namespace quelo::cli;

namespace {

TEST(Progress, LineFitsTheTerminalWidth) {
  const std::string name = "field-recording-2026-12-24-take-042-hall-b.wav";
  const std::string figures = "  45%    38.2x  0:03 left";
  struct Case {
    int columns;
    bool fullName, bar;
  };
  const Case cases[] = {{120, true, true}, {100, true, true}, {60, false, true},
                        {40, false, false}, {24, false, false}, {8, false, false}};
  for (const Case& c : cases) {
    const std::string line = FitLine(name, 0.45, figures, c.columns);
    EXPECT_LE(int(line.size()), c.columns - 1) << c.columns << ": " << line;
    EXPECT_EQ(line.find(name) == 0, c.fullName) << c.columns << ": " << line;
    EXPECT_EQ(line.find('[') != std::string::npos, c.bar) << c.columns << ": " << line;
    if (c.columns >= 40) {
      EXPECT_EQ(line.rfind(figures), line.size() - figures.size()) << c.columns << ": " << line;
      EXPECT_EQ(line.rfind("field", 0), 0u) << c.columns << ": " << line;
    }
    if (!c.fullName && c.columns >= 40) {
      // Shortened in the middle: the start and the end of the name stay.
      const std::string shown = line.substr(0, line.find(' '));
      EXPECT_NE(shown.find("..."), std::string::npos) << line;
      EXPECT_EQ(shown.substr(shown.size() - 3), "wav") << line;
    }
  }
  EXPECT_EQ(FitLine("a.wav", 1.0, figures, 120), "a.wav [########################]" + figures);
}

}  // namespace
}  // namespace quelo::test
