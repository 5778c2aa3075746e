// Tags and pictures on test files, through TagLib, the same for every
// container that has them.
#pragma once

#include <sndfile.h>
#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <string>
#include <vector>

namespace quelo::test {

// Puts one fixed picture into an open TagLib file and collects the pictures of such a file, so
// that a test can compare them byte for byte. Both functions try a FLAC file first, then a Xiph
// comment, then the ID3v2 tag of a WAV, AIFF or MPEG file. AddPicture changes only the tags in
// memory, so the caller has to save the file afterwards. The length 28 is 8 bytes of PNG signature
// and 20 of text.
inline TagLib::ByteVector PictureBytes() { return TagLib::ByteVector("\x89PNG\r\n\x1a\nnot really a picture", 28); }

// Adds a front-cover picture in the container's own way.
inline void AddPicture(TagLib::File* file) {
  // A FLAC file keeps pictures in blocks of its own, so it is matched by file type before its tag
  // is looked at. The file takes ownership of the picture.
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    auto* picture = new TagLib::FLAC::Picture;
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType("image/png");
    picture->setData(PictureBytes());
    flac->addPicture(picture);
  } else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag())) {
    auto* picture = new TagLib::FLAC::Picture;
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType("image/png");
    picture->setData(PictureBytes());
    xiph->addPicture(picture);
  } else {
    TagLib::ID3v2::Tag* id3 = nullptr;
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) id3 = wav->ID3v2Tag();
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) id3 = aiff->tag();
    // `true` makes TagLib create the tag where an MP3 has none, so there is one to add the frame
    // to.
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) id3 = mpeg->ID3v2Tag(true);
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setMimeType("image/png");
    frame->setPicture(PictureBytes());
    id3->addFrame(frame);
  }
}

// The data of every picture the file holds.
inline std::vector<TagLib::ByteVector> Pictures(TagLib::File* file) {
  std::vector<TagLib::ByteVector> pictures;
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    for (auto* picture : flac->pictureList()) pictures.push_back(picture->data());
  } else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag())) {
    for (auto* picture : xiph->pictureList()) pictures.push_back(picture->data());
  } else {
    TagLib::ID3v2::Tag* id3 = nullptr;
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) id3 = wav->ID3v2Tag();
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) id3 = aiff->tag();
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) id3 = mpeg->ID3v2Tag();
    // An MPEG file without an ID3v2 tag can give null here, as no tag is created for reading; the
    // result then stays empty.
    if (id3)
      for (auto* frame : id3->frameList("APIC"))
        pictures.push_back(static_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame)->picture());
  }
  return pictures;
}

}  // namespace quelo::test
