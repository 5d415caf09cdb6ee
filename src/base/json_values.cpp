/*
 * Parses JSON through the library's SAX interface into an ordinary DOM, wrapping its DOM builder
 * so that each opened container is counted and nesting past max_json_depth throws. read_value
 * keeps the partly built document in a released_json, so a parse that throws part way is emptied
 * bottom-up as it unwinds. The four read functions differ only in the kind of input and in whether
 * text after the value is an error. json_to_int32 narrows any JSON number to 32 bits, checking the
 * range after truncation.
 */
#include "base/json_values.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace velmora {

namespace {

constexpr const char* out_of_range_text = "number out of range for a 32-bit integer";
constexpr int64_t lowest_int32 = std::numeric_limits<int32_t>::min();
constexpr int64_t highest_int32 = std::numeric_limits<int32_t>::max();

// Builds the document through the JSON library's own DOM builder, refusing nesting beyond
// max_json_depth before it is built.
class depth_limited_builder {
public:
    using json = nlohmann::json;
    // The true asks the builder to throw on a parse error rather than return false.
    explicit depth_limited_builder(json& result) : builder_(result, true) {}

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(json::number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        return builder_.number_float(value, text);
    }
    bool string(json::string_t& value) { return builder_.string(value); }
    bool binary(json::binary_t& value) { return builder_.binary(value); }
    // Depth is counted when a container opens, so the 257th nested bracket throws before that
    // container is built, while 256 levels parse.
    bool start_object(std::size_t elements) { return deeper() && builder_.start_object(elements); }
    bool key(json::string_t& value) { return builder_.key(value); }
    bool end_object() {
        // Each end follows its matching start, undoing the count that deeper() added.
        --depth_;
        return builder_.end_object();
    }
    bool start_array(std::size_t elements) { return deeper() && builder_.start_array(elements); }
    bool end_array() {
        --depth_;
        return builder_.end_array();
    }
    template <typename Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        return builder_.parse_error(position, token, error);  // throws the parse error
    }

private:
    bool deeper() {
        // The partly built tree stays in the caller's result, which read_value releases on
        // unwinding.
        if (++depth_ > max_json_depth) throw json_too_deep();
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<json> builder_;
    int depth_ = 0;
};

// Not strict: the parse ends after the first value, so trailing text is ignored. Strict: text
// after the value is a parse error.
// A parse that fails part way releases what it built.
template <typename Input>
nlohmann::json read_value(Input&& input, bool strict) {
    released_json result;
    depth_limited_builder builder(result.value);
    // The last argument, false, leaves comments as parse errors. strict decides whether text after
    // the value fails the parse.
    nlohmann::json::sax_parse(std::forward<Input>(input), &builder,
                              nlohmann::json::input_format_t::json, strict, false);
    // Moved out so the returned document is not emptied when result is destroyed.
    return std::move(result.value);
}

}  // namespace

void release_json(nlohmann::json& value) noexcept {
    if (auto* object = value.get_ptr<nlohmann::json::object_t*>()) {
        // Children are emptied before their parent is cleared, so no container is destroyed while
        // it still holds elements.
        for (auto& member : *object) release_json(member.second);
        object->clear();
    } else if (auto* array = value.get_ptr<nlohmann::json::array_t*>()) {
        for (nlohmann::json& element : *array) release_json(element);
        array->clear();
    }
}

json_too_deep::json_too_deep() : std::runtime_error("JSON nested deeper than 256 levels") {}

int32_t json_to_int32(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::number_integer: {
            const int64_t number = value.get<int64_t>();
            if (number < lowest_int32 || number > highest_int32)
                throw std::out_of_range(out_of_range_text);
            return static_cast<int32_t>(number);
        }
        case nlohmann::json::value_t::number_unsigned: {
            const uint64_t number = value.get<uint64_t>();
            // The JSON library stores a non-negative integer as unsigned, so 3000000000 arrives
            // here and throws.
            if (number > static_cast<uint64_t>(highest_int32))
                throw std::out_of_range(out_of_range_text);
            return static_cast<int32_t>(number);
        }
        case nlohmann::json::value_t::number_float: {
            // Truncating first means 2147483647.9 becomes 2147483647 and is accepted, and
            // -2147483648.5 becomes -2147483648 and is accepted. 2147483648.0 throws.
            const double number = std::trunc(value.get<double>());
            // NaN fails both comparisons.
            if (!(number >= static_cast<double>(lowest_int32) &&
                  number <= static_cast<double>(highest_int32))) {
                throw std::out_of_range(out_of_range_text);
            }
            return static_cast<int32_t>(number);
        }
        default: return value.get<int32_t>();  // booleans convert; other types raise type_error
    }
}

nlohmann::json read_json_value(std::istream& input) { return read_value(input, false); }

nlohmann::json read_json_value(std::string_view text) { return read_value(text, false); }

nlohmann::json read_whole_json_value(std::istream& input) { return read_value(input, true); }

nlohmann::json read_whole_json_value(std::string_view text) { return read_value(text, true); }

}  // namespace velmora
