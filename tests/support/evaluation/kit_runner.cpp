/*
 * Runs kit recordings through the library's C interface, and separately through the denoiser core
 * and the noise suppressor, to get per-frame voice probabilities that the interface does not
 * return. through_library builds a one-room library with a 48 kHz stereo-bypass listener and a
 * mono noise-suppressed talker, then alternates one 10 ms input block with one 480-sample output
 * block. The probability functions first repeat the library's 48 kHz conversion with
 * talker_at_48k, score 480-sample frames and realign them with moved_back. read_wav and the write
 * helpers move data between files and float vectors, and they throw std::runtime_error on failure.
 */
#include "kit_runner.h"

#include <sndfile.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "denoise/denoiser_core.h"
#include "dsp/resampler.h"
#include "velmora.h"
#include "voice/noise_suppressor.h"

namespace velmora::kit {

namespace {

constexpr int room_id = 1;
constexpr int listener_id = 1;
constexpr int talker_id = 2;
// Every run uses the same ids and output format; block48 is 10 ms at 48 kHz.
constexpr int rate48 = 48000;
constexpr int block48 = 480;

// Turns a failing status into an exception that names the call and the code's text, so
// through_library's catch can release the library.
void require(int code, const char* call) {
    if (code != VLM_ERROR_NONE)
        throw std::runtime_error(std::string(call) + ": " + vlm_error_code_to_string(code));
}

// The talker at 48 kHz as the library hands it to the noise suppressor (the library's resampler
// for other rates), and the resampler's delay in 48 kHz samples.
std::vector<float> talker_at_48k(const std::vector<float>& input, int rate, int& delay48) {
    // 10 ms of input is rate / 100 samples, for example 160 at 16 kHz; a partial block left at the
    // end is dropped.
    const std::size_t block = static_cast<std::size_t>(rate / 100);
    const std::size_t blocks = input.size() / block;
    delay48 = 0;
    // At 48 kHz there is no resampling and no delay, and the input is only trimmed to whole
    // blocks.
    if (rate == rate48)
        return {input.begin(), input.begin() + static_cast<std::ptrdiff_t>(blocks * block)};
    // One resampler carries its state across all the blocks, so each block's output continues the
    // previous one's.
    resampler to48(rate, rate48, 1, block48);
    std::vector<float> at48(blocks * block48);
    for (std::size_t b = 0; b < blocks; ++b) to48.process(&input[b * block], &at48[b * block48]);
    // The resampler delays by 128 input samples.
    delay48 = channel_resampler::start_position * (rate48 / rate);
    return at48;
}

// Drops the first frames of `voice` for a delay of delay48 samples (whole frames, rounded) and
// keeps one value per input frame.
std::vector<float> moved_back(std::vector<float> voice, int delay48, std::size_t frames) {
    // Rounds to the nearest whole frame by adding 240 before dividing by 480: a delay of 300 gives
    // 1 frame, a delay of 200 gives 0.
    const std::size_t shift = static_cast<std::size_t>((delay48 + block48 / 2) / block48);
    // The min keeps the erase in range when the shift exceeds the whole sequence.
    voice.erase(voice.begin(),
                voice.begin() + static_cast<std::ptrdiff_t>(std::min(shift, voice.size())));
    // Pads the end with zeros (or truncates it) so there is exactly one value per input frame.
    voice.resize(frames, 0.0f);
    return voice;
}

}  // namespace

std::vector<float> read_wav(const std::string& path, int& rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw std::runtime_error("cannot open " + path);
    // Only mono files are accepted; the file is closed before each throw.
    if (info.channels != 1) {
        sf_close(file);
        throw std::runtime_error(path + " is not mono");
    }
    std::vector<float> samples(static_cast<std::size_t>(info.frames));
    const sf_count_t got = sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    if (got != info.frames) throw std::runtime_error("short read of " + path);
    rate = info.samplerate;
    return samples;
}

std::vector<float> through_library(const std::vector<float>& input, int rate, bool high_quality) {
    // The output is fixed at 48 kHz in 480-frame blocks, whatever the talker's rate.
    const library_configuration output = {rate48, block48, 1, false, 1};
    int error = VLM_ERROR_NONE;
    vlm_handle library = vlm_initialize_library(nullptr, nullptr, &output, &error);
    if (library == nullptr)
        throw std::runtime_error(std::string("vlm_initialize_library: ") +
                                 vlm_error_code_to_string(error));
    std::vector<float> result;
    // A failure after initialization destroys the library before rethrowing, and the normal path
    // destroys it after the loop, so the handle is released on both paths.
    try {
        require(vlm_create_room(library, room_id), "vlm_create_room");
        require(vlm_add_participant(library, room_id, listener_id, "listener",
                                    {rate48, 1, VLM_PARTICIPANT_LISTENER_ONLY}),
                "vlm_add_participant");
        require(vlm_set_participant_state(library, room_id, listener_id,
                                          VLM_CONTROL_STEREO_BYPASS_ENABLE, 1),
                "vlm_set_participant_state");
        require(vlm_add_participant(library, room_id, talker_id, "talker",
                                    {rate, 1, VLM_PARTICIPANT_SOURCE_ONLY}),
                "vlm_add_participant");
        require(
            vlm_set_participant_state(library, room_id, talker_id, VLM_CONTROL_MIXING_3D_ENABLE, 0),
            "vlm_set_participant_state");
        require(vlm_set_participant_state(library, room_id, talker_id, VLM_CONTROL_ANC_ENABLE, 1),
                "vlm_set_participant_state");
        // This flag chooses between the standard and the high-quality suppression path.
        require(vlm_set_participant_state(library, room_id, talker_id, VLM_CONTROL_ANC_HIGH,
                                          high_quality ? 1 : 0),
                "vlm_set_participant_state");
        const std::size_t block = static_cast<std::size_t>(rate / 100);
        const std::size_t blocks = input.size() / block;
        result.resize(blocks * block48);
        // One pushed block is followed by one pulled 480-sample block: 1 s at 16 kHz is 100 blocks
        // of 160, which gives 48000 output samples.
        for (std::size_t b = 0; b < blocks; ++b) {
            require(vlm_input_audio_float(library, room_id, talker_id, &input[b * block],
                                          static_cast<int>(block)),
                    "vlm_input_audio_float");
            require(vlm_output_audio_float(library, room_id, listener_id, &result[b * block48]),
                    "vlm_output_audio_float");
        }
    } catch (...) {
        vlm_destroy_library(library);
        throw;
    }
    vlm_destroy_library(library);
    return result;
}

std::vector<float> voice_probabilities(const std::vector<float>& input, int rate) {
    int delay48 = 0;
    const std::vector<float> at48 = talker_at_48k(input, rate, delay48);
    const std::size_t blocks = at48.size() / block48;
    denoiser_core core;
    std::vector<float> voice;
    float frame[block48];
    for (std::size_t b = 0; b < blocks; ++b) {
        for (int i = 0; i < block48; ++i)
            frame[i] = at48[b * block48 + static_cast<std::size_t>(i)] * 32768.0f;
        voice.push_back(core.process_frame(frame, frame));
    }
    return moved_back(std::move(voice), delay48, blocks);
}

std::vector<float> high_quality_voice_probabilities(const std::vector<float>& input, int rate) {
    int delay48 = 0;
    const std::vector<float> at48 = talker_at_48k(input, rate, delay48);
    const std::size_t blocks = at48.size() / block48;
    noise_suppressor suppressor(block48, 1);
    std::vector<float> voice;
    float frame[block48];
    for (std::size_t b = 0; b < blocks; ++b) {
        std::copy_n(&at48[b * block48], block48, frame);
        voice.push_back(
            suppressor.process(frame, noise_suppression_mode::high_quality, 1.0).voice_probability);
    }
    // The standard denoiser hears the front end's output, which lags its input.
    constexpr int front_end_delay48 = 720;
    // The shift adds 720 samples to the resampler's delay; for 48 kHz input this is (720+240)/480
    // = 2 frames.
    return moved_back(std::move(voice), delay48 + front_end_delay48, blocks);
}

void write_f32(const std::string& path, const std::vector<float>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size() * sizeof(float)));
    // The stream state is checked only after writing, so a failed open and a failed write both
    // throw here.
    if (!out) throw std::runtime_error("cannot write " + path);
}

void write_text(const std::string& path, const std::vector<float>& data) {
    std::ofstream out(path);
    // Default stream formatting writes six significant digits per value.
    for (float v : data) out << v << '\n';
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace velmora::kit
