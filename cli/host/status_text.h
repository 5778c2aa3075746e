// Audio Unit request statuses in words, for messages to the user.
#pragma once

#include <string>

#include "platform/mac_types.h"

namespace quelo::cli {

// "invalid property value (-10851)"
std::string StatusText(OSStatus status);

}  // namespace quelo::cli
