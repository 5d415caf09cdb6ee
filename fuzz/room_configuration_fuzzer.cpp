// Arbitrary bytes as a room-layout document: the reader, then every layout's seats and default
// states, must neither crash, leak nor hang.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "core/participant_controls.h"
#include "core/room_configuration.h"
#include "velmora.h"

namespace {

// Formats every line like the real sink would receive it, then drops it.
class discarding_sink : public vlm_logger_handler {
public:
    void handle(vlm_log_level, const char*) override {}
};

void exercise(const velmora::velmora_room_layout& layout) {
    const int32_t count = layout.seat_count();
    for (int32_t seat_id : {-1, 0, 1, count, count + 1, 2 * count + 3, INT32_MAX}) {
        (void)layout.get_seat(seat_id);
    }
    velmora::participant_controls controls;
    try {
        layout.apply_default_states(controls);
    } catch (const std::exception&) {
    }
}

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
        const velmora::room_configuration configuration = velmora::read_room_configuration(
            std::string_view(reinterpret_cast<const char*>(data), size));
        for (const auto& layout : configuration.layouts) exercise(*layout);
    } catch (const std::exception&) {
        // Refused documents are expected; only crashes, leaks and hangs are findings.
    }
    return 0;
}
