// A refusal answered where it is found: its message goes to the log once and its code comes back,
// with no exception built only to be logged.
#pragma once

#include <cstdarg>
#include <string>

#include "velmora.h"

namespace velmora {

// Writes the printf-style message (base/text_format.h) to the log at `level` and returns `code`:
// `return report(WARNING, VLM_ERROR_INVALID_VALUE, "...", ...);`. When memory runs out while the
// message is made or logged, the line is dropped and the code is still returned.
int report(vlm_log_level level, int code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The message formatted whole and written to the log at `level` as one "%s" line; returns it (or
// what was made of it before memory ran out, the line then dropped). An exception from the host's
// log sink passes through. report and velmora_exception log through here.
std::string log_formatted(vlm_log_level level, const char* format, va_list arguments);

}  // namespace velmora
