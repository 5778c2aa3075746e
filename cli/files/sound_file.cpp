#include "cli/files/sound_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/files/flac_decoder.h"
#include "cli/files/mp3_encoding.h"
#include "cli/files/ogg_stream_check.h"
#include "cli/files/output_format.h"
#include "cli/files/output_mends.h"
#include "cli/files/promised_length.h"

namespace quelo::cli {

namespace {

// Standard input copied to an unnamed file in the temporary folder, at its
// start; the caller owns the descriptor.
int SpoolStandardInput() {
  std::error_code error;
  const std::string folder = std::filesystem::temp_directory_path(error).string();
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) throw FileError("standard input: cannot be kept in " + folder + " (" + std::strerror(errno) + ")");
  char buffer[1 << 16];
  for (ssize_t got; (got = read(STDIN_FILENO, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    bool written = got > 0;
    for (ssize_t done = 0; written && done < got;) {
      const ssize_t n = write(fd, buffer + done, size_t(got - done));
      written = n > 0;
      done += n;
    }
    if (!written) {
      const std::string reason = std::strerror(errno);
      close(fd);
      throw FileError("standard input: could not be read whole (" + reason + ")");
    }
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

}  // namespace

SoundFileReader::SoundFileReader(const std::string& path, const SF_INFO& described)
    : path_(path == "-" ? "standard input" : path), info_(described) {
  int spooled = -1;
  if (path == "-") {
    spooled = SpoolStandardInput();
    reopenable_ = "/proc/self/fd/" + std::to_string(spooled);
  }
  const std::string source = ReopenablePath();
  // Walked before libsndfile sees it: a hole refuses the file, a cut is
  // cleaned as far as it goes, and headers libsndfile would refuse are
  // refused here (see ogg_stream_check.h).
  std::optional<OggStreamCheck> ogg;
  if (described.format == 0 && BeginsAsOgg(source)) ogg = CheckOggStream(source);  // not for raw samples
  const auto refuse = [&](const std::string& why) {
    if (spooled >= 0) close(spooled);
    throw FileError(path_ + why);
  };
  if (ogg && ogg->end == OggStreamCheck::End::kDamaged)
    refuse(": damaged (not cut short): its Ogg stream has a hole at byte " + std::to_string(ogg->holeAt) +
           " (a page that fails its checksum, or one missing)");
  if (ogg && ogg->vorbisHeadersUnusable)
    refuse(ogg->end == OggStreamCheck::End::kCutShort ? ": cut short within its headers; nothing of it can be decoded"
                                                      : ": not audio that can be read (its Vorbis headers do not decode)");
  file_ = spooled >= 0 ? sf_open_fd(spooled, SFM_READ, &info_, SF_TRUE) : sf_open(path.c_str(), SFM_READ, &info_);
  if (!file_) {
    if (ogg && ogg->end == OggStreamCheck::End::kCutShort)
      throw FileError(path_ + ": cut short before any of its audio could be decoded (" + sf_strerror(nullptr) + ")");
    if (spooled >= 0) throw FileError(path_ + ": not audio that can be read (" + sf_strerror(nullptr) + ")");
    if (access(path.c_str(), F_OK) != 0)
      throw FileError(path + ": no such file");
    if (access(path.c_str(), R_OK) != 0)
      throw FileError(path + ": cannot be read (permission denied)");
    const std::string reason = sf_strerror(nullptr);
    // libsndfile's words for a header of no rate or no channels.
    if (reason.find("SF_INFO struct incomplete") != std::string::npos)
      throw FileError(path + ": its header gives no sample rate or no channels");
    throw FileError(path + ": not an audio file that can be read (" + reason + ")");
  }
  if (info_.channels < 1 || info_.samplerate < 1) {
    sf_close(file_);
    file_ = nullptr;
    throw FileError(path_ + ": has no channels or no sample rate");
  }
  promised_ = cli::PromisedFrames(source, info_.format, info_.channels);
  if (!promised_ && info_.frames != SF_COUNT_MAX) promised_ = info_.frames;  // FLAC's STREAMINFO, ...
  // libsndfile gives a cut Ogg stream no length, or the length up to its
  // last whole page: neither is promised.
  oggCutShort_ = ogg && ogg->end == OggStreamCheck::End::kCutShort;
  if (oggCutShort_) promised_.reset();
  if ((info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) {
    try {
      flac_ = std::make_unique<FlacDecoder>(source, path_);
    } catch (...) {
      sf_close(file_);
      file_ = nullptr;
      throw;
    }
  }
}

std::string SoundFileReader::ReopenablePath() const { return reopenable_.empty() ? path_ : reopenable_; }

SoundFileReader::~SoundFileReader() {
  if (file_) sf_close(file_);
}

bool SoundFileReader::CutShort() const { return oggCutShort_ || (flac_ && flac_->EndCutOff()); }

int64_t SoundFileReader::Read(float* interleaved, int64_t frames) {
  if (flac_) {
    const int64_t got = flac_->Read(interleaved, frames);
    read_ += got;
    return got;
  }
  const sf_count_t got = sf_readf_float(file_, interleaved, frames);
  read_ += got;
  // A cut Ogg stream may end in a packet cut off: what decoded is all there is.
  if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR && !oggCutShort_) {
    std::string where;
    if (promised_ && *promised_ > read_)
      where = " after " + std::to_string(read_) + " of the " + std::to_string(*promised_) + " frames it promises";
    throw FileError(path_ + ": read failed" + where + " (" + sf_strerror(file_) + "); damaged or cut short");
  }
  return got;
}

SoundFileWriter::SoundFileWriter(int fd, const std::string& displayName, int format, int channels,
                                 int sampleRate)
    : name_(displayName),
      fd_(fd),
      format_(format),
      channels_(channels),
      sampleRate_(sampleRate),
      clips_(IsIntegerSubtype(format & SF_FORMAT_SUBMASK)) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = sampleRate;
  file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (!file_) {
    close(fd);
    throw FileError(name_ + ": cannot be written in this format (" + sf_strerror(nullptr) + ")");
  }
  // Without clipping, libsndfile wraps samples beyond full scale around.
  if (clips_) sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

SoundFileWriter::~SoundFileWriter() {
  if (file_) sf_close(file_);
  if (fd_ >= 0) close(fd_);
}

void SoundFileWriter::CopyMetadataFrom(const SoundFileReader& source, bool stringsAfterSamples) {
  SNDFILE* in = source.Handle();
  ApplyMp3Encoding(file_, format_, source);
  for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind)
    if (const char* text = sf_get_string(in, kind)) strings_.emplace_back(kind, text);
  if (!stringsAfterSamples) SetStrings();
  SF_BROADCAST_INFO_VAR(16 * 1024) broadcast{};
  if (sf_command(in, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast) == SF_TRUE) {
    // libsndfile refuses a size beyond the coding history it holds.
    const size_t size = offsetof(decltype(broadcast), coding_history) +
                        std::min<size_t>(broadcast.coding_history_size, sizeof broadcast.coding_history);
    sf_command(file_, SFC_SET_BROADCAST_INFO, &broadcast, int(size));
  }
  std::vector<int> layout(static_cast<size_t>(channels_));
  if (sf_command(in, SFC_GET_CHANNEL_MAP_INFO, layout.data(), int(layout.size() * sizeof(int))) == SF_TRUE)
    sf_command(file_, SFC_SET_CHANNEL_MAP_INFO, layout.data(), int(layout.size() * sizeof(int)));
}

// libsndfile puts the strings set before the first samples ahead of them,
// the others after them. A format without one of these ignores it.
void SoundFileWriter::SetStrings() {
  for (const auto& [kind, text] : strings_) sf_set_string(file_, kind, text.c_str());
  strings_.clear();
}

void SoundFileWriter::Write(const float* interleaved, int64_t frames) {
  if (clips_)
    for (int64_t i = 0; i < frames * channels_; ++i)
      if (std::fabs(interleaved[i]) > 1.0f) ++clipped_;
  if (sf_writef_float(file_, interleaved, frames) != frames)
    throw FileError(name_ + ": write failed (" + sf_strerror(file_) + ")");
  frames_ += frames;
  if (frames > 0 && !strings_.empty()) SetStrings();
  StartWritingBack(frames);
}

// The kernel is asked to start writing what it holds of the file back to
// the disk as the file grows, so that Close's flush, which waits for all
// of it, finds little left. It does not wait; on a pipe it does nothing.
void SoundFileWriter::StartWritingBack(int64_t frames) {
  constexpr int64_t kFramesBetween = int64_t{1} << 18;
  unflushed_ += frames;
  if (unflushed_ < kFramesBetween) return;
  unflushed_ = 0;
  sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void SoundFileWriter::Close() {
  SetStrings();  // none written: ahead of the samples, as ever
  SNDFILE* file = file_;
  const int fd = fd_;
  file_ = nullptr;
  fd_ = -1;
  const bool closed = sf_close(file) == 0;
  const bool mended = Mend(fd);
  const bool synced = fsync(fd) == 0;
  if (close(fd) != 0 || !closed || !mended || !synced)
    throw FileError(name_ + ": could not be completed (disk full?)");
}

bool SoundFileWriter::Mend(int fd) const {
  const int major = format_ & SF_FORMAT_TYPEMASK;
  const int subtype = format_ & SF_FORMAT_SUBMASK;
  const bool oneByte = subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8;
  if (major == SF_FORMAT_FLAC && frames_ == 0) {
    const int bits = oneByte ? 8 : subtype == SF_FORMAT_PCM_16 ? 16 : 24;
    return WriteEmptyFlac(fd, sampleRate_, channels_, bits);
  }
  if (major == SF_FORMAT_AIFF && AiffCountsItsPadByte(channels_, oneByte ? 1 : 2, frames_))
    return MendOddByteAiff(fd, frames_);
  return true;
}

namespace {

// Samples stored as they are, every frame the same number of bytes: the
// frame count libsndfile gives such a file follows from its header and its
// length (a header promising more than the file holds counts what it holds).
bool HoldsFramesOfOneSize(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: case SF_FORMAT_AIFF: case SF_FORMAT_AU: case SF_FORMAT_RAW:
    case SF_FORMAT_W64: case SF_FORMAT_RF64: case SF_FORMAT_CAF:
      break;
    default:  // FLAC, Ogg and the others encode
      return false;
  }
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_PCM_16: case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: case SF_FORMAT_DOUBLE: case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return true;
    default:
      return false;
  }
}

// The frames of such a file, its last one read to make sure it is there.
int64_t FramesPresent(SNDFILE* file, const SF_INFO& info) {
  if (info.frames <= 0) return 0;
  std::vector<float> last(static_cast<size_t>(info.channels));
  if (sf_seek(file, info.frames - 1, SEEK_SET) != info.frames - 1) return 0;
  return sf_readf_float(file, last.data(), 1) == 1 ? info.frames : info.frames - 1;
}

}  // namespace

void CheckReadsBackAsWritten(const std::string& path, const SoundFileWriter& writer, const std::string& name) {
  SF_INFO info{};
  if ((writer.Format() & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW) {  // no header: read it as written
    info.format = writer.Format();
    info.channels = writer.Channels();
    info.samplerate = writer.SampleRate();
  }
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) throw FileError(name + ": the finished file cannot be read back (" + sf_strerror(nullptr) + ")");
  constexpr int kMask = SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK;
  const bool sameShape = (info.format & kMask) == (writer.Format() & kMask) && info.channels == writer.Channels() &&
                         info.samplerate == writer.SampleRate();
  int64_t frames = 0;
  if (sameShape && HoldsFramesOfOneSize(info.format)) {
    frames = FramesPresent(file, info);
  } else if (sameShape) {
    std::vector<float> block(size_t(4096) * size_t(info.channels));
    for (sf_count_t got; (got = sf_readf_float(file, block.data(), 4096)) > 0;) frames += got;
  }
  const bool readFailed = sf_error(file) != SF_ERR_NO_ERROR;
  sf_close(file);
  if (!sameShape) throw FileError(name + ": the finished file reads back in another format; it was not kept");
  // An encoding of whole blocks reads back with its last block whole,
  // padding and all; every other file with exactly the frames written.
  const int64_t written = writer.FramesWritten();
  int64_t padded = written;
  bool whole = true;
  if (const auto block = FramesPerBlock(path, info.format)) {
    padded = (written + *block - 1) / *block * *block;
    whole = HoldsTheDataItStates(path, info.format);
  }
  // No write failed (Write and Close throw then): what the disk or another
  // program did to the file is not known, so no cause is guessed.
  if (readFailed || !whole || (frames != written && frames != padded))
    throw FileError(name + ": the finished file reads back as " + std::to_string(frames) + " of the " +
                    std::to_string(written) + " frames written; it was not kept");
}

}  // namespace quelo::cli
