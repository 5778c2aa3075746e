// FLAC decoded with libFLAC itself. libsndfile stops at the first frame
// that does not decode ("lost sync") and keeps the frames it had decoded
// ahead of it to itself, so a file cut short in its last frame would read
// as damaged and lose its last blocks. This decoder tells the two apart: a
// stream whose frames decode to a point and that ends there, within one
// frame's size, was cut short; a frame that fails with frames that decode
// (or more than a frame of undecodable bytes) after it is damage.
#pragma once

#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quelo::cli {

class FlacDecoder {
 public:
  // Opens the FLAC file at `path` (named `displayName` in messages) and
  // reads its metadata. Throws FileError.
  FlacDecoder(const std::string& path, const std::string& displayName);
  ~FlacDecoder();
  FlacDecoder(const FlacDecoder&) = delete;
  FlacDecoder& operator=(const FlacDecoder&) = delete;

  // Up to `frames` interleaved frames, scaled as libsndfile scales FLAC
  // (a b-bit sample s is s / 2^(b-1), exactly); returns how many were
  // read, 0 at the end of what decodes. Throws FileError on damage.
  int64_t Read(float* interleaved, int64_t frames);

  // The frames STREAMINFO promises; none when it does not say (0).
  std::optional<int64_t> PromisedFrames() const { return promised_; }
  // Once Read has returned 0: whether the stream ended in a frame cut off
  // (how many frames it lacks then follows from PromisedFrames, if known).
  bool EndCutOff() const { return endCutOff_; }

 private:
  static FLAC__StreamDecoderWriteStatus OnFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const channels[], void* self);
  static void OnMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self);
  static void OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self);
  bool DecodeNextFrame();
  [[noreturn]] void FailDamaged() const;

  std::string name_;
  FLAC__StreamDecoder* decoder_ = nullptr;
  int channels_ = 0;
  uint64_t fileBytes_ = 0;
  uint64_t largestFrameBytes_ = 0;  // what one frame can take, from STREAMINFO
  std::optional<int64_t> promised_;
  std::vector<float> block_;  // the last frame decoded, interleaved
  size_t blockRead_ = 0;      // samples of block_ handed out
  int64_t decoded_ = 0;       // frames decoded so far
  uint64_t decodedEnd_ = 0;   // the byte after the last frame that decoded
  const char* error_ = nullptr;  // the first frame that failed, if any
  int64_t errorAfter_ = 0;       // frames decoded before it
  bool damaged_ = false;
  bool ended_ = false;
  bool endCutOff_ = false;
};

}  // namespace quelo::cli
