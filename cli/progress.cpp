/*
 * Draws a block of progress lines on standard error and redraws it in place with terminal escape
 * codes. Begin, Update and End change a file's slot under the mutex and then call Redraw, which
 * builds the lines through FileLine, OverallLine and FitLine and replaces the old block. Redraw,
 * Erase and the line builders take no lock themselves, so their callers must already hold the
 * mutex.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace quelo::cli {
namespace {

// Bar widths leave out the two brackets, hence the + 2 in FitLine's sums.
constexpr int kBarWidth = 24;
constexpr int kMinBarWidth = 8;
constexpr int kMinNameWidth = 9;  // "abc...xyz"
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string Bar(double fraction, int width = kBarWidth) {
  // Rounds to the nearest cell: 0.45 of 24 is 10.8, so 11 are filled. The clamp keeps the fill
  // between the brackets.
  const int filled = std::clamp(int(fraction * width + 0.5), 0, width);
  std::string bar(size_t(width) + 2, '.');
  bar.front() = '[';
  bar.back() = ']';
  std::fill_n(bar.begin() + 1, filled, '#');
  return bar;
}

std::string Clock(double seconds) {
  // Rounded before the split, so 59.6 s gives "1:00" and not "0:60".
  const int s = int(std::max(0.0, seconds) + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
  return text;
}

// " 45%  38.2x  0:03 left" from the fraction done, audio seconds done and
// the wall seconds they took.
std::string Figures(double fraction, double audioSeconds, double wallSeconds, bool finished = false) {
  const double speed = wallSeconds > 0 ? audioSeconds / wallSeconds : 0.0;
  // Assumes the pace so far holds: 3 s for a quarter leaves 3 * 0.75 / 0.25 = 9 s.
  const double left = fraction > 0 ? wallSeconds * (1 - fraction) / fraction : 0.0;
  const std::string rest = finished ? "done in " + Clock(wallSeconds) : Clock(left) + " left";
  char text[96];
  std::snprintf(text, sizeof text, " %3d%%  %6.1fx  %s", int(fraction * 100), speed, rest.c_str());
  return text;
}

// "a-very-long-name.wav" as "a-ver...me.wav": the start and the end, which
// tell files apart, kept.
std::string ShortenedInTheMiddle(const std::string& name, size_t width) {
  if (name.size() <= width) return name;
  if (width <= 3) return name.substr(0, width);
  // The head gets the odd character: width 10 keeps 7, 4 in front and 3 behind.
  const size_t kept = width - 3, head = (kept + 1) / 2;
  return name.substr(0, head) + "..." + name.substr(name.size() - (kept - head));
}

// Terminal columns of standard error; 80 when it does not say.
int TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

std::string FitLine(const std::string& name, double fraction, const std::string& figures, int columns) {
  // One column short of the width: a line that fills it wraps on some terminals.
  const int room = columns - 1 - int(figures.size());
  const int nameWidth = int(name.size());
  // With 80 columns and 25 characters of figures, room is 54, so names up to 27 characters get the
  // full bar.
  if (room >= nameWidth + 1 + kBarWidth + 2) return name + " " + Bar(fraction) + figures;
  // The bar takes what the name leaves: a name of 30 in a room of 54 gets 21 cells.
  if (room >= nameWidth + 1 + kMinBarWidth + 2)
    return name + " " + Bar(fraction, room - nameWidth - 3) + figures;
  if (room >= kMinNameWidth + 1 + kMinBarWidth + 2)
    return ShortenedInTheMiddle(name, size_t(room - kMinBarWidth - 3)) + " " + Bar(fraction, kMinBarWidth) + figures;
  if (room >= kMinNameWidth) return ShortenedInTheMiddle(name, size_t(room)) + figures;
  return (name + figures).substr(0, size_t(std::max(0, columns - 1)));
}

Progress::Progress(bool enabled, int fileCount) : enabled_(enabled), fileCount_(fileCount) {}

Progress::~Progress() { Finish(); }

void Progress::Finish() {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  // The destructor calls this again after an explicit Finish; the flag keeps the overall line from
  // being printed twice.
  if (finished_) return;
  finished_ = true;
  Erase();
  if (fileCount_ > 1) Emit(OverallLine() + "\n");
}

bool Progress::StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int Progress::Begin(const std::string& name, int64_t frames, double sampleRate) {
  if (!enabled_) return -1;
  std::lock_guard lock(mutex_);
  // Slots of ended files are reused. Callers hold an index because the vector may reallocate as it
  // grows.
  auto free = std::find_if(files_.begin(), files_.end(), [](const Active& a) { return !a.inUse; });
  if (free == files_.end()) free = files_.insert(files_.end(), Active{});
  *free = Active{name, frames, 0, sampleRate, Clock::now(), true};
  Redraw(true);
  return int(free - files_.begin());
}

void Progress::Update(int slot, int64_t framesDone) {
  if (!enabled_ || slot < 0) return;
  std::lock_guard lock(mutex_);
  // Stored even when the redraw is skipped, so the next one shows the latest count.
  files_[slot].done = framesDone;
  Redraw(false);
}

void Progress::End(int slot) {
  if (!enabled_ || slot < 0) return;
  std::lock_guard lock(mutex_);
  Active& file = files_[slot];
  Erase();
  // The newline leaves this line standing above the block drawn next.
  Emit(FileLine(file, true) + "\n");
  // Leaves the active set and joins the totals under one lock, so OverallLine counts the file
  // once.
  file.inUse = false;
  ++filesFinished_;
  audioSecondsDone_ += file.sampleRate > 0 ? double(file.done) / file.sampleRate : 0.0;
  Redraw(true);
}

void Progress::Message(const std::string& line) {
  if (!enabled_) {
    Emit(line + "\n");
    return;
  }
  std::lock_guard lock(mutex_);
  Erase();
  Emit(line + "\n");
  Redraw(true);
}

std::string Progress::FileLine(const Active& file, bool finished) const {
  // Capped, since more frames may be done than were announced.
  double fraction = file.frames > 0 ? std::min(1.0, double(file.done) / file.frames) : 0.0;
  if (finished) fraction = 1.0;
  const double wall = std::chrono::duration<double>(Clock::now() - file.start).count();
  return FitLine(file.name, fraction, Figures(fraction, double(file.done) / file.sampleRate, wall, finished),
                 TerminalColumns());
}

std::string Progress::OverallLine() const {
  double filesDone = filesFinished_, audio = audioSecondsDone_;
  for (const Active& file : files_)
    if (file.inUse) {
      // Files weigh the same whatever their length: 2 finished and one half done of 4 make 2.5 /
      // 4, shown as 62%.
      filesDone += file.frames > 0 ? std::min(1.0, double(file.done) / file.frames) : 0.0;
      audio += double(file.done) / file.sampleRate;
    }
  const double wall = std::chrono::duration<double>(Clock::now() - start_).count();
  return FitLine("all " + std::to_string(filesFinished_) + "/" + std::to_string(fileCount_) + " files",
                 filesDone / fileCount_, Figures(filesDone / fileCount_, audio, wall, filesFinished_ == fileCount_),
                 TerminalColumns());
}

// Draws the active files' lines, then the overall line, over what was drawn
// before.
void Progress::Redraw(bool force) {
  if (finished_) return;
  const auto now = Clock::now();
  // Only Update is throttled; a start, an end or a message draws at once.
  if (!force && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  std::vector<std::string> lines;
  for (const Active& file : files_)
    if (file.inUse) lines.push_back(FileLine(file, false));
  if (fileCount_ > 1) lines.push_back(OverallLine());
  Erase();
  std::string text;
  // No newline after the last line: the cursor stays on it, which Erase relies on.
  for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i + 1 < lines.size() ? "\n" : "");
  // Set after Erase, which resets it to 0.
  drawnLines_ = int(lines.size());
  Emit(text);
}

// Moves to the first line of the block and clears to the end of the screen.
void Progress::Erase() {
  std::string text = "\r";
  // Three drawn lines need two steps up. This holds only while each line fills a single terminal
  // row, which FitLine sees to.
  if (drawnLines_ > 1) text += "\x1b[" + std::to_string(drawnLines_ - 1) + "A";
  Emit(text + "\x1b[J");
  // A second Erase must not climb into lines printed since the first.
  drawnLines_ = 0;
}

void Progress::Emit(const std::string& text) {
  // write may take only part of the text; on an error the rest is dropped.
  for (size_t written = 0; written < text.size();) {
    const ssize_t n = write(STDERR_FILENO, text.data() + written, text.size() - written);
    if (n <= 0) return;
    written += size_t(n);
  }
}

}  // namespace quelo::cli
