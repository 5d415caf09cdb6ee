// The room-layout document: its reader, the built-in fallback document and its compact text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/room_layout.h"

namespace velmora {

// What a document yields: its layouts in "room_list" order (ascending byte order of the names),
// the one named by "default" (null when no layout has that name), and the document's compact
// text (keys in ascending byte order, no whitespace, UTF-8 unescaped).
struct room_configuration {
    std::vector<std::unique_ptr<velmora_room_layout>> layouts;
    velmora_room_layout* default_layout = nullptr;
    std::string text;
};

// The document used without a layout file, or after a broken one under the tolerant initialiser:
// one open layout "fallback_layout", id 1, one seat at the origin.
const nlohmann::json& fallback_room_configuration_document();

// Reads the layouts of a document. Document-level failures end it before any layout is made:
// no "room_list" or no "default" member raise velmora_exception at ERROR with -9988; a "default"
// that is no string and a "room_list" that is no object (other than null or an empty array)
// throw the JSON library's own errors. Per-layout problems are logged, never thrown.
room_configuration parse_room_configuration_document(const nlohmann::json& document);

// The whole reading from bytes in memory, as the library does it from a file: one JSON value
// (nesting limited) then its layouts. Throws what either step throws. An entry point for tools
// and fuzzing, which must not need a library.
room_configuration read_room_configuration(std::string_view bytes);

}  // namespace velmora
