// Arbitrary bytes as a room-layout document: the reader, then every layout's seats and default
// states, must neither crash, leak nor hang.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "core/participant_controls.h"
#include "core/room_configuration.h"
#include "discarding_log_sink.h"
#include "velmora.h"

namespace {

void exercise(const velmora::velmora_room_layout& layout) {
    const int32_t count = layout.seat_count();
    for (int32_t seat_id : {-1, 0, 1, count, count + 1, 2 * count + 3, INT32_MAX}) {
        (void)layout.get_seat(seat_id);
    }
    // Every default state through the controls' own range checks (applying them to a participant
    // needs a whole library: the call-sequence target does that).
    velmora::participant_controls controls;
    for (const auto& [control, value] : layout.default_states) {
        try {
            controls.set_control(control, value);
        } catch (const std::exception&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::install_discarding_log_sink();

    try {
        const velmora::room_configuration configuration = velmora::read_room_configuration(
            std::string_view(reinterpret_cast<const char*>(data), size));
        for (const auto& layout : configuration.layouts) exercise(*layout);
    } catch (const std::exception&) {
        // Refused documents are expected; only crashes, leaks and hangs are findings.
    }
    return 0;
}
