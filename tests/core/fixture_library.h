// A library opened through the exports on the fixture room layouts, for tests that drive the C
// interface from several threads.
#pragma once

#include <string>

#include "velmora.h"

namespace velmora_test {

// 48 kHz, 480-frame interleaved stereo output at spatial quality 1, on tests/data/room_layouts.json
// and without a websocket configuration; *error receives the initialisation's code.
inline vlm_handle open_fixture_library(int* error) {
    const library_configuration output{48000, 480, 2, true, 1};
    const std::string layouts = VELMORA_TEST_DATA_DIR "/room_layouts.json";
    return vlm_initialize_library(layouts.c_str(), nullptr, &output, error);
}

}  // namespace velmora_test
