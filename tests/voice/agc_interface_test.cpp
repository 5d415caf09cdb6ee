// The gain control through the C interface: quiet speech from a talker with gain control on is
// delivered at least 10 dB louder than with it off, and never beyond full scale after the mix.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "velmora.h"

namespace {

// Block size of every input and output call, and the unit in which the speech is trimmed and its
// energies measured.
constexpr int frames = 480;
constexpr int talker_id = 1;
constexpr int listener_id = 2;
constexpr int room_id = 1;
// The gain-controlled output is read this many frames later than the uncontrolled one, so both
// energy sums cover the same stretch of speech.
constexpr int agc_latency_frames = 600;
// Upper bound for the output peak: full scale times this gain, about 0.707 or -3 dB.
constexpr float mono_to_stereo_gain = 0.70710677f;

// The eight spoken channel names shipped with alsa-utils (48 kHz mono), twice over.
std::vector<float> speech() {
    const char* names[] = {"Front_Center", "Front_Left", "Front_Right", "Rear_Center",
                           "Rear_Left",    "Rear_Right", "Side_Left",   "Side_Right"};
    std::vector<float> all;
    for (int round = 0; round < 2; ++round) {
        for (const char* name : names) {
            const std::string path = std::string("/usr/share/sounds/alsa/") + name + ".wav";
            SF_INFO info{};
            SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
            // A clip that is missing, not 48 kHz or not mono makes the whole result empty, and the
            // test then skips instead of failing.
            if (f == nullptr || info.samplerate != 48000 || info.channels != 1) {
                if (f != nullptr) sf_close(f);
                return {};
            }
            std::vector<float> clip(static_cast<size_t>(info.frames));
            sf_readf_float(f, clip.data(), info.frames);
            sf_close(f);
            all.insert(all.end(), clip.begin(), clip.end());
        }
    }
    // Trims to whole 480-frame blocks so every input call is full: 100,000 samples would keep
    // 99,840, or 208 blocks.
    all.resize(all.size() / frames * frames);
    return all;
}

std::vector<double> frame_energies(const std::vector<float>& x) {
    // One mean-square value per block; integer division would drop a partial tail, though speech()
    // leaves none.
    std::vector<double> e(x.size() / frames);
    for (size_t k = 0; k < e.size(); ++k) {
        double s = 0.0;
        for (int i = 0; i < frames; ++i) s += double(x[k * frames + i]) * x[k * frames + i];
        e[k] = s / frames;
    }
    return e;
}

// Frames within 40 dB of the loudest.
std::vector<bool> active_frames(const std::vector<double>& energies) {
    const double loudest = *std::max_element(energies.begin(), energies.end());
    std::vector<bool> active(energies.size());
    // An energy ratio of 1e-4 is -40 dB: with the loudest block at 0.01, blocks of 1e-6 and above
    // count as active. The list must not be empty, since its maximum is read.
    for (size_t k = 0; k < energies.size(); ++k) active[k] = energies[k] >= loudest * 1e-4;
    return active;
}

// Runs the speech through a talker and returns channel 0 of a bypassing listener's output.
std::vector<float> run(const std::vector<float>& input, bool gain_control) {
    library_configuration config{48000, frames, 2, false, 1};
    int error = 0;
    vlm_handle lib = vlm_initialize_library_from_memory(nullptr, nullptr, &config, &error);
    EXPECT_NE(lib, nullptr);
    // The EXPECT checks do not stop the test; an empty result makes the size assertions in the
    // test fail instead.
    if (lib == nullptr) return {};
    EXPECT_EQ(vlm_create_room(lib, room_id), VLM_ERROR_NONE);
    EXPECT_EQ(vlm_add_participant(lib, room_id, talker_id, "talker",
                                  participant_configuration{48000, 1, VLM_PARTICIPANT_SOURCE_ONLY}),
              VLM_ERROR_NONE);
    EXPECT_EQ(
        vlm_add_participant(lib, room_id, listener_id, "listener",
                            participant_configuration{48000, 1, VLM_PARTICIPANT_LISTENER_ONLY}),
        VLM_ERROR_NONE);
    // The listener's output is taken in stereo bypass, and only the first half of each block,
    // channel 0, is kept.
    EXPECT_EQ(
        vlm_set_participant_state(lib, room_id, listener_id, VLM_CONTROL_STEREO_BYPASS_ENABLE, 1),
        VLM_ERROR_NONE);
    EXPECT_EQ(vlm_set_participant_state(lib, room_id, talker_id, VLM_CONTROL_AGC_ENABLE,
                                        gain_control ? 1 : 0),
              VLM_ERROR_NONE);

    std::vector<float> out(input.size());
    std::vector<float> block(2 * frames);
    // Each block goes in through the talker and comes straight out through the listener, one call
    // of each per 480 frames, so the output keeps pace with the input.
    for (size_t start = 0; start < input.size(); start += frames) {
        EXPECT_EQ(vlm_input_audio_float(lib, room_id, talker_id, input.data() + start, frames),
                  VLM_ERROR_NONE);
        EXPECT_EQ(vlm_output_audio_float(lib, room_id, listener_id, block.data()), VLM_ERROR_NONE);
        std::copy(block.begin(), block.begin() + frames, out.begin() + start);
    }
    vlm_destroy_library(lib);
    return out;
}

TEST(AgcThroughInterface, QuietSpeechComesOutLouderAndWithinFullScale) {
    std::vector<float> input = speech();
    if (input.empty()) GTEST_SKIP() << "alsa-utils speech clips not installed";

    // Scale so that the active frames have an RMS of -40 dBFS.
    const std::vector<double> energies = frame_energies(input);
    const std::vector<bool> active = active_frames(energies);
    double sum = 0.0;
    size_t count = 0;
    for (size_t k = 0; k < energies.size(); ++k) {
        if (active[k]) {
            sum += energies[k];
            ++count;
        }
    }
    // Scales the mean active RMS to 0.01, or -40 dBFS. Active blocks averaging an energy of 1e-4
    // (RMS 0.01) get a scale of 1; an average of 1e-2 gives 0.1. count is at least one, because
    // the loudest block is always active.
    const float scale = static_cast<float>(0.01 / std::sqrt(sum / double(count)));
    for (float& x : input) x *= scale;

    const std::vector<float> off = run(input, false);
    const std::vector<float> on = run(input, true);
    ASSERT_EQ(off.size(), input.size());
    ASSERT_EQ(on.size(), input.size());

    double energy_on = 0.0, energy_off = 0.0;
    const size_t blocks = energies.size();
    // Only the second half is measured, giving the gain control time to adapt. Blocks judged
    // inactive on the input are left out of both sums.
    for (size_t k = blocks / 2; k < blocks; ++k) {
        if (!active[k]) continue;
        for (int i = 0; i < frames; ++i) {
            const size_t t = k * frames + i;
            // Stops a block where the shifted index would run past the output, so both sums always
            // take the same samples.
            if (t + agc_latency_frames >= on.size()) break;
            energy_on += double(on[t + agc_latency_frames]) * on[t + agc_latency_frames];
            energy_off += double(off[t]) * off[t];
        }
    }
    // A result of 10 dB means the controlled run carries ten times the energy of the uncontrolled
    // one over the same samples.
    const double gain_db = 10.0 * std::log10(energy_on / energy_off);
    float peak = 0.0f;
    for (float y : on) peak = std::max(peak, std::fabs(y));
    RecordProperty("active_gain_db", std::to_string(gain_db));
    RecordProperty("peak", std::to_string(peak));
    EXPECT_GE(gain_db, 10.0);
    EXPECT_LE(peak, mono_to_stereo_gain);
}

}  // namespace
