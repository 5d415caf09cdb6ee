// Arbitrary bytes as a websocket configuration document: the reader must neither crash, leak nor
// hang, and raise nothing but its own refusal and the JSON library's errors.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/websocket_server.h"
#include "core/velmora_exception.h"
#include "velmora.h"

namespace {

// Formats every line like the real sink would receive it, then drops it.
class discarding_sink : public vlm_logger_handler {
public:
    void handle(vlm_log_level, const char*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static discarding_sink sink;
    static const bool installed = [] {
        vlm_logger::get_logger()->initialize(&sink);
        vlm_logger::get_logger()->set_log_level(VERBOSE);
        return true;
    }();
    (void)installed;

    try {
        const velmora::websocket_config config = velmora::read_websocket_config(
            std::string_view(reinterpret_cast<const char*>(data), size));
        (void)config;
    } catch (const velmora::velmora_exception&) {
        // A missing member: expected.
    } catch (const nlohmann::json::exception&) {
        // Invalid JSON, a wrong type or a number beyond range: expected. Anything else escapes
        // and is a finding.
    }
    return 0;
}
