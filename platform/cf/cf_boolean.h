// The two constant booleans of property lists. Never freed; retain and
// release have no effect on them.
#pragma once

#include "platform/cf/cf_base.h"

typedef const struct CFBooleanObject* CFBooleanRef;

extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;

CFTypeID CFBooleanGetTypeID();
Boolean CFBooleanGetValue(CFBooleanRef boolean);
