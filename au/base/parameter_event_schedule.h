// Parameter events scheduled for the next render slice (selector 17) and
// how they split it. An immediate event takes effect at its buffer offset;
// a ramp sets its start value at its start offset and its end value at
// start + duration (no per-sample ramps). Offsets are clamped to the slice;
// points at or past its end take effect after the last part, so the next
// slice sees them.
//
// Add allocates only when more events arrive than ever before (capacity is
// kept); ForEachPart and Clear are real-time safe.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/audio_unit_properties.h"

namespace quelo {

class ParameterEventSchedule {
 public:
  ParameterEventSchedule() { events.reserve(kInitialCapacity); }

  void Add(const AudioUnitParameterEvent* newEvents, UInt32 count) {
    events.insert(events.end(), newEvents, newEvents + count);
  }
  void Clear() { events.clear(); }
  bool IsEmpty() const { return events.empty(); }

  // Splits [0, frames) at every event point. For each part, first calls
  // apply(event, value) for the points at its start, in event order, then
  // process(start, length). Finally applies the points at `frames`. A slice
  // of 0 frames is one empty part, after all of its events.
  template <typename Apply, typename Process>
  void ForEachPart(UInt32 frames, Apply&& apply, Process&& process) const {
    UInt32 start = 0;
    do {
      ApplyPointsAt(start, frames, apply);
      const UInt32 end = NextPointAfter(start, frames);
      process(start, end - start);
      start = end;
    } while (start < frames);
    if (frames > 0) ApplyPointsAt(frames, frames, apply);
  }

 private:
  static constexpr std::size_t kInitialCapacity = 64;

  static UInt32 Clamp(int64_t offset, UInt32 frames) {
    return static_cast<UInt32>(std::clamp<int64_t>(offset, 0, frames));
  }
  static UInt32 StartOf(const AudioUnitParameterEvent& event, UInt32 frames) {
    return event.eventType == kParameterEvent_Ramped
               ? Clamp(event.eventValues.ramp.startBufferOffset, frames)
               : Clamp(event.eventValues.immediate.bufferOffset, frames);
  }
  static UInt32 EndOf(const AudioUnitParameterEvent& event, UInt32 frames) {
    return Clamp(int64_t{event.eventValues.ramp.startBufferOffset} +
                     event.eventValues.ramp.durationInFrames,
                 frames);
  }

  template <typename Apply>
  void ApplyPointsAt(UInt32 point, UInt32 frames, Apply& apply) const {
    for (const AudioUnitParameterEvent& event : events) {
      if (event.eventType == kParameterEvent_Ramped) {
        if (StartOf(event, frames) == point) apply(event, event.eventValues.ramp.startValue);
        if (EndOf(event, frames) == point) apply(event, event.eventValues.ramp.endValue);
      } else if (StartOf(event, frames) == point) {
        apply(event, event.eventValues.immediate.value);
      }
    }
  }

  UInt32 NextPointAfter(UInt32 point, UInt32 frames) const {
    UInt32 next = frames;
    for (const AudioUnitParameterEvent& event : events) {
      const UInt32 start = StartOf(event, frames);
      if (start > point) next = std::min(next, start);
      if (event.eventType == kParameterEvent_Ramped) {
        const UInt32 end = EndOf(event, frames);
        if (end > point) next = std::min(next, end);
      }
    }
    return next;
  }

  std::vector<AudioUnitParameterEvent> events;
};

}  // namespace quelo
