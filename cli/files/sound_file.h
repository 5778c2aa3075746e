// Reading and writing audio files through libsndfile, as interleaved floats.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cli/files/file_error.h"

namespace quelo::cli {

class FlacDecoder;

class SoundFileReader {
 public:
  // "-" reads standard input: it is first copied whole to an unnamed file in
  // the temporary folder, so any format libsndfile reads can come through a
  // pipe (FLAC, Ogg and others need to seek), and that copy is checked as
  // a file is. Throws FileError. `described` tells libsndfile what a
  // headerless (raw) input holds (see raw_input.h); zeros for any other.
  explicit SoundFileReader(const std::string& path, const SF_INFO& described = {});
  ~SoundFileReader();
  SoundFileReader(const SoundFileReader&) = delete;
  SoundFileReader& operator=(const SoundFileReader&) = delete;

  int Channels() const { return info_.channels; }
  int SampleRate() const { return info_.samplerate; }
  int64_t Frames() const { return info_.frames; }
  int Subtype() const { return info_.format & SF_FORMAT_SUBMASK; }
  int MajorFormat() const { return info_.format & SF_FORMAT_TYPEMASK; }
  int Format() const { return info_.format; }
  // A name under which the file itself can be opened again (for its tags):
  // the path, or for standard input its kept copy.
  std::string ReopenablePath() const;
  const std::string& Path() const { return path_; }  // "standard input" for "-"
  SNDFILE* Handle() const { return file_; }

  // The frames the header promises (see promised_length.h; else
  // libsndfile's count, FLAC's STREAMINFO), none when it does not say (an
  // Ogg stream cut short never does). A file cut short holds fewer: Read
  // then ends early, and the caller compares.
  std::optional<int64_t> PromisedFrames() const { return promised_; }
  // Whether the stream was found cut short where the header may not say by
  // how much: an Ogg stream without its end (known on opening), a FLAC
  // stream that ends in a frame cut off (known once Read has returned 0).
  bool CutShort() const;

  // Reads up to `frames` frames; returns how many were read (0 at the end,
  // or where a stream cut short stops decoding). Damage, which the message
  // tells from a cut, and other decoding errors throw FileError. FLAC is
  // decoded by libFLAC (see flac_decoder.h), the rest by libsndfile.
  int64_t Read(float* interleaved, int64_t frames);

 private:
  std::string path_;
  std::string reopenable_;
  SF_INFO info_{};
  SNDFILE* file_ = nullptr;
  std::optional<int64_t> promised_;
  int64_t read_ = 0;
  bool oggCutShort_ = false;
  std::unique_ptr<FlacDecoder> flac_;
};

class SoundFileWriter {
 public:
  // Takes ownership of `fd`, an empty file opened for writing; throws FileError.
  // Close() flushes the data to the disk before closing `fd`. No PEAK chunk
  // is written: it carries the time of writing, and the same input and
  // settings give the same bytes.
  SoundFileWriter(int fd, const std::string& displayName, int format, int channels, int sampleRate);
  ~SoundFileWriter();
  SoundFileWriter(const SoundFileWriter&) = delete;
  SoundFileWriter& operator=(const SoundFileWriter&) = delete;

  // What libsndfile carries of `source`, where this format holds it: title,
  // artist, comment and the other strings, the broadcast-WAV `bext` chunk
  // (description, originator, time reference, ...) and the channel layout
  // (a WAVE_FORMAT_EXTENSIBLE mask), and an MP3 output's bit-rate mode and
  // level (see mp3_encoding.h). Call before the first Write. With
  // `stringsAfterSamples` (for a WAV whose tags are saved again once it is
  // complete, see CopyTagsRewritesWav) the strings go after the samples, at
  // the first Write that writes any, where that saving puts them again.
  void CopyMetadataFrom(const SoundFileReader& source, bool stringsAfterSamples = false);
  // Throws FileError. Every 2^18 frames or so it asks the kernel to start
  // writing the file back to the disk (without waiting), so that Close's
  // flush finds little left.
  void Write(const float* interleaved, int64_t frames);
  // Finishes the file (mending what libsndfile leaves wrong, see
  // output_mends.h), flushes it to the disk and closes it; throws FileError
  // when any step fails.
  void Close();

  // Samples beyond full scale that an integer format clipped.
  int64_t ClippedSamples() const { return clipped_; }
  int64_t FramesWritten() const { return frames_; }
  int Format() const { return format_; }
  int Channels() const { return channels_; }
  int SampleRate() const { return sampleRate_; }

 private:
  std::string name_;
  int fd_;
  int format_;
  int channels_;
  int sampleRate_;
  int64_t frames_ = 0;
  bool Mend(int fd) const;
  void SetStrings();
  void StartWritingBack(int64_t frames);
  int64_t unflushed_ = 0;  // frames written since the last StartWritingBack
  bool clips_;
  int64_t clipped_ = 0;
  std::vector<std::pair<int, std::string>> strings_;  // still to be set
  SNDFILE* file_ = nullptr;
};

// Reopens a finished file and throws FileError unless it reads back as
// `writer` wrote it: the same container and encoding, channels, rate and
// every frame (libsndfile's FLAC close, for one, does not report a failed
// final write). A compressed encoding is decoded whole; samples stored as
// they are are counted from the header and the file's length, and the last
// frame read. An encoding of whole blocks (see FramesPerBlock) may read
// back with its last block padded out, no more. `path` is the file, the
// writer's name is shown.
void CheckReadsBackAsWritten(const std::string& path, const SoundFileWriter& writer,
                             const std::string& displayName);

}  // namespace quelo::cli
