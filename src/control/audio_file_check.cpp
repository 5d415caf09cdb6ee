// The demo participants' audio-file check: a WAV file's header against the participant's input
// format. No audio is read and nothing is queued.
#include <memory>
#include <string>

#include "base/report.h"
#include "base/text_format.h"
#include "control/wav_file_reader.h"
#include "control/websocket_server.h"
#include "velmora.h"

namespace velmora {

int vlm_websocket_server::play_audio_file(int room_id, int participant_id, std::string file_path) {
    // Escaped whole here: a NUL inside the path would end a %s argument early.
    const std::string shown_path = printable_text(file_path);
    int32_t file_channels = 0;
    int32_t file_rate_hz = 0;
    {
        auto reader = std::make_unique<wav_file_reader>();
        if (!reader->open(file_path)) {
            return report(ERROR, VLM_ERROR_INVALID_VALUE, "The file %s does not exist",
                          shown_path.c_str());
        }
        // Any readable file may be named (a peer's choice): the bytes of one that is no WAV file
        // never reach the log.
        if (!reader->has_wav_header()) {
            return report(ERROR, VLM_ERROR_INVALID_VALUE, "The file %s is not a WAV file",
                          shown_path.c_str());
        }
        file_channels = reader->get_number_channels();
        file_rate_hz = reader->get_sampling_rate();
    }  // the file is closed before the participant is looked up

    participant_configuration configuration{};
    const int result =
        vlm_get_participant_configuration(library_handle, room_id, participant_id, &configuration);
    if (result != VLM_ERROR_NONE) return result;

    if (configuration.input_sampling_rate != file_rate_hz) {
        return report(ERROR, VLM_ERROR_SAMPLE_RATE,
                      "File %s is sampled at %i but participant %i requires a rate of %i",
                      shown_path.c_str(), file_rate_hz, participant_id,
                      configuration.input_sampling_rate);
    }
    if (configuration.input_number_channels != file_channels) {
        return report(ERROR, VLM_ERROR_NUM_CHANNELS,
                      "The file %s has %i channels but participant %i requies %i channel input",
                      shown_path.c_str(), file_channels, participant_id,
                      configuration.input_number_channels);
    }
    return VLM_ERROR_NONE;
}

}  // namespace velmora
