/*
 * Turns a status into text for a message by picking words in a switch and adding the number in
 * brackets, so that a status without words of its own can still be told apart.
 */
#include "cli/host/status_text.h"

#include "platform/audio_unit_status.h"

namespace quelo::cli {
namespace {

// Returns string literals, so the caller has nothing to free.
const char* Words(OSStatus status) {
  switch (status) {
    case kAudio_UnimplementedError: return "not implemented";
    case kAudio_ParamError: return "bad argument";
    case kAudio_MemFullError: return "out of memory";
    case kAudioUnitErr_InvalidProperty: return "property not offered";
    case kAudioUnitErr_InvalidParameter: return "invalid parameter";
    case kAudioUnitErr_InvalidElement: return "invalid element";
    case kAudioUnitErr_NoConnection: return "no input connection";
    case kAudioUnitErr_TooManyFramesToProcess: return "too many frames";
    case kAudioUnitErr_FormatNotSupported: return "format not supported";
    case kAudioUnitErr_Uninitialized: return "not initialised";
    case kAudioUnitErr_InvalidScope: return "invalid scope";
    case kAudioUnitErr_PropertyNotWritable: return "property not writable";
    case kAudioUnitErr_InvalidPropertyValue: return "invalid property value";
    case badComponentInstance: return "bad component instance";
    case badComponentSelector: return "request not supported";
    case invalidComponentID: return "component not found";
    // noErr ends up here too, so ask only about a status already known to be a failure. An
    // unlisted 5 becomes "an unexplained failure (5)".
    default: return "an unexplained failure";
  }
}

}  // namespace

std::string StatusText(OSStatus status) { return std::string(Words(status)) + " (" + std::to_string(status) + ")"; }

}  // namespace quelo::cli
