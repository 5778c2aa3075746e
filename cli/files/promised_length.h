// The number of frames a file's header promises, read from the header
// itself: libsndfile opens a file whose audio was cut short (a recorder
// that lost power, an interrupted copy) as a shorter, complete file, and
// keeps the header's own figure to itself.
//
// Containers whose header states the length of their audio: WAV and
// WAVE_FORMAT_EXTENSIBLE (the "data" chunk, or "fact" for compressed
// encodings), RF64 ("ds64"), W64, AIFF and AIFF-C (COMM), AU and CAF (their
// data sizes), for encodings of a whole number of bytes per frame. A size
// left open by a stream written without a final length (0, all ones, or -1
// in CAF) promises nothing. Other containers give none; the caller then
// compares against libsndfile's own count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quelo::cli {

// `format` and `channels` as libsndfile opened the file. Never throws; an
// unreadable or unexpected header gives none.
std::optional<int64_t> PromisedFrames(const std::string& path, int format, int channels);

// The frames of one block of an encoding that libsndfile writes in whole
// blocks, its last padded, and reads back whole: IMA and MS ADPCM and GSM
// 6.10 in WAV and W64 (the header's samples per block), IMA ADPCM in AIFF
// (64). None for other encodings and containers. Never throws.
std::optional<int64_t> FramesPerBlock(const std::string& path, int format);

// Whether a WAV, W64 or AIFF file holds every byte of audio data its header
// states (a decoder of whole blocks fills a block cut off, and its frames
// then do not show the cut). True for other containers. Never throws.
bool HoldsTheDataItStates(const std::string& path, int format);

}  // namespace quelo::cli
