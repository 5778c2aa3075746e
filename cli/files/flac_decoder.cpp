/*
 * Adapts libFLAC's callbacks to a Read that callers pull from: Read hands out block_, and once
 * that is used up DecodeNextFrame steps the decoder, during which OnFrame refills it. The
 * callbacks only record what happened in the members. FileError is thrown after libFLAC has
 * returned, so it never passes through the library's own frames. A decoding error is not fatal
 * when it is reported; what follows it decides whether the file counts as damaged or cut short.
 */
#include "cli/files/flac_decoder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "cli/files/sound_file.h"

namespace quelo::cli {

FlacDecoder::FlacDecoder(const std::string& path, const std::string& displayName) : name_(displayName) {
  std::error_code error;
  fileBytes_ = std::filesystem::file_size(path, error);
  decoder_ = FLAC__stream_decoder_new();
  if (!decoder_) throw FileError(name_ + ": cannot be decoded (out of memory)");
  // OnMetadata runs inside this call and sets channels_, so a count still at 0 means no STREAMINFO
  // was found.
  if (FLAC__stream_decoder_init_file(decoder_, path.c_str(), OnFrame, OnMetadata, OnError, this) !=
          FLAC__STREAM_DECODER_INIT_STATUS_OK ||
      !FLAC__stream_decoder_process_until_end_of_metadata(decoder_) || channels_ == 0) {
    // A constructor that throws gets no destructor call, so the decoder is freed here.
    FLAC__stream_decoder_delete(decoder_);
    throw FileError(name_ + ": not a FLAC stream that can be decoded");
  }
}

FlacDecoder::~FlacDecoder() {
  FLAC__stream_decoder_finish(decoder_);
  FLAC__stream_decoder_delete(decoder_);
}

void FlacDecoder::OnMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self) {
  if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  auto& decoder = *static_cast<FlacDecoder*>(self);
  const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
  decoder.channels_ = int(info.channels);
  if (info.total_samples > 0) decoder.promised_ = int64_t(info.total_samples);
  // A verbatim frame (the largest an encoder writes) with its side channel
  // one bit wider, and its header and footer.
  const uint64_t verbatim = uint64_t(info.max_blocksize) * info.channels * (info.bits_per_sample + 1) / 8 + 32;
  // STREAMINFO may give 0 for an unknown max_framesize, and the computed bound then stands. Blocks
  // of 4096 in 16-bit stereo give 4096 * 2 * 17 / 8 + 32 = 17440 bytes.
  decoder.largestFrameBytes_ = std::max<uint64_t>(info.max_framesize, verbatim);
}

FLAC__StreamDecoderWriteStatus FlacDecoder::OnFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                    const FLAC__int32* const channels[], void* self) {
  auto& decoder = *static_cast<FlacDecoder*>(self);
  if (decoder.error_ || int(frame->header.channels) != decoder.channels_) {
    decoder.damaged_ = true;  // frames decode after one that did not
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  const unsigned frames = frame->header.blocksize;
  const int channelCount = decoder.channels_;
  // 2^(1-b): at 16 bits the factor is 2^-15, so -32768 becomes -1.0.
  const float scale = std::ldexp(1.0f, 1 - int(frame->header.bits_per_sample));
  decoder.block_.resize(size_t(frames) * size_t(channelCount));
  for (int c = 0; c < channelCount; ++c)
    for (unsigned f = 0; f < frames; ++f)
      decoder.block_[size_t(f) * size_t(channelCount) + size_t(c)] = float(channels[c][f]) * scale;
  // The old block is overwritten, which loses nothing because Read asks for a frame only when
  // blockRead_ has reached the block's end.
  decoder.blockRead_ = 0;
  decoder.decoded_ += frames;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FlacDecoder::OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self) {
  auto& decoder = *static_cast<FlacDecoder*>(self);
  // Only the first error is kept, so errorAfter_ marks where decoding first broke.
  if (decoder.error_) return;
  switch (status) {
    case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC: decoder.error_ = "lost sync"; break;
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: decoder.error_ = "a bad frame header"; break;
    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: decoder.error_ = "a frame fails its checksum"; break;
    default: decoder.error_ = "data that does not parse"; break;
  }
  decoder.errorAfter_ = decoder.decoded_;
}

// Decodes the next frame into block_; false at the end of what decodes.
bool FlacDecoder::DecodeNextFrame() {
  // One step may consume metadata or skip bytes without yielding a frame, so success is judged by
  // whether decoded_ grew.
  while (!ended_) {
    const int64_t before = decoded_;
    const bool processed = FLAC__stream_decoder_process_single(decoder_);
    // Tested before the state, since OnFrame's abort would otherwise be reported below as a failed
    // read.
    if (damaged_) FailDamaged();
    if (decoded_ > before) {
      FLAC__stream_decoder_get_decode_position(decoder_, &decodedEnd_);
      return true;
    }
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder_);
    if (processed && state != FLAC__STREAM_DECODER_END_OF_STREAM) continue;  // metadata, or a resync
    ended_ = true;
    if (state != FLAC__STREAM_DECODER_END_OF_STREAM)
      throw FileError(name_ + ": read failed after " + std::to_string(decoded_) + " frames (" +
                      FLAC__StreamDecoderStateString[state] + ")");
    // Undecodable bytes at the end: the start of a frame cut off, or more
    // than any frame takes, which no cut leaves.
    const uint64_t undecoded = fileBytes_ > decodedEnd_ ? fileBytes_ - decodedEnd_ : 0;
    // With a bound of 17440 bytes, an error followed by 5000 undecoded bytes is a cut, by 20000
    // damage.
    if (error_ && undecoded > largestFrameBytes_) FailDamaged();
    // A cut exactly between two frames raises no error and shows only as fewer frames than
    // promised.
    endCutOff_ = error_ || (promised_ && decoded_ < *promised_);
  }
  return false;
}

void FlacDecoder::FailDamaged() const {
  std::string where = std::to_string(errorAfter_);
  if (promised_) where += " of the " + std::to_string(*promised_);
  throw FileError(name_ + ": damaged (not cut short): its FLAC frames stop decoding after " + where + " frames (" +
                  (error_ ? error_ : "a frame unlike the stream") + ")");
}

int64_t FlacDecoder::Read(float* interleaved, int64_t frames) {
  int64_t done = 0;
  while (done < frames) {
    if (blockRead_ == block_.size() && !DecodeNextFrame()) break;
    // blockRead_ counts samples, not frames: asking 1000 frames of a fresh 4096-frame stereo block
    // takes 2000 of its 8192 samples and leaves 6192 for the next call.
    const size_t samples = std::min(block_.size() - blockRead_, size_t(frames - done) * size_t(channels_));
    std::copy_n(block_.begin() + std::ptrdiff_t(blockRead_), samples, interleaved + done * channels_);
    blockRead_ += samples;
    done += int64_t(samples) / channels_;
  }
  return done;
}

}  // namespace quelo::cli
