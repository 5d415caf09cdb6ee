// Typed reads of JSON values with the library's conversions, shared by every reader of JSON
// documents (room layouts, websocket configuration, commands).
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace velmora {

// A 32-bit integer from any JSON number (a fraction truncated toward zero) or a boolean (0, 1).
// A number outside [-2^31, 2^31 - 1] after truncation throws std::out_of_range with the text
// "number out of range for a 32-bit integer"; any other type throws the JSON library's own
// type_error.
int32_t json_to_int32(const nlohmann::json& value);

// Documents nested deeper than this are refused as invalid JSON: copying, printing or comparing a
// deeper one would recurse once per level.
inline constexpr int max_json_depth = 256;

// Reads one JSON value from the start of the input; whatever follows it is not examined.
// Comments are not accepted. Invalid JSON throws the JSON library's parse_error; nesting deeper
// than max_json_depth throws json_too_deep.
nlohmann::json read_json_value(std::istream& input);
nlohmann::json read_json_value(std::string_view text);

// As read_json_value, but the whole input must be that one value: anything after it other than
// whitespace is a parse_error.
nlohmann::json read_whole_json_value(std::istream& input);
nlohmann::json read_whole_json_value(std::string_view text);

// Empties `value` bottom-up, so that no array or object is destroyed while it holds elements: the
// JSON library's destructor allocates for a non-empty container, and a std::bad_alloc there ends
// the process. Allocates nothing; recurses once per nesting level (max_json_depth for documents
// read here).
void release_json(nlohmann::json& value) noexcept;

// A JSON value released by release_json when it goes, exceptions included. Every document or
// reply that may hold containers lives in one of these; a value handed out of it is moved out.
class released_json {
public:
    explicit released_json(nlohmann::json initial = nullptr) noexcept : value(std::move(initial)) {}
    ~released_json() { release_json(value); }
    released_json(const released_json&) = delete;
    released_json& operator=(const released_json&) = delete;

    nlohmann::json value;
};

class json_too_deep : public std::runtime_error {
public:
    json_too_deep();
};

}  // namespace velmora
