// The component dispatch of the base services: every request but open,
// from its parameter block to the unit, and the direct entry points that
// property 5 (fast dispatch) hands out.
//
// Failures raised while answering are returned as statuses (see
// au/base/au_status.h); nothing escapes these functions.
#pragma once

#include "platform/audio_unit_selectors.h"
#include "platform/component_manager.h"

namespace quelo {

class AUBase;

// Answers one request for `unit` (the instance's storage): close, can do,
// version and the Audio Unit selectors; -50 for a null unit, 0x80008002
// for a selector outside the table. Close deletes the unit.
OSStatus DispatchComponentRequest(ComponentParameters& params, AUBase* unit) noexcept;

// Whether the dispatch answers `selector` (the can-do request).
bool ComponentCanDo(SInt16 selector);

// Direct entry points (selectors 6, 7 and 14); `storage` is the unit.
OSStatus FastDispatchGetParameter(void* storage, AudioUnitParameterID id, AudioUnitScope scope,
                                  AudioUnitElement element, AudioUnitParameterValue* outValue);
OSStatus FastDispatchSetParameter(void* storage, AudioUnitParameterID id, AudioUnitScope scope,
                                  AudioUnitElement element, AudioUnitParameterValue value,
                                  UInt32 bufferOffsetInFrames);
OSStatus FastDispatchRender(void* storage, AudioUnitRenderActionFlags* ioActionFlags,
                            const AudioTimeStamp* timeStamp, UInt32 outputBus, UInt32 frames,
                            AudioBufferList* ioData);

}  // namespace quelo
