#include "cli/files/ogg_stream_check.h"

#include <fcntl.h>
#include <ogg/ogg.h>
#include <unistd.h>
#include <vorbis/codec.h>

#include <cstring>
#include <map>
#include <set>

namespace quelo::cli {
namespace {

class OggWalk {
 public:
  explicit OggWalk(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) { ogg_sync_init(&sync_); }
  ~OggWalk() {
    ogg_sync_clear(&sync_);
    if (fd_ >= 0) close(fd_);
  }

  OggStreamCheck Run() {
    for (;;) {
      ogg_page page;
      const long found = ogg_sync_pageseek(&sync_, &page);
      if (found > 0) {
        Page(page);
        offset_ += found;
      } else if (found < 0) {
        // Bytes that are no page: junk after every stream has ended is
        // left alone, as libsndfile does; before, a hole if a page follows.
        if (!open_.empty() && skippedAt_ < 0) skippedAt_ = offset_;
        offset_ += -found;
      } else if (!ReadMore()) {
        break;
      }
    }
    // What is left in the buffer is a page cut off; a stream still open
    // lacks its last page.
    const bool cutOff = sync_.fill > sync_.returned || !open_.empty() || !sawPage_;
    if (result_.end != OggStreamCheck::End::kDamaged && cutOff) result_.end = OggStreamCheck::End::kCutShort;
    // No whole page at all: nothing a decoder could start from either.
    if (!sawPage_ || (firstIsVorbis_ && headerPacketsEnded_ < 3)) result_.vorbisHeadersUnusable = true;
    return result_;
  }

 private:
  bool ReadMore() {
    constexpr long kChunk = 1 << 16;
    if (fd_ < 0) return false;
    char* buffer = ogg_sync_buffer(&sync_, kChunk);
    const ssize_t got = read(fd_, buffer, kChunk);
    if (got <= 0) return false;
    ogg_sync_wrote(&sync_, long(got));
    return true;
  }

  void Page(ogg_page& page) {
    const int serial = ogg_page_serialno(&page);
    const long sequence = ogg_page_pageno(&page);
    if (skippedAt_ >= 0) Hole(skippedAt_);
    skippedAt_ = -1;
    if (!sawPage_) FirstPage(page);
    sawPage_ = true;
    if (ogg_page_bos(&page)) {
      open_.insert(serial);
    } else if (const auto last = next_.find(serial); last != next_.end() && last->second != sequence) {
      Hole(offset_);  // a page of this stream is missing
    }
    next_[serial] = sequence + 1;
    if (serial == firstSerial_) CountHeaderPackets(page);
    if (ogg_page_eos(&page)) open_.erase(serial);
  }

  // The first page of a Vorbis stream holds its identification header
  // alone; that header decodes.
  void FirstPage(ogg_page& page) {
    firstSerial_ = ogg_page_serialno(&page);
    const bool vorbis = page.body_len >= 7 && std::memcmp(page.body, "\x01vorbis", 7) == 0;
    if (!vorbis) return;
    firstIsVorbis_ = true;
    ogg_stream_state stream;
    ogg_stream_init(&stream, firstSerial_);
    ogg_stream_pagein(&stream, &page);
    ogg_packet packet;
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    const bool usable = ogg_page_bos(&page) && ogg_stream_packetout(&stream, &packet) == 1 &&
                        ogg_stream_packetpeek(&stream, nullptr) == 0 &&
                        vorbis_synthesis_headerin(&info, &comment, &packet) == 0;
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    ogg_stream_clear(&stream);
    if (!usable) result_.vorbisHeadersUnusable = true;
  }

  // The ends of the first stream's packets (a lacing value below 255 ends
  // one), up to its three headers, without assembling them: the comment
  // header can be very large.
  void CountHeaderPackets(const ogg_page& page) {
    if (!firstIsVorbis_ || headerPacketsEnded_ >= 3 || result_.end == OggStreamCheck::End::kDamaged) return;
    const int segments = page.header[26];
    for (int i = 0; i < segments; ++i)
      if (page.header[27 + i] < 255) ++headerPacketsEnded_;
  }

  void Hole(int64_t at) {
    if (result_.end == OggStreamCheck::End::kDamaged) return;
    result_.end = OggStreamCheck::End::kDamaged;
    result_.holeAt = at;
  }

  int fd_;
  ogg_sync_state sync_{};
  int64_t offset_ = 0;
  int64_t skippedAt_ = -1;  // where bytes that are no page began, since the last page
  bool sawPage_ = false;
  int firstSerial_ = 0;
  bool firstIsVorbis_ = false;
  int headerPacketsEnded_ = 0;
  std::set<int> open_;        // streams begun and not yet ended
  std::map<int, long> next_;  // each stream's next page number
  OggStreamCheck result_;
};

}  // namespace

bool BeginsAsOgg(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char start[4] = {};
  const bool ogg = read(fd, start, 4) == 4 && std::memcmp(start, "OggS", 4) == 0;
  close(fd);
  return ogg;
}

OggStreamCheck CheckOggStream(const std::string& path) { return OggWalk(path).Run(); }

}  // namespace quelo::cli
