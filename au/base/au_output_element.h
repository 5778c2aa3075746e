// Element of the output scope. Rendering writes into its own buffers, or,
// when the unit processes in place, into the input's buffers, which the
// output then borrows for the slice (UseBufferList).
#pragma once

#include "au/base/au_io_element.h"

namespace quelo {

class AUOutputElement : public AUIOElement {
 public:
  using AUIOElement::AUIOElement;

  // The list to render into for `frames` samples: the borrowed one if set,
  // else this element's own memory. Real-time safe.
  AudioBufferList& PrepareOutput(UInt32 frames) {
    return borrowed ? *borrowed : PrepareBuffer(frames);
  }
  // Borrows `list` for the present slice; null returns to own memory.
  void UseBufferList(AudioBufferList* list) { borrowed = list; }

 private:
  AudioBufferList* borrowed = nullptr;
};

}  // namespace quelo
