/*
 * Remembers one audio source for an input and fetches a slice from it on request. The two setters
 * replace each other's source, so the last call wins, and PullInput branches on what they left.
 */
#include "au/base/au_input_element.h"

#include "platform/audio_unit_host.h"

namespace quelo {

void AUInputElement::SetRenderCallback(const AURenderCallbackStruct& newCallback) {
  callback = newCallback;
  // Cleared so that no stale unit stays behind; a null procedure also drops an existing
  // connection.
  connection = AudioUnitConnection{};
  source = callback.inputProc ? Source::kCallback : Source::kNone;
}

void AUInputElement::SetConnection(const AudioUnitConnection& newConnection) {
  connection = newConnection;
  callback = AURenderCallbackStruct{};
  source = connection.sourceAudioUnit ? Source::kConnection : Source::kNone;
}

OSStatus AUInputElement::PullInput(AudioUnitRenderActionFlags& flags,
                                   const AudioTimeStamp& timeStamp, AudioUnitElement inputNumber,
                                   UInt32 frames) {
  // Done on every pull, because the previous source may have left the list pointing at its own
  // memory.
  AudioBufferList& list = PrepareBuffer(frames);
  switch (source) {
    case Source::kCallback:
      return callback.inputProc(callback.inputProcRefCon, &flags, &timeStamp, inputNumber, frames,
                                &list);
    case Source::kConnection:
      return AudioUnitRender(connection.sourceAudioUnit, &flags, &timeStamp,
                             connection.sourceOutputNumber, frames, &list);
    case Source::kNone:
      break;
  }
  return kAudioUnitErr_NoConnection;
}

}  // namespace quelo
