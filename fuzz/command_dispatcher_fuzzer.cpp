// Arbitrary bytes as a JSON command request to a server over a real library handle: the
// dispatcher must answer every input with a valid UTF-8 JSON reply, raise nothing but memory
// exhaustion, and neither crash, leak nor hang. Room 1 (closed layout) and room 2 hold the
// regular participants 10 and 11; every participant an input adds is removed after it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json_values.h"
#include "control/websocket_server.h"
#include "core/library.h"
#include "discarding_log_sink.h"
#include "velmora.h"

namespace {

using json = nlohmann::json;

[[noreturn]] void fail(const char* what, const std::string& reply) {
    std::fprintf(stderr, "%s: %s\n", what, reply.c_str());
    std::abort();
}

vlm_handle make_library() {
    const library_configuration output{48000, 480, 2, false, 1};
    int error = 0;
    vlm_handle library = vlm_initialize_library(nullptr, nullptr, &output, &error);
    if (library == nullptr) fail("library creation failed", std::to_string(error));
    const participant_configuration mono{48000, 1, VLM_PARTICIPANT_REGULAR};
    for (int room_id : {1, 2}) {
        vlm_create_room(library, room_id);
        vlm_add_participant(library, room_id, 10, "Ada", mono);
        vlm_add_participant(library, room_id, 11, "Grace", mono);
    }
    return library;
}

// A demo participant that the request added, so the next input starts from the same rooms.
void remove_added_participant(vlm_handle library, const json& reply) {
    const json& request = reply.at("Request");
    if (reply.at("Status") != "OK" || request.at("Command") != "add_demo_participant") return;
    vlm_remove_participant(library, velmora::json_to_int32(request.at("room_id")),
                           velmora::json_to_int32(request.at("participant_id")));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const vlm_handle library = [] {
        fuzzing::install_discarding_log_sink();
        return make_library();
    }();
    static velmora::vlm_websocket_server server{velmora::websocket_config{}};
    static const bool connected =
        (server.set_library_handle(library, static_cast<velmora::library*>(library)), true);
    (void)connected;

    bool flag = false;
    std::string reply_text;
    try {
        reply_text =
            server.handle_command(std::string(reinterpret_cast<const char*>(data), size), &flag);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    json reply;
    try {
        reply = json::parse(reply_text);  // strict UTF-8, one value
    } catch (const json::exception&) {
        fail("reply is no valid JSON", reply_text);
    }
    if (!reply.is_object() || !reply.contains("Status") || !reply.contains("Request")) {
        fail("reply lacks its members", reply_text);
    }
    if (flag && reply.at("Status") != "OK") fail("broadcast flag on a refusal", reply_text);
    remove_added_participant(library, reply);
    return 0;
}
