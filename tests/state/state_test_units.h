// Components for the saved-state tests, registered once per process.
#pragma once

#include "platform/component_manager.h"

namespace quelo::test {

// The effect itself, as a host finds it.
Component QueloComponent();

// A unit with the effect's parameter layout (global element 0, one indexed
// parameter at 0.5) that, unlike the effect, answers render quality (26)
// and CPU load (6), so the optional keys of the state can be seen. Its
// manufacturer code has the high bit set: it reads as a negative integer.
Component QualityUnitComponent();

ComponentDescription DescriptionOf(Component component);

}  // namespace quelo::test
