// Tags that libsndfile does not carry, copied with TagLib once an output is
// written: every Vorbis comment (DESCRIPTION, ISRC, ReplayGain, custom
// fields) and the pictures of FLAC and Ogg files, the ID3v2 frames of WAV,
// AIFF and MP3 files (text, custom TXXX, pictures), and RIFF INFO fields.
// Between containers of different kinds the text tags are carried through
// TagLib's common property names; pictures only between alike kinds.
#pragma once

#include <optional>
#include <string>

namespace quelo::cli {

// Copies from `input` (read as libsndfile format `inputFormat`, whatever
// its name) into `output`, a complete file in `outputFormat` under any
// name. Does nothing when the input carries no such tags or either format
// has none that TagLib writes. Tags beyond the bounds of tag_bounds.h are
// not copied, and tags that do not fit FLAC's blocks are dropped there
// (the others kept): either way it returns a message saying what was not
// copied, after `displayName`. Throws FileError when the output's tags
// cannot be saved.
std::optional<std::string> CopyTags(const std::string& input, int inputFormat, const std::string& output,
                                    int outputFormat, const std::string& displayName);

// Whether CopyTags will save tags into a WAV output of `input`. Saving
// renders the RIFF INFO (from what the output holds, libsndfile's strings
// included) and ID3 chunks anew after the samples and removes the old ones,
// which moves every byte behind them: a writer that knows it puts its
// strings after the samples already, and the file comes out the same.
bool CopyTagsRewritesWav(const std::string& input, int inputFormat, int outputFormat);

}  // namespace quelo::cli
