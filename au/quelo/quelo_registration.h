// How Quelo is registered with the Component Manager: the one place that
// names its codes and display name. Hosts find it by these codes, and the
// saved state carries them (read back through GetComponentInfo).
#pragma once

#include "platform/component_manager.h"

namespace quelo {

inline constexpr ComponentDescription kQueloDescription{
    FourCharCodeOf("aufx"),  // an effect
    FourCharCodeOf("qdrn"),  // subtype: the drone remover
    FourCharCodeOf("Qulo"),  // manufacturer
    0, 0};
inline constexpr const char* kQueloDisplayName = "Quelo";

// Registers QueloEntry under these codes (once; later calls return the
// same component). Start-up only: not thread-safe.
Component RegisterQuelo();

}  // namespace quelo
