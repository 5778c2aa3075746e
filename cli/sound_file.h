// Reading and writing audio files through libsndfile, as interleaved floats.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quelo::cli {

// A failure on one file, with a message fit to show the user.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SoundFileReader {
 public:
  // "-" reads standard input: it is first copied whole to an unnamed file in
  // the temporary folder, so any format libsndfile reads can come through a
  // pipe (FLAC, Ogg and others need to seek). Throws FileError.
  explicit SoundFileReader(const std::string& path);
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

  // Reads up to `frames` frames; returns how many were read (0 at the end).
  int64_t Read(float* interleaved, int64_t frames);

 private:
  std::string path_;
  std::string reopenable_;
  SF_INFO info_{};
  SNDFILE* file_ = nullptr;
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
  // (a WAVE_FORMAT_EXTENSIBLE mask). Call before the first Write.
  void CopyMetadataFrom(const SoundFileReader& source);
  void Write(const float* interleaved, int64_t frames);  // throws FileError
  void Close();                                          // throws FileError

  // Samples beyond full scale that an integer format clipped.
  int64_t ClippedSamples() const { return clipped_; }

 private:
  std::string name_;
  int fd_;
  int channels_;
  bool clips_;
  int64_t clipped_ = 0;
  SNDFILE* file_ = nullptr;
};

}  // namespace quelo::cli
