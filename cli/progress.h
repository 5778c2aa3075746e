// Progress on standard error while files are cleaned: per file a bar with
// percent, speed (x real time) and time left, and in batch mode an overall
// line, each fitted to the terminal's width at every redraw, so that it is
// redrawn in place however narrow the terminal. Silent when disabled (not a
// terminal, or -q). Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace quelo::cli {

// One progress line that fits `columns` terminal columns without wrapping:
// the name, a bar of the fraction done, then `figures`. The bar narrows
// first, then the name is shortened in the middle ("take-0...-b.wav"), then
// the bar goes; on the narrowest terminals the line is cut.
std::string FitLine(const std::string& name, double fraction, const std::string& figures, int columns);

class Progress {
 public:
  Progress(bool enabled, int fileCount);
  ~Progress();

  // A file starts; returns its slot for Update and End.
  int Begin(const std::string& name, int64_t frames, double sampleRate);
  void Update(int slot, int64_t framesDone);
  void End(int slot);
  // A line for the user (an error, a warning) printed above the progress.
  void Message(const std::string& line);
  // Leaves the overall line (batch mode) on the screen; nothing is drawn after.
  void Finish();

  // True when standard error is a terminal.
  static bool StandardErrorIsTerminal();

 private:
  using Clock = std::chrono::steady_clock;
  struct Active {
    std::string name;
    int64_t frames = 0, done = 0;
    double sampleRate = 0;
    Clock::time_point start;
    bool inUse = false;
  };

  void Redraw(bool force);
  void Erase();
  std::string FileLine(const Active& file, bool finished) const;
  std::string OverallLine() const;
  void Emit(const std::string& text);

  const bool enabled_;
  const int fileCount_;
  std::mutex mutex_;
  std::vector<Active> files_;
  int filesFinished_ = 0;
  double audioSecondsDone_ = 0;  // of finished files
  Clock::time_point start_ = Clock::now(), lastDraw_{};
  int drawnLines_ = 0;
  bool finished_ = false;
};

}  // namespace quelo::cli
