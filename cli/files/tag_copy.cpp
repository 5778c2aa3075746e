/*
 * Carries tags from an input sound file into a finished output through TagLib. CopyTags opens the
 * input, works out which tag family it holds, and hands both files to CopyXiph, CopyId3 and
 * CopyInfo, or falls back on TagLib's common properties when the families differ. All edits stay
 * in memory until one save at the end, after FitFlacBlocks has trimmed a FLAC output.
 * CopyTagsRewritesWav predicts, from the input alone, whether that save will happen for a WAV, so
 * its conditions must change together with those of CopyTags.
 */
#include "cli/files/tag_copy.h"

#include <sndfile.h>
#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <memory>
#include <vector>

#include "cli/files/sound_file.h"
#include "cli/files/tag_bounds.h"

namespace quelo::cli {
namespace {

// A file under TagLib's class for its libsndfile format, with the stream it
// reads through; the stream is declared first so that it outlives the file.
struct TaggedFile {
  std::unique_ptr<TagLib::FileStream> stream;
  std::unique_ptr<TagLib::File> file;
  // An empty TaggedFile is OpenTagged's one answer to any failure, so test it before using the
  // operators below, which dereference the pointer unchecked.
  explicit operator bool() const { return file != nullptr; }
  TagLib::File* operator->() const { return file.get(); }
  TagLib::File& operator*() const { return *file; }
};

enum class Access { kReadOnly, kReadWrite };

// Null when TagLib writes no tags into that format. The input is opened
// read-only: opened for writing, even unwritten, it would look modified to
// anything watching the folder when it is closed.
TaggedFile OpenTagged(const std::string& path, int format, Access access) {
  TaggedFile tagged;
  tagged.stream = std::make_unique<TagLib::FileStream>(path.c_str(), access == Access::kReadOnly);
  TagLib::IOStream* stream = tagged.stream.get();
  if (!stream->isOpen()) return {};
  auto* frames = TagLib::ID3v2::FrameFactory::instance();
  std::unique_ptr<TagLib::File>& file = tagged.file;
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC: file = std::make_unique<TagLib::FLAC::File>(stream, frames); break;
    case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: file = std::make_unique<TagLib::RIFF::WAV::File>(stream); break;
    case SF_FORMAT_AIFF: file = std::make_unique<TagLib::RIFF::AIFF::File>(stream); break;
    case SF_FORMAT_MPEG: file = std::make_unique<TagLib::MPEG::File>(stream, frames); break;
    case SF_FORMAT_OGG:
      // An Ogg file with any other codec inside leaves `file` null and comes back empty from the
      // check below.
      if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) file = std::make_unique<TagLib::Ogg::Opus::File>(stream);
      else if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS) file = std::make_unique<TagLib::Ogg::Vorbis::File>(stream);
      break;
    default: break;
  }
  // TagLib's constructors do not throw on content they cannot parse; isValid is what tells.
  // Returning here closes the stream too.
  if (!file || !file->isValid()) return {};
  return tagged;
}

// `create` matters only for FLAC, where the comment block may be absent. Vorbis and Opus files
// hand out their comment either way, so a non-null result does not mean there are fields in it.
// The tag stays owned by `file`.
TagLib::Ogg::XiphComment* XiphOf(TagLib::File& file, bool create) {
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(&file)) return flac->xiphComment(create);
  if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(&file)) return vorbis->tag();
  if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(&file)) return opus->tag();
  return nullptr;
}

// TagLib's WAV and AIFF classes hand out a tag object even when the file holds none, so without
// `create` the has... check turns that case into null.
TagLib::ID3v2::Tag* Id3Of(TagLib::File& file, bool create) {
  if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file))
    return create || wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr;
  if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(&file))
    return create || aiff->hasID3v2Tag() ? aiff->tag() : nullptr;
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&file)) return mpeg->ID3v2Tag(create);
  return nullptr;
}

// Null for everything but WAV, even with `create`; CopyInfo relies on this to do nothing for other
// outputs.
TagLib::RIFF::Info::Tag* InfoOf(TagLib::File& file, bool create) {
  auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file);
  return wav && (create || wav->hasInfoTag()) ? wav->InfoTag() : nullptr;
}

// Vorbis comments, pictures included (FLAC keeps them in blocks of its own).
bool CopyXiph(TagLib::File& from, TagLib::File& to) {
  // Null for a FLAC input that has pictures but no comment block; the pictures are still copied
  // below.
  TagLib::Ogg::XiphComment* source = XiphOf(from, false);
  TagLib::Ogg::XiphComment* target = XiphOf(to, true);
  if (!target) return false;
  bool copied = false;
  if (source && !source->isEmpty()) {
    // Fields already in the output give way only when the input has some to replace them. Adding
    // with `false` appends instead of replacing, so a key with two ARTIST values keeps both.
    target->removeAllFields();
    for (const auto& [key, values] : source->fieldListMap())
      for (const TagLib::String& value : values) target->addField(key, value, false);
    copied = true;
  }
  TagLib::List<TagLib::FLAC::Picture*> pictures;
  // Pictures can sit in two places: FLAC's own blocks and the Vorbis comment itself. The list only
  // borrows the pointers, which `from` keeps owning.
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(&from)) pictures = flac->pictureList();
  if (source) pictures.append(source->pictureList());
  for (const TagLib::FLAC::Picture* picture : pictures) {
    // Rendering to bytes and parsing them again gives an independent picture, so the two files
    // never share one object.
    auto* copy = new TagLib::FLAC::Picture(picture->render());  // owned by the target
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(&to)) flac->addPicture(copy);
    else target->addPicture(copy);
    copied = true;
  }
  return copied;
}

// ID3v2 text frames through their property names, pictures as frames.
bool CopyId3(TagLib::File& from, TagLib::File& to) {
  TagLib::ID3v2::Tag* source = Id3Of(from, false);
  // Checked before the target is asked for, so that an empty source does not create a tag in the
  // output.
  if (!source || source->isEmpty()) return false;
  TagLib::ID3v2::Tag* target = Id3Of(to, true);
  if (!target) return false;
  // Properties hold text only, hence the separate loop for APIC frames. A frame that is neither
  // expressible as a property nor a picture is not carried over.
  target->setProperties(source->properties());
  for (const TagLib::ID3v2::Frame* frame : source->frameList("APIC"))
    target->addFrame(new TagLib::ID3v2::AttachedPictureFrame(frame->render()));
  return true;
}

bool CopyInfo(TagLib::File& from, TagLib::File& to) {
  TagLib::RIFF::Info::Tag* source = InfoOf(from, false);
  if (!source || source->isEmpty()) return false;
  TagLib::RIFF::Info::Tag* target = InfoOf(to, true);
  if (!target) return false;
  // Overwrites field by field: INFO entries of the output whose id the input lacks stay as they
  // are.
  for (const auto& [id, text] : source->fieldListMap()) target->setFieldText(id, text);
  return true;
}

bool HasId3Frames(TagLib::File& file) {
  const TagLib::ID3v2::Tag* tag = Id3Of(file, false);
  return tag && !tag->isEmpty();
}

bool HasInfoFields(TagLib::File& file) {
  const TagLib::RIFF::Info::Tag* tag = InfoOf(file, false);
  return tag && !tag->isEmpty();
}

// The formats OpenTagged opens.
bool TagLibTags(int format) {
  // Keep in step with the switch in OpenTagged: a format added only there is turned away before it
  // is opened, and one added only here opens as empty and is silently skipped.
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC: case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: case SF_FORMAT_AIFF: case SF_FORMAT_MPEG: return true;
    case SF_FORMAT_OGG:
      return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS || (format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS;
    default: return false;
  }
}

// FLAC's metadata blocks hold at most 2^24 - 1 bytes each; TagLib writes
// a longer one all the same, and the file no longer decodes. Pictures that
// do not fit are dropped, and the Vorbis comment keeps its fields (in
// TagLib's order) while they fit. Says what was dropped, if anything.
std::optional<std::string> FitFlacBlocks(TagLib::FLAC::File& flac) {
  constexpr unsigned kMostBlockBytes = (1u << 24) - 1;
  int pictures = 0;
  // pictureList returns a list by value, so removing pictures from the file does not disturb the
  // loop. `true` also deletes the picture, which is why its size is taken first.
  for (TagLib::FLAC::Picture* picture : flac.pictureList())
    if (picture->render().size() > kMostBlockBytes) flac.removePicture(picture, true), ++pictures;
  int64_t fields = 0, kept = 0;
  std::string first;
  TagLib::Ogg::XiphComment* comment = flac.xiphComment(false);
  if (comment && comment->render(false).size() > kMostBlockBytes) {
    // A copy, because the fields are about to be removed from the comment and then added back one
    // by one.
    const TagLib::Ogg::FieldListMap all = comment->fieldListMap();
    comment->removeAllFields();
    // What the comment takes up without fields, the starting point for the running total.
    uint64_t bytes = comment->render(false).size();
    for (const auto& [key, values] : all)
      for (const TagLib::String& value : values) {
        // A field is stored as a 4-byte length, the key, "=" and the value, in UTF-8: ARTIST=Bach
        // takes 4 + 6 + 1 + 4 = 15 bytes.
        const uint64_t entry = 4 + key.data(TagLib::String::UTF8).size() + 1 + value.data(TagLib::String::UTF8).size();
        ++fields;
        // A field that does not fit is skipped, not the end of the loop: a smaller one after it
        // may still go in. `first` keeps the key of the earliest one dropped, for the message.
        if (bytes + entry <= kMostBlockBytes) {
          comment->addField(key, value, false);
          bytes += entry;
          ++kept;
        } else if (first.empty()) {
          first = key.to8Bit(true);
        }
      }
  }
  // When the comment fitted as it was, both counts are still 0 and so equal.
  if (pictures == 0 && kept == fields) return std::nullopt;
  std::string what;
  // With 40 fields of which 37 fit, and one picture removed, this gives "3 of 40 fields (from KEY)
  // and 1 picture".
  if (kept < fields) what = std::to_string(fields - kept) + " of " + std::to_string(fields) + " fields (from " + first + ")";
  if (pictures) what += (what.empty() ? "" : " and ") + std::to_string(pictures) + (pictures == 1 ? " picture" : " pictures");
  return "the tags do not all fit FLAC (at most 16 MiB a block); " + what + " were dropped, the rest kept";
}

bool IsWav(int format) {
  const int major = format & SF_FORMAT_TYPEMASK;
  return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX;
}

}  // namespace

bool CopyTagsRewritesWav(const std::string& input, int inputFormat, int outputFormat) {
  if (!IsWav(outputFormat) || !TagLibTags(inputFormat)) return false;
  // CopyTags refuses such tags as well, so nothing would be saved.
  if (TagsBeyondBounds(MeasureTags(input, inputFormat))) return false;
  const TaggedFile from = OpenTagged(input, inputFormat, Access::kReadOnly);
  if (!from) return false;
  // CopyTags' choices for a WAV output, which takes ID3 and INFO alike.
  const bool commonEmpty = from->properties().isEmpty();
  auto* flacInput = dynamic_cast<TagLib::FLAC::File*>(from.file.get());
  const bool fromXiph = XiphOf(*from, false) || (flacInput && !flacInput->pictureList().isEmpty());
  if (commonEmpty && !fromXiph) return false;
  // A WAV output can always be given both tags, so CopyId3 or CopyInfo succeeds exactly when its
  // source is not empty.
  if (Id3Of(*from, false) || InfoOf(*from, false)) return HasId3Frames(*from) || HasInfoFields(*from);
  // The remaining inputs reach a WAV through common properties alone. A FLAC with a picture and no
  // fields passes the check above but ends here with false, as its picture has no way into the
  // WAV.
  return !commonEmpty;
}

std::optional<std::string> CopyTags(const std::string& input, int inputFormat, const std::string& output,
                                    int outputFormat, const std::string& displayName) {
  if (!TagLibTags(inputFormat) || !TagLibTags(outputFormat)) return std::nullopt;
  // Measured before TagLib opens the input, so tags beyond the bounds are never parsed by it.
  if (auto beyond = TagsBeyondBounds(MeasureTags(input, inputFormat))) return displayName + ": " + *beyond;
  const TaggedFile from = OpenTagged(input, inputFormat, Access::kReadOnly);
  if (!from) return std::nullopt;
  const TagLib::PropertyMap common = from->properties();
  auto* flacInput = dynamic_cast<TagLib::FLAC::File*>(from.file.get());
  const bool fromXiph = XiphOf(*from, false) || (flacInput && !flacInput->pictureList().isEmpty());
  if (common.isEmpty() && !fromXiph) return std::nullopt;
  const TaggedFile to = OpenTagged(output, outputFormat, Access::kReadWrite);
  if (!to) return std::nullopt;
  bool copied = false;
  // The FLAC test is needed besides XiphOf, which returns null for a FLAC output that has no
  // comment block yet.
  if (XiphOf(*to, false) || dynamic_cast<TagLib::FLAC::File*>(to.file.get())) {
    copied = fromXiph ? CopyXiph(*from, *to) : (to->setProperties(common), !common.isEmpty());
  } else {
    const bool alike = Id3Of(*from, false) || InfoOf(*from, false);
    if (alike) {
      // Both calls run before the results are combined; a direct `||` would skip INFO whenever ID3
      // was copied.
      const bool id3 = CopyId3(*from, *to);
      const bool info = CopyInfo(*from, *to);
      copied = id3 || info;
    } else if (!common.isEmpty()) {
      to->setProperties(common);
      copied = true;
    }
  }
  // Without a save the output keeps its bytes exactly as they were written.
  if (!copied) return std::nullopt;
  std::optional<std::string> dropped;
  // Has to come before save, since it trims the tags in memory.
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(to.file.get())) dropped = FitFlacBlocks(*flac);
  if (!to->save()) throw FileError(displayName + ": the tags of the input could not be written");
  if (dropped) return displayName + ": " + *dropped;
  return std::nullopt;
}

}  // namespace quelo::cli
