// The component entry of a unit class: open constructs the unit and keeps
// it in the instance's storage; every other request goes to the base
// services' dispatch. Every failure becomes the returned status (out of
// memory -108, a raised status as itself, anything else -1); a failed open
// frees what it built and stores nothing.
#pragma once

#include <memory>

#include "au/base/au_base.h"
#include "au/base/au_dispatch.h"
#include "au/base/au_status.h"

namespace quelo {

template <typename Unit>
OSStatus ComponentEntry(ComponentParameters* params, void* storage) noexcept {
  if (!params) return kAudio_ParamError;
  if (params->what != kComponentOpenSelect) {
    return DispatchComponentRequest(*params, static_cast<AUBase*>(storage));
  }
  try {
    const auto instance = ComponentArgument<ComponentInstance>(*params, 0);
    auto unit = std::make_unique<Unit>(instance);
    unit->PostConstructor();
    SetComponentInstanceStorage(instance, static_cast<AUBase*>(unit.get()));
    unit.release();
    return noErr;
  } catch (...) {
    return StatusFromCurrentException();
  }
}

}  // namespace quelo
