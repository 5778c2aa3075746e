// Class-info dictionaries built from fuzz bytes. Every key of the format
// appears by default with a well-formed value of its kind, matching the
// registered codes; the bytes drop keys, add "part" and unknown keys, give
// any key a value of any kind, and shape the parameter blob (records for
// any scope, element and id, counts that run past the end, cut-off tails)
// and the element-name dictionaries (any keys, any values).
//
// Layout of the bytes: a 16-bit mask that toggles which of the ten keys are
// present, then for each present key one byte (0: the well-formed value,
// 1: its kind with fuzzed content, else any value), then its content.
#pragma once

#include "platform/cf/cf_owned.h"
#include "platform/component_manager.h"
#include "platform/core_foundation.h"
#include "tests/fuzz/fuzz_bytes.h"

namespace quelo::fuzz {

cf::Owned<CFDictionaryRef> BuildClassInfo(FuzzBytes& bytes, const ComponentDescription& registered);

}  // namespace quelo::fuzz
