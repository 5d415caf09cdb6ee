// A C++ host of an installed velmora: its own log sink, one room, a talker and a listener for
// half a second. Prints "cxx_host: ok" when the listener heard the talker and the sink got the
// library's lines.
#include <velmora.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

class line_counter : public vlm_logger_handler {
public:
    void handle(vlm_log_level, const char* message) override { lines.emplace_back(message); }
    std::vector<std::string> lines;
};

}  // namespace

int main() {
    line_counter sink;
    vlm_logger::get_logger()->initialize(&sink);
    const library_configuration output = {48000, 480, 2, true, 1};
    int error = 0;
    vlm_handle library = vlm_initialize_library(nullptr, nullptr, &output, &error);
    if (library == nullptr) {
        std::printf("cxx_host: %s\n", vlm_error_code_to_string(error));
        return 1;
    }
    const participant_configuration talker = {48000, 1, VLM_PARTICIPANT_SOURCE_ONLY};
    const participant_configuration listener = {48000, 1, VLM_PARTICIPANT_LISTENER_ONLY};
    bool ok = vlm_create_room(library, 7) == VLM_ERROR_NONE &&
              vlm_add_participant(library, 7, 1, "talker", talker) == VLM_ERROR_NONE &&
              vlm_add_participant(library, 7, 2, "listener", listener) == VLM_ERROR_NONE;
    std::vector<float> block(480), mix(2 * 480);
    double energy = 0.0;
    for (int period = 0; ok && period < 50; ++period) {
        for (int i = 0; i < 480; ++i) {
            block[i] = 0.25f * static_cast<float>(std::sin(0.05 * (period * 480 + i)));
        }
        ok = vlm_input_audio_float(library, 7, 1, block.data(), 480) == VLM_ERROR_NONE &&
             vlm_output_audio_float(library, 7, 2, mix.data()) == VLM_ERROR_NONE;
        for (float sample : mix) energy += static_cast<double>(sample) * sample;
    }
    ok = ok && vlm_destroy_library(library) == VLM_ERROR_NONE;
    vlm_logger::get_logger()->initialize(nullptr);
    std::printf("cxx_host: velmora %s, %zu log lines, output energy %.1f\n", vlm_get_version(),
                sink.lines.size(), energy);
    if (!ok || energy < 1.0 || sink.lines.empty()) return 1;
    std::printf("cxx_host: ok\n");
    return 0;
}
