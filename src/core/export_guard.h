// The one wrapper around every export's body: no C++ exception crosses the C interface.
#pragma once

#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include "core/library.h"
#include "core/velmora_exception.h"
#include "velmora.h"

namespace velmora {

inline constexpr const char* null_handle_message =
    "Your vlm_handle is null. Please use vlm_initialize_library to get a valid handle.";

// Logs the null-handle line at ERROR.
void log_null_handle();
// Logs, at ERROR, an exception that is no velmora_exception (memory exhaustion, in practice).
void log_unexpected_failure(const char* description);

// Runs `body(library&)` for an export. A null handle logs the null-handle line and gives
// `null_answer`. A velmora_exception (already logged) gives its code when the result is an int
// code; any other exception is logged and gives `failure_answer`. The body's own catches (the
// library operations') come first.
template <typename Result, typename Body>
Result guarded_export(vlm_handle handle, Result null_answer, Result failure_answer,
                      Body&& body) noexcept {
    if (handle == nullptr) {
        log_null_handle();
        return null_answer;
    }
    try {
        return body(*static_cast<library*>(handle));
    } catch (const velmora_exception& failure) {
        if constexpr (std::is_same_v<Result, int>) {
            return failure.error_code();
        } else {
            return failure_answer;
        }
    } catch (const std::exception& failure) {
        log_unexpected_failure(failure.what());
        return failure_answer;
    } catch (...) {
        log_unexpected_failure("unknown exception");
        return failure_answer;
    }
}

// The usual form for exports that return an int code: -9999 for a null handle; VLM_ERROR_DATA_NULL
// for an allocation that failed (there is no better code for memory exhaustion).
template <typename Body>
int guarded_export(vlm_handle handle, Body&& body) noexcept {
    return guarded_export<int>(handle, VLM_ERROR_HANDLE_NULL, VLM_ERROR_DATA_NULL,
                               std::forward<Body>(body));
}

}  // namespace velmora
