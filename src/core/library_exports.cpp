// The exports that create, describe and destroy a library.
#include "base/report.h"
#include "core/export_guard.h"
#include "core/library.h"

namespace velmora {

namespace {

// A static text, so a caller may keep the pointer it gets for a null handle or a failure.
constexpr const char* null_handle_layouts_text = R"({"error_code": "VLM_ERROR_HANDLE_NULL"})";
// Returned by vlm_get_library_configuration both for a null handle and for a failure.
constexpr library_configuration unknown_configuration{-1, -1, -1, false, -1};

// The error out-parameter is optional: a null pointer just skips the write.
void write_error(int* error, int code) {
    if (error != nullptr) *error = code;
}

// Shared by both initialisers, which differ only in `mode`; this path takes no handle, so it
// catches exceptions here rather than through guarded_export.
vlm_handle initialize_library(const char* room_layout_path, const char* websocket_config_path,
                              const library_configuration* configuration, int* error,
                              library_mode mode) noexcept {
    // A null configuration is refused before any library work. Logging failure is swallowed, so
    // VLM_ERROR_DATA_NULL is still written.
    if (configuration == nullptr) {
        try {
            vlm_logger::get_logger()->log(ERROR, "Your configuration pointer is null.");
        } catch (...) {  // memory exhausted: the code is the only report
        }
        write_error(error, VLM_ERROR_DATA_NULL);
        return nullptr;
    }
    const library_configuration copy = *configuration;  // the caller's record is never read again
    const export_float_mode float_mode;  // tables and seat headings never follow the host's mode
    try {
        // VLM_ERROR_NONE is written only after construction has fully succeeded. If it throws, the
        // constructor leaves nothing behind and the caller gets a null handle.
        auto* created = new library(room_layout_path, websocket_config_path, copy, mode);
        write_error(error, VLM_ERROR_NONE);
        return created;
    } catch (const velmora_exception& failure) {
        // Already logged where it was raised; only its code is passed on.
        write_error(error, failure.error_code());
    } catch (const std::exception& failure) {
        log_unexpected_failure(failure.what());
        // Any other exception, memory exhaustion in practice, is reported as
        // VLM_ERROR_INVALID_VALUE.
        write_error(error, VLM_ERROR_INVALID_VALUE);
    } catch (...) {
        log_unexpected_failure(nullptr);
        write_error(error, VLM_ERROR_INVALID_VALUE);
    }
    return nullptr;
}

}  // namespace

void log_null_handle() noexcept {
    try {
        vlm_logger::get_logger()->log(ERROR, "%s", null_handle_message);
    } catch (...) {
    }
}

// Without a message the refusal is silent; with one, report logs it at ERROR and gives the same
// code.
int refuse_null(const char* message) {
    if (message == nullptr) return VLM_ERROR_DATA_NULL;
    return report(ERROR, VLM_ERROR_DATA_NULL, "%s", message);
}

void log_unexpected_failure(const char* description) noexcept {
    try {
        vlm_logger::get_logger()->log(ERROR, "Unexpected failure: %s",
                                      description != nullptr ? description : "unknown");
    } catch (...) {
    }
}

}  // namespace velmora

using velmora::guarded_export;
using velmora::library;

extern "C" {

vlm_handle vlm_initialize_library(const char* room_layout_path, const char* websocket_config_path,
                                  const library_configuration* configuration, int* error) {
    return velmora::initialize_library(room_layout_path, websocket_config_path, configuration,
                                       error, velmora::library_mode::strict);
}

vlm_handle vlm_initialize_library_from_memory(const char* room_layout_path,
                                              const char* websocket_config_path,
                                              const library_configuration* configuration,
                                              int* error) {
    return velmora::initialize_library(room_layout_path, websocket_config_path, configuration,
                                       error, velmora::library_mode::tolerant);
}

int vlm_destroy_library(vlm_handle handle) {
    // A null handle gives VLM_ERROR_LIBRARY_NOT_YET_INITIALIZED here rather than the usual -9999.
    // The destructor takes no lock, so no other call may still be using the handle.
    return guarded_export<int>(handle, VLM_ERROR_LIBRARY_NOT_YET_INITIALIZED,
                               VLM_ERROR_INVALID_VALUE, [](library& instance) {
                                   delete &instance;
                                   return static_cast<int>(VLM_ERROR_NONE);
                               });
}

library_configuration vlm_get_library_configuration(vlm_handle handle) {
    return guarded_export<library_configuration>(
        handle, velmora::unknown_configuration, velmora::unknown_configuration,
        [](library& instance) { return instance.get_library_configuration(); });
}

const char* vlm_get_json_all_room_layouts(vlm_handle handle) {
    // The returned text lives inside the library and is valid only until vlm_destroy_library.
    return guarded_export<const char*>(
        handle, velmora::null_handle_layouts_text, velmora::null_handle_layouts_text,
        [](library& instance) { return instance.get_json_all_room_layouts(); });
}

}  // extern "C"
