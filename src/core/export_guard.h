// The one wrapper around every export's body: no C++ exception crosses the C interface.
#pragma once

#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include "base/floating_point_mode.h"
#include "base/log_sink_state.h"
#include "base/velmora_exception.h"
#include "core/library.h"
#include "velmora.h"

namespace velmora {

inline constexpr const char* null_handle_message =
    "Your vlm_handle is null. Please use vlm_initialize_library to get a valid handle.";

// Logs the null-handle line at ERROR.
void log_null_handle() noexcept;
// Logs ERROR "Unexpected failure: %s" for an exception that is no velmora_exception (memory
// exhaustion, in practice); description null gives "unknown".
// Both drop the line when logging itself fails (memory still exhausted, a throwing sink): the
// caller's code is then the only report.
void log_unexpected_failure(const char* description) noexcept;

// Refuses a null pointer argument at the export: VLM_ERROR_DATA_NULL, after the ERROR line
// `message` when one is given (some exports have always refused in silence).
int refuse_null(const char* message = nullptr);

// A fallback that writes nothing.
struct no_fallback {
    void operator()() const noexcept {}
};

// Runs `body(library&)` for an export; the body has checked its pointer arguments already. A null
// handle logs the null-handle line and gives `null_answer`. A call from inside the log sink, whose
// thread may hold any of the library's locks, runs no body: it writes the fallback and gives
// `failure_answer` rather than wait for ever. Any exception runs `fallback`, which
// writes the operation's failure values through the non-null out-parameters: the one place they
// are written. A velmora_exception (already logged) then gives its code when the result is an int
// code, `failure_answer` otherwise; any other exception is logged as an unexpected failure and
// gives `failure_answer`. A code the body returns is returned as it is, with no fallback written.
// The body runs in the library's floating-point mode (base/floating_point_mode.h).
template <typename Result, typename Body, typename Fallback = no_fallback>
Result guarded_export(vlm_handle handle, Result null_answer, Result failure_answer, Body&& body,
                      Fallback&& fallback = Fallback{}) noexcept {
    if (handle == nullptr) {
        log_null_handle();
        return null_answer;
    }
    const export_float_mode mode;
    Result answer = failure_answer;
    try {
        if (!running_log_sink()) return body(*static_cast<library*>(handle));
    } catch (const velmora_exception& failure) {
        if constexpr (std::is_same_v<Result, int>) answer = failure.error_code();
    } catch (const std::exception& failure) {
        log_unexpected_failure(failure.what());
    } catch (...) {
        log_unexpected_failure(nullptr);
    }
    try {
        fallback();
    } catch (...) {
    }
    return answer;
}

// The usual form for exports that return an int code: -9999 for a null handle, -9990 for an
// unexpected failure.
template <typename Body, typename Fallback = no_fallback>
int guarded_export(vlm_handle handle, Body&& body, Fallback&& fallback = Fallback{}) noexcept {
    return guarded_export<int>(handle, VLM_ERROR_HANDLE_NULL, VLM_ERROR_INVALID_VALUE,
                               std::forward<Body>(body), std::forward<Fallback>(fallback));
}

}  // namespace velmora
