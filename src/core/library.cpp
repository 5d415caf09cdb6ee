/*
 * Builds a library and answers its room and layout look-ups. The constructor checks the
 * configuration inside the member initialiser, reads the room layouts, builds the websocket
 * server, then runs the one-time signal-processing work and prepares the setup's plans and
 * spectra. In strict mode any unusable file ends construction with a velmora_exception carrying
 * its code. In tolerant mode it logs a WARNING and goes on with the fallback layout or without a
 * server. Memory exhaustion from the room-layout readers always passes through as std::bad_alloc.
 */
#include "core/library.h"

#include <new>

#include <nlohmann/json.hpp>

#include "base/error_codes.h"
#include "base/json_values.h"
#include "base/regular_file.h"
#include "base/velmora_exception.h"
#include "control/websocket_server.h"
#include "core/kit_initialisation.h"
#include "core/room_configuration.h"

namespace velmora {

namespace {

// Rooms the map can hold before it first has to grow.
constexpr int reserved_rooms = 200;

// Runs the check inside the member initialiser, so a bad configuration raises before `setup` is
// built from it.
const library_configuration& checked(const library_configuration& configuration) {
    check_library_configuration(configuration);
    return configuration;
}

// The message goes in as a "%s" argument, so a percent sign in it is never read as a format.
void log_line(vlm_log_level level, const char* message) {
    vlm_logger::get_logger()->log(level, "%s", message);
}

}  // namespace

library::library(const char* room_layout_path, const char* websocket_config_path,
                 const library_configuration& configuration, library_mode mode)
    : setup(checked(configuration)) {
    rooms.reserve(reserved_rooms);
    // Both modes read the layouts before the server, so a strict layout failure ends construction
    // before any configuration file is opened.
    if (mode == library_mode::strict) {
        read_room_layouts_strict(room_layout_path);
        build_websocket_server_strict(websocket_config_path);
    } else {
        read_room_layouts_tolerant(room_layout_path);
        build_websocket_server_tolerant(websocket_config_path);
    }
    // Runs before this library plans its transforms, so FFT planning is already made thread-safe
    // when the setup's plans are made.
    initialise_signal_processing_once();
    setup.prepare_transform_plans();
    prepare_spatial_spectra();
}

library::~library() {
    // Rooms go first because they point into `setup` and must not outlive anything they use; the
    // event tables are host-owned, so only the pointers are dropped.
    rooms.clear();
    room_layouts.clear();
    if (websocket_server != nullptr) {
        websocket_server->stop_server();
        websocket_server.reset();
    }
    event_managers.clear();
}

// The documents are read into local holders and released without a heap call on every path: the
// JSON library's own release of a document needs memory, which may be exhausted by then.
void library::read_room_layouts_strict(const char* room_layout_path) {
    released_json document;
    // With a null path `document` stays empty and the fallback document is parsed instead.
    if (room_layout_path != nullptr) {
        // Only a regular file: a directory cannot be read, and a device or FIFO need never end.
        regular_file_stream file(room_layout_path);
        if (file.is_not_regular_file()) {
            throw velmora_exception(ERROR, VLM_ERROR_FILE_NOT_FOUND,
                                    "%s is not a regular file. Please check if the path to your "
                                    "room configuration file is correct.",
                                    room_layout_path);
        }
        if (!file.is_open()) {
            throw velmora_exception(ERROR, VLM_ERROR_FILE_NOT_FOUND,
                                    "%s does not exist. Please check if the path to your room "
                                    "configuration file is correct.",
                                    room_layout_path);
        }
        try {
            // Raises a parse error for bad syntax and json_too_deep for nesting past the limit,
            // both mapped below.
            document.value = read_json_value(file);
        } catch (const std::bad_alloc&) {
            throw;  // exhaustion is no fault of the document: the caller's -9990
        } catch (const std::exception&) {  // a syntax error, or nesting beyond the limit
            throw velmora_exception(ERROR, VLM_ERROR_INVALID_ROOM_CONFIGURATION,
                                    "%s contains invalid JSON data.", room_layout_path);
        }
    }
    // A velmora_exception from the layout parser is already logged and keeps its code, and
    // bad_alloc stays -9990. Any other failure, such as a member of the wrong type, becomes
    // INVALID_ROOM_CONFIGURATION with its text.
    try {
        parse_room_configuration(
            room_layout_path != nullptr ? document.value : fallback_room_configuration_document());
    } catch (const velmora_exception&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& failure) {
        throw velmora_exception(ERROR, VLM_ERROR_INVALID_ROOM_CONFIGURATION,
                                "The Room Configuration file could not be read: %s",
                                failure.what());
    }
}

void library::read_room_layouts_tolerant(const char* room_layout_path) {
    try {
        // A null path is raised like a bad file, so it takes the same fallback path below.
        if (room_layout_path == nullptr) {
            throw velmora_exception(WARNING, VLM_ERROR_INVALID_VALUE,
                                    "You disabled custom room layouts by using NULL for the room "
                                    "layout file path.");
        }
        regular_file_stream file(room_layout_path);
        if (file.is_not_regular_file()) {
            throw velmora_exception(WARNING, VLM_ERROR_INVALID_VALUE,
                                    "%s is not a regular file. Please check the path to your room "
                                    "configuration file is correct",
                                    room_layout_path);
        }
        if (!file.is_open()) {
            throw velmora_exception(WARNING, VLM_ERROR_INVALID_VALUE,
                                    "%s does not exist. Please check the path to your room "
                                    "configuration file is correct",
                                    room_layout_path);
        }
        const released_json document(read_json_value(file));
        parse_room_configuration(document.value);
    } catch (const std::bad_alloc&) {
        throw;  // the fallback would need memory too; construction fails with -9990
    } catch (const std::exception&) {
        // Every failure except memory exhaustion, including a velmora_exception from the
        // document's content, ends here and switches to the fallback layout.
        parse_room_configuration(fallback_room_configuration_document());
        log_line(WARNING,
                 "The library will still function but it will use the fallback room layout");
    }
}

void library::parse_room_configuration(const nlohmann::json& document) {
    // Both are cleared first because default_layout points into room_layouts. A failed parse then
    // leaves neither a stale list nor a dangling default, and the tolerant retry starts empty.
    room_layouts.clear();
    default_layout = nullptr;
    velmora::room_configuration result = parse_room_configuration_document(document);
    // Moving the vector of unique_ptrs keeps each layout at its address, so the default pointer
    // stays valid.
    room_layouts = std::move(result.layouts);
    default_layout = result.default_layout;
    room_configuration_text = std::move(result.text);
}

void library::construct_websocket_server(const char* websocket_config_path) {
    websocket_server = std::make_unique<vlm_websocket_server>(websocket_config_path);
    // The library itself serves as both the handle the server passes to the C interface and its
    // demo participant counter.
    websocket_server->set_library_handle(this, this);
}

void library::build_websocket_server_strict(const char* websocket_config_path) {
    // A null path in strict mode is no failure: it logs ERROR and construction goes on with no
    // server.
    if (websocket_config_path == nullptr) {
        log_line(ERROR,
                 "The library will work properly except vlm_enable_websockets and "
                 "vlm_send_custom_websocket_event.");
        return;
    }
    // The JSON library's texts quote the file, which holds secrets: its errors are reported here
    // by position and kind only, before the export's catch-all could log them.
    try {
        construct_websocket_server(websocket_config_path);
    } catch (const nlohmann::json::parse_error& failure) {
        throw velmora_exception(ERROR, VLM_ERROR_INVALID_WEBSOCKET_CONFIGURATION,
                                "%s contains invalid JSON data at byte %zu.", websocket_config_path,
                                failure.byte);
    } catch (const json_too_deep&) {
        throw velmora_exception(ERROR, VLM_ERROR_INVALID_WEBSOCKET_CONFIGURATION,
                                "%s contains invalid JSON data: nesting deeper than %d levels.",
                                websocket_config_path, max_json_depth);
    } catch (const nlohmann::json::exception&) {
        throw velmora_exception(ERROR, VLM_ERROR_INVALID_WEBSOCKET_CONFIGURATION,
                                "The websocket configuration file %s holds a parameter of the "
                                "wrong type or range.",
                                websocket_config_path);
    }
}

void library::build_websocket_server_tolerant(const char* websocket_config_path) {
    try {
        // Every std::exception, including the server's refusal of a null path and memory
        // exhaustion, leaves the library without a server.
        construct_websocket_server(websocket_config_path);
    } catch (const std::exception&) {  // logged by the server where it may be; never the JSON text
        websocket_server.reset();
        log_line(WARNING,
                 "The library will work properly except vlm_enable_websockets and "
                 "vlm_send_custom_websocket_event");
    }
}

void library::prepare_spatial_spectra() {
    // The HRTF set is prepared before the speaker filters.
    setup.spatial.prepare_hrtf_set();
    setup.spatial.prepare_speaker_filters();
}

room& library::find_room(int32_t room_id) {
    // The caller must hold rooms_lock, as the header requires.
    const auto found = rooms.find(room_id);
    if (found == rooms.end()) {
        throw velmora_exception(WARNING, VLM_ERROR_INVALID_ROOM_ID, "Room %d does not exist.",
                                room_id);
    }
    return *found->second;
}

bool library::has_room(int32_t room_id) const { return rooms.find(room_id) != rooms.end(); }

const velmora_room_layout& library::find_room_layout(int32_t layout_id) const {
    // A linear scan in "room_list" order, so the first layout with a duplicated id wins.
    for (const auto& layout : room_layouts) {
        if (layout->id == layout_id) return *layout;
    }
    throw velmora_exception(WARNING, VLM_ERROR_INVALID_VALUE, "Room layout id %d does not exist.",
                            layout_id);
}

}  // namespace velmora
