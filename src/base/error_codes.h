// The error catalogue's text names; the codes themselves live in velmora.h.
#pragma once

#include "velmora.h"

namespace velmora {

// The text name of a code: its public name for every code of the catalogue, "VLM_ERROR_UNKNOWN"
// for any other number. Static text.
const char* error_code_name(int code);

}  // namespace velmora
