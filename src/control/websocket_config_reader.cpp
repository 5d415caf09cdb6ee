// The websocket configuration document: seven members read in a fixed order into websocket_config.
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error_codes.h"
#include "base/json_values.h"
#include "base/velmora_exception.h"
#include "control/websocket_server.h"

namespace velmora {

namespace {

using json = nlohmann::json;

// The port's low 16 bits. A floating value beyond the signed 64-bit range has no such bits to
// keep, so it counts as a value of the wrong type.
uint16_t port_from_json(const json& value) {
    switch (value.type()) {
        case json::value_t::number_integer: return static_cast<uint16_t>(value.get<int64_t>());
        case json::value_t::number_unsigned: return static_cast<uint16_t>(value.get<uint64_t>());
        case json::value_t::number_float: {
            const double truncated = std::trunc(value.get<double>());
            // 2^63 is exact in a double; NaN fails both comparisons.
            constexpr double signed_64_bit_limit = 9223372036854775808.0;
            if (!(truncated >= -signed_64_bit_limit && truncated < signed_64_bit_limit)) {
                throw json::type_error::create(
                    302, "type must be number, but is number outside the signed 64-bit range",
                    &value);
            }
            return static_cast<uint16_t>(static_cast<int64_t>(truncated));
        }
        case json::value_t::boolean: return value.get<bool>() ? 1 : 0;
        default: return value.get<uint16_t>();  // raises "type must be number, but is ..."
    }
}

// The member named `key`, or ERROR -9979 when the document is no object or lacks it.
const json& member(const json& document, const char* key) {
    if (document.is_object()) {
        const auto found = document.find(key);
        if (found != document.end()) return *found;
    }
    throw velmora_exception(ERROR, VLM_ERROR_INVALID_WEBSOCKET_CONFIGURATION,
                            "The websocket configuration parameter '%s' is either missing or "
                            "invalid.",
                            key);
}

std::string string_member(const json& document, const char* key) {
    return member(document, key).get<std::string>();
}

// The seven members of a parsed document, in the order they are examined.
websocket_config config_from_document(const json& document) {
    websocket_config config;
    config.set_port(port_from_json(member(document, "port")));
    config.set_cert_file_name(string_member(document, "cert_file_name"));
    config.set_dh_params_file_name(string_member(document, "dh_params_file_name"));
    config.set_key_file_name(string_member(document, "key_file_name"));
    config.set_passphrase(string_member(document, "passphrase"));
    config.set_authentification_key(string_member(document, "authentification_key"));
    config.set_authentification_value(string_member(document, "authentification_value"));
    return config;
}

}  // namespace

// The whole input is one value, nesting limited: strict parsing refuses anything after it.
// The document is released without a heap call, whatever the reading throws.
websocket_config read_websocket_config(std::istream& input) {
    const released_json document(read_whole_json_value(input));
    return config_from_document(document.value);
}

websocket_config read_websocket_config(std::string_view text) {
    const released_json document(read_whole_json_value(text));
    return config_from_document(document.value);
}

}  // namespace velmora
