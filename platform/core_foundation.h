// The CoreFoundation stand-ins, all in one include. See each header for the
// ownership rules of its calls.
#pragma once

#include "platform/cf/cf_array.h"
#include "platform/cf/cf_base.h"
#include "platform/cf/cf_base_types.h"
#include "platform/cf/cf_boolean.h"
#include "platform/cf/cf_data.h"
#include "platform/cf/cf_date.h"
#include "platform/cf/cf_dictionary.h"
#include "platform/cf/cf_number.h"
#include "platform/cf/cf_property_list.h"
#include "platform/cf/cf_string.h"
