// Components for the saved-state tests, registered once per process.
#pragma once

#include "platform/component_manager.h"

namespace quelo::test {

// A unit shaped like the effect: global element 0 with one indexed
// parameter at 0.5, one input and one output element. Its manufacturer
// code has the high bit set, so it reads as a negative signed integer.
Component IntensityUnitComponent();

// The same, but it answers render quality (26) and CPU load (6), which it
// keeps, so the optional keys of the state can be seen.
Component QualityUnitComponent();

ComponentDescription DescriptionOf(Component component);

}  // namespace quelo::test
