// The library's exception: a code and a formatted message, logged the moment it is built.
#pragma once

#include <exception>
#include <string>

#include "velmora.h"

namespace velmora {

// Every failure inside the library is raised as one of these and turned into its code at the
// export boundary. Build and throw at once: `throw velmora_exception(WARNING, code, "...", ...)`.
// The message is written to the log once, by the constructor, at the given level (which is not
// stored); copies made while throwing log nothing. When memory runs out while the message is
// made or logged, the exception keeps its code and the line is dropped.
class velmora_exception : public std::exception {
public:
    velmora_exception(vlm_log_level level, int code, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    velmora_exception(const velmora_exception&) = default;
    velmora_exception& operator=(const velmora_exception&) = default;
    ~velmora_exception() override = default;

    const char* what() const noexcept override { return message_.c_str(); }
    int error_code() const noexcept { return code_; }

private:
    int code_;
    std::string message_;  // the whole formatted message, no length limit
};

}  // namespace velmora
