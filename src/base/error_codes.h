// The error catalogue: the public codes live in velmora.h; the three codes without a public name
// are named here for the library's own use.
#pragma once

#include "velmora.h"

namespace velmora {

// The room-layout document is not valid JSON or lacks its "default" or "room_list" member.
inline constexpr int error_invalid_room_configuration = -9988;
// A room-layout file or a websocket configuration file cannot be opened.
inline constexpr int error_file_not_found = -9980;
// A websocket configuration key is missing or has the wrong type.
inline constexpr int error_websocket_configuration = -9979;

// The text name of a code: the public name for -9999 to -9985 (without a gap's codes), else
// "VLM_ERROR_NONE". Static text.
const char* error_code_name(int code);

}  // namespace velmora
