// Arbitrary bytes as a websocket configuration document: the reader must neither crash, leak nor
// hang, and raise nothing but its own refusal and the JSON library's errors.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_values.h"
#include "base/velmora_exception.h"
#include "control/websocket_server.h"
#include "discarding_log_sink.h"
#include "velmora.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::install_discarding_log_sink();

    try {
        const velmora::websocket_config config = velmora::read_websocket_config(
            std::string_view(reinterpret_cast<const char*>(data), size));
        (void)config;
    } catch (const velmora::velmora_exception&) {
        // A missing member: expected.
    } catch (const velmora::json_too_deep&) {
        // Nesting beyond the reader's limit: expected.
    } catch (const nlohmann::json::exception&) {
        // Invalid JSON, a wrong type or a number beyond range: expected. Anything else escapes
        // and is a finding.
    }
    return 0;
}
