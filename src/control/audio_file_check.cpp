// The demo participants' audio-file check: a WAV file's header against the participant's input
// format. No audio is read and nothing is queued.
#include <cstdio>
#include <memory>
#include <string>

#include "control/wav_file_reader.h"
#include "control/websocket_server.h"
#include "velmora.h"

namespace velmora {

namespace {

// The path comes from a remote peer: control bytes written raw would let it forge log lines.
std::string printable_path(const std::string& path) {
    std::string text;
    text.reserve(path.size());
    for (const char byte : path) {
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x20 || code == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", code);
            text += escaped;
        } else {
            text += byte;
        }
    }
    return text;
}

}  // namespace

int vlm_websocket_server::play_audio_file(int room_id, int participant_id, std::string file_path) {
    int32_t file_channels = 0;
    int32_t file_rate_hz = 0;
    {
        auto reader = std::make_unique<wav_file_reader>();
        if (!reader->open(file_path)) {
            vlm_logger::get_logger()->log(ERROR, "The file %s does not exist",
                                          printable_path(file_path).c_str());
            return VLM_ERROR_INVALID_VALUE;
        }
        file_channels = reader->get_number_channels();
        file_rate_hz = reader->get_sampling_rate();
    }  // the file is closed before the participant is looked up

    participant_configuration configuration{};
    const int result =
        vlm_get_participant_configuration(library_handle, room_id, participant_id, &configuration);
    if (result != VLM_ERROR_NONE) return result;

    if (configuration.input_sampling_rate != file_rate_hz) {
        vlm_logger::get_logger()->log(
            ERROR, "File %s is sampled at %i but participant %i requires a rate of %i",
            printable_path(file_path).c_str(), file_rate_hz, participant_id,
            configuration.input_sampling_rate);
        return VLM_ERROR_SAMPLE_RATE;
    }
    if (configuration.input_number_channels != file_channels) {
        vlm_logger::get_logger()->log(
            ERROR, "The file %s has %i channels but participant %i requies %i channel input",
            printable_path(file_path).c_str(), file_channels, participant_id,
            configuration.input_number_channels);
        return VLM_ERROR_NUM_CHANNELS;
    }
    return VLM_ERROR_NONE;
}

}  // namespace velmora
