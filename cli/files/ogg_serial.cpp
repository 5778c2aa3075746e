/*
 * Walks a finished Ogg file from start to end and overwrites each page header where it lies.
 * libogg finds the pages in chunks read in sequence, while offset_ tracks where in the file the
 * next unexamined byte lies. Headers go back with pwrite, which leaves the read position alone.
 */
#include "cli/files/ogg_serial.h"

#include <fcntl.h>
#include <ogg/ogg.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "cli/files/sound_file.h"

namespace quelo::cli {
namespace {

constexpr int kSerialOffset = 14;  // in the page header

class OggRewriter {
 public:
  explicit OggRewriter(const std::string& path) : path_(path), fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    if (fd_ < 0) Fail();
    ogg_sync_init(&sync_);
  }
  ~OggRewriter() {
    ogg_sync_clear(&sync_);
    if (fd_ >= 0) close(fd_);
  }

  void Run() {
    for (;;) {
      ogg_page page;
      const long found = ogg_sync_pageseek(&sync_, &page);
      if (found > 0) {
        // Must precede the advance of offset_, which still points at this page's first byte.
        Renumber(page);
        offset_ += found;
      } else if (found < 0) {
        offset_ += -found;  // bytes that are not a page
      } else if (!ReadMore()) {
        return;
      }
    }
  }

 private:
  bool ReadMore() {
    constexpr long kChunk = 1 << 16;
    char* buffer = ogg_sync_buffer(&sync_, kChunk);
    const ssize_t got = read(fd_, buffer, kChunk);
    if (got < 0) Fail();
    ogg_sync_wrote(&sync_, long(got));
    return got > 0;
  }

  void Renumber(ogg_page& page) {
    // emplace keeps an existing entry, so later pages reuse their stream's number; the first
    // serial met becomes 1, the next 2.
    const auto [it, added] = serials_.emplace(ogg_page_serialno(&page), int(serials_.size()) + 1);
    const uint32_t serial = uint32_t(it->second);
    for (int i = 0; i < 4; ++i) page.header[kSerialOffset + i] = (unsigned char)(serial >> (8 * i));
    // The checksum covers the serial number, so it is set after the change.
    ogg_page_checksum_set(&page);
    if (pwrite(fd_, page.header, size_t(page.header_len), offset_) != page.header_len) Fail();
  }

  [[noreturn]] void Fail() { throw FileError(path_ + ": could not be completed (" + std::strerror(errno) + ")"); }

  std::string path_;
  int fd_;
  ogg_sync_state sync_{};
  off_t offset_ = 0;
  std::map<int, int> serials_;
};

}  // namespace

void NumberOggStreams(const std::string& path) { OggRewriter(path).Run(); }

}  // namespace quelo::cli
