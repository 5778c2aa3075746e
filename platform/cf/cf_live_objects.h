// Diagnostics of the CoreFoundation stand-ins, for leak tests: the number of
// objects created and not yet freed. Constant objects are not counted.
#pragma once

#include "platform/cf/cf_base_types.h"

namespace quelo::cf {

CFIndex LiveObjectCount();

}  // namespace quelo::cf
