/*
 * Reads a room-layout document. It first checks the two document-level members, then builds one
 * velmora_room_layout per "room_list" member and marks the one whose name equals "default", and
 * finally keeps the document's compact text. The fallback document is parsed from its built-in
 * text once, on first use, and shared by reference. read_room_configuration is just
 * read_json_value followed by parse_room_configuration_document.
 */
#include "core/room_configuration.h"

#include "base/error_codes.h"
#include "base/json_values.h"
#include "base/velmora_exception.h"

namespace velmora {

namespace {

// Adjacent raw string pieces that the compiler joins into one literal; read_json_value parses it
// only inside fallback_room_configuration_document.
constexpr std::string_view fallback_document_text =
    R"({"default":"fallback_layout","room_list":{"fallback_layout":{"allowParticipantStacking":true,)"
    R"("centerPoint":{"x":0,"y":0,"z":0},"desc":"This is the fallback room layout when your custom )"
    R"(room layout file is missing or corrupted","id":1,"openRoom":true,"seats":[{"x":0,"y":0,"z":0}]}}})";

}  // namespace

const nlohmann::json& fallback_room_configuration_document() {
    // A function-local static, so the first caller parses it and every later caller gets the same
    // object; C++ makes that first initialisation thread-safe, and if the parse threw, the next
    // call would try again.
    static const nlohmann::json document = read_json_value(fallback_document_text);
    return document;
}

room_configuration parse_room_configuration_document(const nlohmann::json& document) {
    if (!document.contains("room_list")) {
        throw velmora_exception(ERROR, VLM_ERROR_INVALID_ROOM_CONFIGURATION,
                                "The Room Configuration file is missing the 'room_list' property");
    }
    if (!document.contains("default")) {
        throw velmora_exception(ERROR, VLM_ERROR_INVALID_ROOM_CONFIGURATION,
                                "The Room Configuration file is missing its 'default' property");
    }
    const nlohmann::json& room_list = document.at("room_list");
    const std::string default_name = document.at("default").get<std::string>();

    room_configuration result;
    // An object is walked in ascending key order. A null or empty-array room_list yields no
    // members, so the result has no layouts and no default.
    for (auto member = room_list.begin(); member != room_list.end(); ++member) {
        const nlohmann::json& layout_value = member.value();
        const std::string& layout_name = member.key();  // fails for arrays and plain values
        auto layout = std::make_unique<velmora_room_layout>(layout_name, layout_value);
        // Object keys are unique, so at most one layout can match; when none matches,
        // default_layout stays null.
        if (layout_name == default_name) result.default_layout = layout.get();
        result.layouts.push_back(std::move(layout));
    }
    // An indent of -1 gives the compact form, the false flag keeps non-ASCII UTF-8 unescaped, and
    // the strict handler throws type_error on invalid UTF-8 instead of replacing it.
    result.text = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    return result;
}

room_configuration read_room_configuration(std::string_view bytes) {
    const released_json document(read_json_value(bytes));
    return parse_room_configuration_document(document.value);
}

}  // namespace velmora
