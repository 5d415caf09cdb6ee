// The command half of the websocket protocol: one JSON request in, one JSON reply out, every
// command run through the exported C interface with the server's library handle.
//
// Every input text gets a reply. The JSON library's errors, a number outside the 32-bit range,
// nesting beyond the reader's limit and a text member holding a NUL byte are answered as
// refusals; only memory exhaustion leaves.
#include <array>
#include <cstdint>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/control_table.h"
#include "base/json_values.h"
#include "base/report.h"
#include "control/websocket_server.h"
#include "velmora.h"

namespace velmora {

namespace {

using json = nlohmann::json;

constexpr int no_value = -10000;
constexpr int name_buffer_bytes = 200;
constexpr const char* demo_id_refusal =
    "You must use a negative integer as your demo participant ID";
constexpr const char* nesting_refusal = "nesting too deep";
constexpr const char* nul_refusal = "text holds a NUL byte";
// Each demo participant holds about 1 MiB of buffers and engines; peers may not add them
// without end.
constexpr int max_demo_participants = 64;

// A text member with a NUL byte: the C interface would see only the text before it (another name,
// another control or value than the one sent), so the request is refused.
struct text_with_nul {};

std::string c_text(const json& value) {
    std::string text = value.get<std::string>();
    if (text.find('\0') != std::string::npos) throw text_with_nul{};
    return text;
}

// The working state of one request.
struct command_context {
    json& request;
    json& reply;
    vlm_handle library;
    demo_participant_counter* demo_participants;  // null: no bound
    vlm_websocket_server& server;
    int result = VLM_ERROR_INVALID_VALUE;
    vlm_audio_control control = static_cast<vlm_audio_control>(no_control);
    int value = no_value;
    bool changed = false;  // the command changed the library's state: raise the broadcast flag
    // A demo participant this request added, to be taken out again when no reply can be made.
    bool added_demo_participant = false;
    int32_t added_demo_room = 0;
    int32_t added_demo_id = 0;

    // Inserting lookups: a missing member is added as null, and reading it then fails with the
    // JSON library's type error, so the echoed request shows what was missing.
    int32_t integer(const char* key) { return json_to_int32(request[key]); }
    std::string text(const char* key) { return c_text(request[key]); }

    // Demo participants are told apart by a negative id, given as a JSON integer.
    bool demo_id() {
        const json& id = request["participant_id"];
        if (id.type() == json::value_t::number_integer && id.get<int64_t>() < 0) return true;
        result = VLM_ERROR_INVALID_PARTICIPANT_ID;
        reply["Error Description"] = demo_id_refusal;
        return false;
    }
    bool succeeded() const { return result == VLM_ERROR_NONE; }
    void change_on_success() { changed = changed || succeeded(); }
};

// "control_to_edit" and "value" are read for every command, when present, without inserting.
void pre_read(command_context& context) {
    const json& request = context.request;
    if (const auto control = request.find("control_to_edit"); control != request.end()) {
        context.control = control->is_number_integer()
                              ? static_cast<vlm_audio_control>(json_to_int32(*control))
                              : vlm_string_to_audio_control(c_text(*control).c_str());
    }
    if (const auto value = request.find("value"); value != request.end()) {
        if (value->is_number_integer()) {
            context.value = json_to_int32(*value);
        } else if (value->is_boolean()) {
            context.value = value->get<bool>() ? 1 : 0;
        } else {
            context.value = vlm_string_to_participant_value(c_text(*value).c_str());
        }
    }
}

void custom_event(command_context& context) {
    context.result = VLM_ERROR_NONE;
    context.changed = true;
}

void get_version(command_context& context) {
    context.reply["version"] = vlm_get_version();
    context.result = VLM_ERROR_NONE;
}

void get_library_configuration(command_context& context) {
    // Read once per member, as a host reads each field; not atomic, but the format never changes.
    const bool interleaved = vlm_get_library_configuration(context.library).interleaved;
    if (context.library == nullptr) {  // the export's fallback record is no configuration
        context.result = VLM_ERROR_HANDLE_NULL;
        return;
    }
    json& reply = context.reply;
    reply["interleaved"] = interleaved;
    reply["output_number_channels"] =
        vlm_get_library_configuration(context.library).output_number_channels;
    reply["output_number_frames"] =
        vlm_get_library_configuration(context.library).output_number_frames;
    reply["output_sampling_rate"] =
        vlm_get_library_configuration(context.library).output_sampling_rate;
    reply["spatial_quality"] = vlm_get_library_configuration(context.library).spatial_quality;
    context.result = VLM_ERROR_NONE;
}

void get_json_all_room_layouts(command_context& context) {
    const char* layouts = vlm_get_json_all_room_layouts(context.library);
    if (context.library == nullptr) {  // the export's fallback text is no layout document
        context.result = VLM_ERROR_HANDLE_NULL;
        return;
    }
    context.reply["room_layouts"] = layouts;
    context.result = VLM_ERROR_NONE;
}

void get_room_layout(command_context& context) {
    const int32_t room_id = context.integer("room_id");
    int layout_id = 0;
    context.result = vlm_get_room_layout(context.library, room_id, &layout_id);
    if (context.succeeded()) context.reply["layout_id"] = layout_id;
}

void add_demo_participant(command_context& context) {
    if (!context.demo_id()) return;
    const std::string name = context.text("demo_name");
    const participant_configuration configuration{context.integer("sampling_rate"),
                                                  context.integer("number_channels"),
                                                  VLM_PARTICIPANT_SOURCE_ONLY};
    const int32_t participant_id = context.integer("participant_id");
    const int32_t room_id = context.integer("room_id");
    {
        // The count and the admission as one step, so parallel requests cannot pass the bound
        // together. Taken before the room-table lock, never while it is held.
        static std::mutex demo_admission;
        std::lock_guard<std::mutex> admission(demo_admission);
        if (context.demo_participants != nullptr &&
            context.demo_participants->demo_participant_count() >= max_demo_participants) {
            const std::string refusal = "A library holds at most " +
                                        std::to_string(max_demo_participants) +
                                        " demo participants";
            context.reply["Error Description"] = refusal;
            context.result = report(ERROR, VLM_ERROR_INVALID_VALUE, "%s", refusal.c_str());
            return;
        }
        context.result = vlm_add_participant(context.library, room_id, participant_id, name.c_str(),
                                             configuration);
    }
    if (context.succeeded()) {
        context.added_demo_participant = true;
        context.added_demo_room = room_id;
        context.added_demo_id = participant_id;
        context.server.add_participant(room_id, participant_id, name.c_str(), configuration);
    }
}

void remove_demo_participant(command_context& context) {
    if (!context.demo_id()) return;
    const int32_t participant_id = context.integer("participant_id");
    const int32_t room_id = context.integer("room_id");
    context.result = vlm_remove_participant(context.library, room_id, participant_id);
    if (context.succeeded()) context.server.remove_participant(room_id, participant_id);
}

void play_audio_file(command_context& context) {
    if (!context.demo_id()) return;
    std::string file_path = context.text("file_path");
    const int32_t participant_id = context.integer("participant_id");
    const int32_t room_id = context.integer("room_id");
    context.result = context.server.play_audio_file(room_id, participant_id, std::move(file_path));
}

void stop_audio_file(command_context& context) {
    if (!context.demo_id()) return;
    const int32_t participant_id = context.integer("participant_id");
    const int32_t room_id = context.integer("room_id");
    context.result = vlm_flush_data(context.library, room_id, participant_id);
}

void get_room_count(command_context& context) {
    int room_count = 0;
    context.result = vlm_get_room_count(context.library, &room_count);
    if (context.succeeded()) context.reply["room_count"] = room_count;
}

void get_participant_count(command_context& context) {
    const int32_t room_id = context.integer("room_id");
    int participant_count = 0;
    context.result = vlm_get_participant_count(context.library, room_id, &participant_count);
    if (context.succeeded()) context.reply["participant_count"] = participant_count;
}

void get_participant_position(command_context& context) {
    const int32_t participant_id = context.integer("participant_id");
    const int32_t room_id = context.integer("room_id");
    position place{};
    heading facing{};
    context.result =
        vlm_get_participant_position(context.library, room_id, participant_id, &place, &facing);
    if (!context.succeeded()) return;
    json& reply = context.reply;
    reply["x"] = place.x;
    reply["y"] = place.y;
    reply["z"] = place.z;
    reply["azimuth_heading"] = facing.azimuth_heading;
    reply["elevation_heading"] = facing.elevation_heading;
}

void set_participant_position(command_context& context) {
    heading facing{};
    facing.azimuth_heading = context.integer("azimuth_heading");
    facing.elevation_heading = context.integer("elevation_heading");
    position place{};
    place.x = context.integer("x");
    place.y = context.integer("y");
    place.z = context.integer("z");
    const int32_t participant_id = context.integer("participant_id");
    const int32_t room_id = context.integer("room_id");
    context.result =
        vlm_set_participant_position(context.library, room_id, participant_id, place, facing);
    context.change_on_success();
}

void write_seat(json& reply, const seat& place, const char* prefix) {
    const std::string key(prefix);
    reply[key + "id"] = place.seat_id;
    reply[key + "x"] = place.x;
    reply[key + "y"] = place.y;
    reply[key + "z"] = place.z;
    reply[key + "azimuth_heading"] = place.azimuth_heading;
    reply[key + "elevation_heading"] = place.elevation_heading;
}

void set_participant_seat(command_context& context) {
    const int32_t seat_id = context.integer("seat_id");
    const int32_t participant_id = context.integer("participant_id");
    const int32_t room_id = context.integer("room_id");
    context.result = vlm_set_participant_seat(context.library, room_id, participant_id, seat_id);
    if (!context.succeeded()) return;
    seat place{};
    // Not atomic with the move: another thread may move the participant in between.
    (void)vlm_get_participant_seat(context.library, room_id, participant_id, &place);
    write_seat(context.reply, place, "new_seat_");
    context.changed = true;
}

void get_participant_seat(command_context& context) {
    const int32_t participant_id = context.integer("participant_id");
    const int32_t room_id = context.integer("room_id");
    seat place{};
    context.result = vlm_get_participant_seat(context.library, room_id, participant_id, &place);
    if (context.succeeded()) write_seat(context.reply, place, "seat_");
}

void set_room_layout(command_context& context) {
    const int32_t layout_id = context.integer("layout_id");
    const int32_t room_id = context.integer("room_id");
    context.result = vlm_set_room_layout(context.library, room_id, layout_id);
    context.change_on_success();
}

void get_participant_name(command_context& context) {
    const int32_t participant_id = context.integer("participant_id");
    const int32_t room_id = context.integer("room_id");
    char name[name_buffer_bytes] = {};
    context.result =
        vlm_get_participant_name(context.library, room_id, participant_id, name, name_buffer_bytes);
    if (context.succeeded()) context.reply["name"] = std::string(name);
}

void set_participant_name(command_context& context) {
    const std::string name = context.text("participant_name");
    const int32_t participant_id = context.integer("participant_id");
    const int32_t room_id = context.integer("room_id");
    context.result =
        vlm_set_participant_name(context.library, room_id, participant_id, name.c_str());
    context.change_on_success();
}

void get_participant_configuration(command_context& context) {
    const int32_t participant_id = context.integer("participant_id");
    const int32_t room_id = context.integer("room_id");
    participant_configuration configuration{};
    context.result =
        vlm_get_participant_configuration(context.library, room_id, participant_id, &configuration);
    if (!context.succeeded()) return;
    context.reply["input_number_channels"] = configuration.input_number_channels;
    context.reply["input_sampling_rate"] = configuration.input_sampling_rate;
    context.reply["type"] = configuration.type;
}

void set_all_participants_state(command_context& context) {
    const int32_t room_id = context.integer("room_id");
    context.result =
        vlm_set_all_participants_state(context.library, room_id, context.control, context.value);
    context.change_on_success();
}

void get_participant_state(command_context& context) {
    const int32_t participant_id = context.integer("participant_id");
    const int32_t room_id = context.integer("room_id");
    int value = 0;
    context.result = vlm_get_participant_state(context.library, room_id, participant_id,
                                               context.control, &value);
    if (context.succeeded()) context.reply["value"] = value;
}

void set_participant_state(command_context& context) {
    const int32_t participant_id = context.integer("participant_id");
    const int32_t room_id = context.integer("room_id");
    context.result = vlm_set_participant_state(context.library, room_id, participant_id,
                                               context.control, context.value);
    context.change_on_success();
}

void get_participant_spherical(command_context& context) {
    const int32_t source_id = context.integer("source_id");
    const int32_t listener_id = context.integer("listener_id");
    const int32_t room_id = context.integer("room_id");
    int azimuth = 0;
    int elevation = 0;
    int distance = 0;
    context.result = vlm_get_participant_spherical(context.library, room_id, listener_id, source_id,
                                                   &azimuth, &elevation, &distance);
    if (!context.succeeded()) return;
    context.reply["azimuth"] = azimuth;
    context.reply["elevation"] = elevation;
    context.reply["distance"] = distance;
}

struct command {
    std::string_view name;  // compared exactly, case included
    void (*run)(command_context&);
};

// In the order the names are compared.
constexpr std::array<command, 23> commands{{
    {"custom_event", custom_event},
    {"get_version", get_version},
    {"get_library_configuration", get_library_configuration},
    {"get_json_all_room_layouts", get_json_all_room_layouts},
    {"get_room_layout", get_room_layout},
    {"add_demo_participant", add_demo_participant},
    {"remove_demo_participant", remove_demo_participant},
    {"play_audio_file", play_audio_file},
    {"stop_audio_file", stop_audio_file},
    {"get_room_count", get_room_count},
    {"get_participant_count", get_participant_count},
    {"get_participant_position", get_participant_position},
    {"set_participant_position", set_participant_position},
    {"set_participant_seat", set_participant_seat},
    {"get_participant_seat", get_participant_seat},
    {"set_room_layout", set_room_layout},
    {"get_participant_name", get_participant_name},
    {"set_participant_name", set_participant_name},
    {"get_participant_configuration", get_participant_configuration},
    {"set_all_participants_state", set_all_participants_state},
    {"get_participant_state", get_participant_state},
    {"set_participant_state", set_participant_state},
    {"get_participant_spherical", get_participant_spherical},
}};

// The JSON library's messages quote the text they choke on, which may be invalid UTF-8: such
// bytes become U+FFFD, so the log line and the reply stay valid UTF-8.
std::string with_replacement_characters(const std::string& text) {
    const std::string quoted = json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    return json::parse(quoted).get<std::string>();
}

void refuse_request(command_context& context, const std::string& description) {
    const std::string printable = with_replacement_characters(description);
    vlm_logger::get_logger()->log(ERROR, "JSON library exception: %s", printable.c_str());
    context.reply["Error Description"] = printable;
    // Every command reads its members before its first call, so nothing has changed.
    context.result = VLM_ERROR_INVALID_VALUE;
    context.changed = false;
}

// Compact, keys in ascending byte order, UTF-8 unescaped. A name the host set through the C
// interface need not be valid UTF-8; its bad bytes are replaced rather than failing the reply.
std::string serialise(const json& reply) {
    try {
        return reply.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::type_error&) {
        return reply.dump(-1, ' ', false, json::error_handler_t::replace);
    }
}

// The reply to one request; std::bad_alloc when memory runs out.
std::string answer(command_context& context, const std::string& request_text,
                   bool* broadcast_flag) {
    json& request = context.request;
    json& reply = context.reply;
    try {
        request = read_whole_json_value(request_text);
        // An object before the inserting look-ups: a null value turned into one in place is left
        // broken when the object cannot be allocated.
        if (request.is_null()) request = json::object();
        const std::string name = request["Command"].get<std::string>();
        pre_read(context);
        for (const command& candidate : commands) {
            if (candidate.name == name) {
                candidate.run(context);
                break;
            }
        }
    } catch (const json::exception& failure) {
        refuse_request(context, failure.what());
    } catch (const json_too_deep&) {
        refuse_request(context, nesting_refusal);
    } catch (const text_with_nul&) {
        refuse_request(context, nul_refusal);
    } catch (const std::out_of_range& failure) {  // json_to_int32: outside the 32-bit range
        refuse_request(context, failure.what());
    }

    if (context.succeeded()) {
        reply["Status"] = "OK";
    } else {
        reply["Status"] = "ERROR";
        reply["Error Code"] = context.result;
        if (!reply.contains("Error Description")) {
            reply["Error Description"] = vlm_error_code_to_string(context.result);
        }
    }
    // The member first: the right-hand side of an assignment is evaluated before its left, so a
    // request moved out before the insertion fails would be released by the JSON library.
    json& echoed = reply["Request"];
    echoed = std::move(request);
    std::string text = serialise(reply);
    if (context.changed && broadcast_flag != nullptr) *broadcast_flag = true;
    return text;
}

}  // namespace

std::string vlm_websocket_server::handle_command(std::string request_text, bool* broadcast_flag) {
    // Both are released without a heap call: their own release needs memory, which may be what
    // ran out.
    released_json reply(json::object());
    released_json request;
    command_context context{request.value, reply.value, library_handle, demo_participants, *this};
    try {
        return answer(context, request_text, broadcast_flag);
    } catch (const std::bad_alloc&) {
        // No reply: a demo participant added for this request leaves again, so that a request
        // without a reply has changed nothing.
        if (context.added_demo_participant) {
            (void)vlm_remove_participant(context.library, context.added_demo_room,
                                         context.added_demo_id);
        }
        throw;
    }
}

}  // namespace velmora
