// Element of the input scope: where its audio comes from (a render callback
// set through property 23 or another unit's output through property 1) and
// the pull of one slice.
#pragma once

#include "au/base/au_io_element.h"

namespace quelo {

class AUInputElement : public AUIOElement {
 public:
  using AUIOElement::AUIOElement;

  // A null procedure disconnects.
  void SetRenderCallback(const AURenderCallbackStruct& callback);
  // A null source unit disconnects.
  void SetConnection(const AudioUnitConnection& connection);
  bool IsActive() const { return source != Source::kNone; }

  // Asks the source for `frames` samples into this element's buffers (the
  // source may re-point them). Returns the source's status, or -10876
  // without a connection. Real-time safe apart from what the source does.
  OSStatus PullInput(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                     AudioUnitElement inputNumber, UInt32 frames);

 private:
  enum class Source { kNone, kCallback, kConnection };
  Source source = Source::kNone;
  AURenderCallbackStruct callback{};
  AudioUnitConnection connection{};
};

}  // namespace quelo
