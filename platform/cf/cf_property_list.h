// A property list is any tree of strings, numbers, booleans, data, dates,
// arrays and dictionaries; the reference says nothing about which kind.
#pragma once

#include "platform/cf/cf_base.h"

typedef CFTypeRef CFPropertyListRef;
