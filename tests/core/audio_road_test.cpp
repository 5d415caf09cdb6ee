// Audio from talkers to listeners through the exports: every host sample type and layout, the
// plain sum, the hearing rules, the output chain's stages and the refusals of the audio calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "support/log_capture.h"
#include "velmora.h"

namespace velmora::testing {
namespace {

constexpr float side_gain = 0.70710677f;  // a mono source on each side of the plain mix
constexpr int limiter_delay = 9;          // 0.2 ms at 48 kHz, truncated

class audio_road : public ::testing::Test {
protected:
    void open_library(library_configuration output) {
        output_ = output;
        vlm_logger::get_logger()->set_enabled(false);
        int error = 0;
        handle_ = vlm_initialize_library(nullptr, nullptr, &output_, &error);
        vlm_logger::get_logger()->set_enabled(true);
        ASSERT_EQ(error, VLM_ERROR_NONE);
        ASSERT_EQ(vlm_create_room(handle_, 1), VLM_ERROR_NONE);
    }
    ~audio_road() override {
        if (handle_ != nullptr) vlm_destroy_library(handle_);
    }
    void add(int id, int rate, int channels, int type = VLM_PARTICIPANT_REGULAR) {
        ASSERT_EQ(vlm_add_participant(handle_, 1, id, "p",
                                      participant_configuration{rate, channels, type}),
                  VLM_ERROR_NONE);
    }
    // A block of small, distinct samples: value k of channel c.
    static std::vector<float> ramp(int frames, int channels, float scale) {
        std::vector<float> block(static_cast<size_t>(frames * channels));
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < frames; ++i) {
                block[c * frames + i] =
                    scale * static_cast<float>((i * 37 + c * 11) % 200 - 100) / 100.0f;
            }
        }
        return block;
    }
    std::vector<float> output_float(int id, int expected = VLM_ERROR_NONE) {
        std::vector<float> out(
            static_cast<size_t>(output_.output_number_frames * output_.output_number_channels),
            9.0f);
        EXPECT_EQ(vlm_output_audio_float(handle_, 1, id, out.data()), expected);
        return out;
    }

    // The block after the last one delivered: the limiter's look-ahead plays out on time, as
    // if the talkers had pushed silence, and nothing else is heard.
    void expect_look_ahead_only(int id) {
        const auto out = output_float(id);
        const int frames = output_.output_number_frames;
        for (int c = 0; c < output_.output_number_channels; ++c) {
            for (int i = limiter_delay; i < frames; ++i) ASSERT_EQ(out[c * frames + i], 0.0f) << i;
        }
    }

    library_configuration output_{};
    vlm_handle handle_ = nullptr;
};

TEST_F(audio_road, the_plain_sum_reaches_the_listener_exactly) {
    open_library({48000, 480, 2, false, 1});
    add(1, 48000, 1);
    add(2, 48000, 2);
    add(3, 48000, 1, VLM_PARTICIPANT_LISTENER_ONLY);
    const auto mono = ramp(480, 1, 0.2f);
    const auto stereo = ramp(480, 2, 0.3f);
    ASSERT_EQ(vlm_input_audio_float(handle_, 1, 1, mono.data(), 480), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_input_audio_float(handle_, 1, 2, stereo.data(), 480), VLM_ERROR_NONE);
    const auto out = output_float(3);
    for (int i = 0; i < 480; ++i) {
        // The limiter delays by its look-ahead and, below its ceiling, leaves the gain at 1.
        const int j = i - limiter_delay;
        const float left = j < 0 ? 0.0f : mono[j] * side_gain + stereo[j];
        const float right = j < 0 ? 0.0f : mono[j] * side_gain + stereo[480 + j];
        ASSERT_EQ(out[i], left) << i;
        ASSERT_EQ(out[480 + i], right) << i;
    }
    // The talkers hear each other, never themselves.
    const auto heard_by_1 = output_float(1);
    EXPECT_EQ(heard_by_1[limiter_delay + 5], stereo[5]);
    expect_look_ahead_only(1);
    output_float(1, VLM_ERROR_NO_INPUT_AUDIO);
}

TEST_F(audio_road, master_gain_and_the_whisper_gain_scale_exactly) {
    open_library({48000, 480, 2, false, 1});
    add(1, 48000, 1);
    add(2, 48000, 1);
    add(3, 48000, 1);
    vlm_set_participant_state(handle_, 1, 2, VLM_CONTROL_MASTER_GAIN, 50);
    vlm_set_participant_state(handle_, 1, 3, VLM_CONTROL_WHISPER_ROOM, 2);
    const auto block = ramp(480, 1, 0.5f);
    vlm_input_audio_float(handle_, 1, 1, block.data(), 480);
    const auto halved = output_float(2);
    const auto whispered = output_float(3);
    for (int i = limiter_delay; i < 480; ++i) {
        const float plain = block[i - limiter_delay] * side_gain;
        ASSERT_EQ(halved[i], plain * 0.5f) << i;
        ASSERT_EQ(whispered[i], (block[i - limiter_delay] * 0.25f) * side_gain) << i;
    }
    // Master gain 0: silence, and still a delivered block.
    vlm_set_participant_state(handle_, 1, 2, VLM_CONTROL_MASTER_GAIN, 0);
    vlm_input_audio_float(handle_, 1, 1, block.data(), 480);
    for (float v : output_float(2)) ASSERT_EQ(v, 0.0f);
    output_float(3);
    // A talker in a whisper room is heard only inside it.
    vlm_set_participant_state(handle_, 1, 1, VLM_CONTROL_WHISPER_ROOM, 2);
    vlm_input_audio_float(handle_, 1, 1, block.data(), 480);
    expect_look_ahead_only(2);
    output_float(2, VLM_ERROR_NO_INPUT_AUDIO);
    EXPECT_EQ(output_float(3)[limiter_delay + 1], block[1] * side_gain);
}

TEST_F(audio_road, sixteen_bit_interleaved_stereo_in_and_out) {
    open_library({48000, 480, 2, true, 1});
    add(1, 48000, 2);
    add(2, 48000, 2);
    std::vector<int16_t> in(2 * 480);
    for (int i = 0; i < 480; ++i) {
        in[2 * i] = 8192;
        in[2 * i + 1] = -4096;
    }
    ASSERT_EQ(vlm_input_audio_short(handle_, 1, 1, in.data(), 480), VLM_ERROR_NONE);
    std::vector<int16_t> out(2 * 480, 77);
    ASSERT_EQ(vlm_output_audio_short(handle_, 1, 2, out.data()), VLM_ERROR_NONE);
    for (int i = 0; i < 480; ++i) {
        // De-interleaving scales by 3.0518e-5; interleaving truncates toward zero.
        const int16_t left = i < limiter_delay ? 0 : 8192;
        const int16_t right = i < limiter_delay ? 0 : -4096;
        ASSERT_EQ(out[2 * i], left) << i;
        ASSERT_EQ(out[2 * i + 1], right) << i;
    }
}

TEST_F(audio_road, sixteen_bit_planar_input_and_double_mono_output) {
    open_library({48000, 480, 1, false, 1});
    add(1, 48000, 1);
    add(2, 48000, 1);
    std::vector<int16_t> in(480);
    for (int i = 0; i < 480; ++i) in[i] = static_cast<int16_t>(i * 13 - 3000);
    ASSERT_EQ(vlm_input_audio_short(handle_, 1, 1, in.data(), 480), VLM_ERROR_NONE);
    std::vector<double> out(480, 5.0);
    ASSERT_EQ(vlm_output_audio_double(handle_, 1, 2, out.data()), VLM_ERROR_NONE);
    for (int i = limiter_delay; i < 480; ++i) {
        const float side = (static_cast<float>(in[i - limiter_delay]) / 32768.0f) * side_gain;
        ASSERT_EQ(out[i], static_cast<double>((side + side) * side_gain)) << i;
    }
    // Double input, planar stereo talker.
    add(3, 48000, 2);
    std::vector<double> stereo(2 * 480, 0.125);
    ASSERT_EQ(vlm_input_audio_double(handle_, 1, 3, stereo.data(), 480), VLM_ERROR_NONE);
    ASSERT_EQ(vlm_output_audio_double(handle_, 1, 2, out.data()), VLM_ERROR_NONE);
    EXPECT_EQ(out[479], static_cast<double>((0.125f + 0.125f) * side_gain));
}

TEST_F(audio_road, resampled_talkers_and_listeners_keep_the_level) {
    open_library({16000, 160, 1, false, 1});
    add(1, 16000, 1);
    add(2, 8000, 1);
    add(3, 16000, 1, VLM_PARTICIPANT_LISTENER_ONLY);
    const std::vector<float> block(160, 0.25f);
    std::vector<float> out;
    for (int k = 0; k < 5; ++k) {
        ASSERT_EQ(vlm_input_audio_float(handle_, 1, 1, block.data(), 160), VLM_ERROR_NONE);
        out = output_float(3);
    }
    // Two resamplers at 0.98 each; the mono source and the mono fold cancel (x 0.7071 x 2 x
    // 0.7071).
    for (float v : out) ASSERT_NEAR(v, 0.25f * 0.98f * 0.98f, 1e-3f);
    EXPECT_EQ(vlm_input_audio_float(handle_, 1, 2, block.data(), 160), VLM_ERROR_DATA_LENGTH);
    EXPECT_EQ(vlm_input_audio_float(handle_, 1, 2, block.data(), 80), VLM_ERROR_NONE);
}

// Bypass skips the post-processing but not the layout: a mono output is still folded, and a
// stereo talker keeps two independent channels, also at 32 kHz with 683 frames, where each
// channel's input starts 683 samples after the previous one.
TEST_F(audio_road, bypass_keeps_the_mono_fold_and_the_talkers_channels) {
    const struct {
        library_configuration output;
        int talker_rate, talker_frames;
    } cases[] = {
        {{48000, 480, 1, false, 1}, 48000, 480},
        {{32000, 683, 2, false, 1}, 32000, 683},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.talker_rate);
        if (handle_ != nullptr) vlm_destroy_library(handle_);
        open_library(c.output);
        add(1, c.talker_rate, 2);
        add(2, c.talker_rate, 1);
        vlm_set_participant_state(handle_, 1, 1, VLM_CONTROL_STEREO_BYPASS_ENABLE, 1);
        vlm_set_participant_state(handle_, 1, 2, VLM_CONTROL_STEREO_BYPASS_ENABLE, 1);
        const int frames = c.talker_frames;
        std::vector<float> talker = ramp(frames, 2, 0.4f);
        const bool silent_right = c.output.output_number_channels == 2;
        if (silent_right) std::fill(talker.begin() + frames, talker.end(), 0.0f);
        float loudest = 0.0f;
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(vlm_input_audio_float(handle_, 1, 1, talker.data(), frames), VLM_ERROR_NONE);
            const auto out = output_float(2);
            for (int i = 0; i < c.output.output_number_frames; ++i) {
                if (silent_right) {
                    ASSERT_EQ(out[c.output.output_number_frames + i], 0.0f)
                        << "block " << k << " sample " << i;
                } else {
                    // The stereo source passes unscaled; no limiter delay under bypass.
                    ASSERT_EQ(out[i], (talker[i] + talker[frames + i]) * side_gain) << i;
                }
                loudest = std::max(loudest, std::fabs(out[i]));
            }
        }
        EXPECT_GT(loudest, 0.1f);
    }
}

// A talker that left is not heard again, whatever it had queued; its id can join again with
// another channel count and is heard with it.
TEST_F(audio_road, a_departed_talker_is_silent_and_its_id_can_rejoin) {
    open_library({48000, 480, 2, false, 1});
    add(1, 48000, 2);
    add(2, 48000, 1, VLM_PARTICIPANT_LISTENER_ONLY);
    const auto stereo = ramp(480, 2, 0.3f);
    const auto mono = ramp(480, 1, 0.2f);
    for (int k = 0; k < 2; ++k) vlm_input_audio_float(handle_, 1, 1, stereo.data(), 480);
    ASSERT_EQ(vlm_remove_participant(handle_, 1, 1), VLM_ERROR_NONE);
    output_float(2, VLM_ERROR_NO_INPUT_AUDIO);

    // Back as stereo, gone again and back as mono before the listener mixes: the mono block is
    // read as one channel, and the stale stereo block is dropped.
    add(1, 48000, 2);
    vlm_input_audio_float(handle_, 1, 1, stereo.data(), 480);
    ASSERT_EQ(vlm_remove_participant(handle_, 1, 1), VLM_ERROR_NONE);
    add(1, 48000, 1);
    ASSERT_EQ(vlm_input_audio_float(handle_, 1, 1, mono.data(), 480), VLM_ERROR_NONE);
    const auto out = output_float(2);
    for (int i = limiter_delay; i < 480; ++i) {
        ASSERT_EQ(out[i], mono[i - limiter_delay] * side_gain) << i;
        ASSERT_EQ(out[480 + i], mono[i - limiter_delay] * side_gain) << i;
    }
    expect_look_ahead_only(2);
    output_float(2, VLM_ERROR_NO_INPUT_AUDIO);
}

TEST_F(audio_road, queues_flush_mute_and_refusals) {
    open_library({48000, 480, 2, false, 1});
    add(1, 48000, 1);
    add(2, 48000, 1);
    add(3, 48000, 1, VLM_PARTICIPANT_SOURCE_ONLY);
    add(4, 48000, 1, VLM_PARTICIPANT_LISTENER_ONLY);
    // Silence and the no-audio code when nothing was pushed; every element is written.
    for (float v : output_float(2, VLM_ERROR_NO_INPUT_AUDIO)) ASSERT_EQ(v, 0.0f);

    // Three blocks before one output: heard one per call, oldest first.
    for (float level : {0.1f, 0.2f, 0.3f}) {
        const std::vector<float> block(480, level);
        vlm_input_audio_float(handle_, 1, 1, block.data(), 480);
    }
    for (float level : {0.1f, 0.2f, 0.3f}) EXPECT_EQ(output_float(2)[479], level * side_gain);
    expect_look_ahead_only(2);
    output_float(2, VLM_ERROR_NO_INPUT_AUDIO);

    // A flushed talker leaves nothing queued anywhere; a flushed listener finds nothing queued.
    const std::vector<float> block(480, 0.1f);
    vlm_input_audio_float(handle_, 1, 1, block.data(), 480);
    EXPECT_EQ(vlm_flush_data(handle_, 1, 1), VLM_ERROR_NONE);
    output_float(2, VLM_ERROR_NO_INPUT_AUDIO);
    output_float(4, VLM_ERROR_NO_INPUT_AUDIO);
    vlm_input_audio_float(handle_, 1, 3, block.data(), 480);
    EXPECT_EQ(vlm_flush_data(handle_, 1, 4), VLM_ERROR_NONE);
    output_float(4, VLM_ERROR_NO_INPUT_AUDIO);
    output_float(2);
    EXPECT_EQ(vlm_flush_data(handle_, 1, 3),
              VLM_ERROR_NONE);  // a source only: no engine of its own
    EXPECT_EQ(vlm_flush_data(handle_, 1, 9), VLM_ERROR_INVALID_PARTICIPANT_ID);

    // A muted talker's block is not even read.
    vlm_set_participant_state(handle_, 1, 1, VLM_CONTROL_MUTE_ENABLE, 1);
    EXPECT_EQ(vlm_input_audio_float(handle_, 1, 1, nullptr, 480), VLM_ERROR_NONE);
    expect_look_ahead_only(2);
    output_float(2, VLM_ERROR_NO_INPUT_AUDIO);

    log_capture log;
    const struct {
        int result;
        int code;
        std::string line;
    } cases[] = {
        {vlm_input_audio_float(handle_, 1, 4, block.data(), 479), VLM_ERROR_DATA_LENGTH,
         "the number of input frames 479 does not match the required number of frames 480"},
        {vlm_input_audio_float(handle_, 1, 4, block.data(), 480), VLM_ERROR_PARTICIPANT_TYPE,
         "Cannot input audio to participant 4 in room 1 because it is LISTENER ONLY"},
        {vlm_input_audio_float(handle_, 1, 2, nullptr, 480), VLM_ERROR_DATA_NULL,
         "input buffer not initialized"},
        {vlm_output_audio_float(handle_, 1, 3, std::vector<float>(960).data()),
         VLM_ERROR_PARTICIPANT_TYPE, "Participant 3 has no output because it is source only"},
        {vlm_output_audio_float(handle_, 1, 2, nullptr), VLM_ERROR_DATA_NULL,
         "your output buffer is not initialized"},
        {vlm_input_audio_float(handle_, 1, 9, block.data(), 480), VLM_ERROR_INVALID_PARTICIPANT_ID,
         "The participant id 9 is not in room 1"},
        {vlm_output_audio_float(handle_, 2, 2, std::vector<float>(960).data()),
         VLM_ERROR_INVALID_ROOM_ID, "Room 2 does not exist."},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(cases[k].result, cases[k].code) << cases[k].line;
        ASSERT_LT(k, log.lines.size());
        EXPECT_EQ(log.lines[k].message, cases[k].line);
    }
}

TEST_F(audio_road, host_samples_that_would_poison_state_are_neutralised) {
    open_library({48000, 480, 2, false, 1});
    add(1, 48000, 1);
    add(2, 48000, 1);
    std::vector<float> poison(480, std::numeric_limits<float>::quiet_NaN());
    vlm_input_audio_float(handle_, 1, 1, poison.data(), 480);
    for (float v : output_float(2)) ASSERT_EQ(v, 0.0f);
    poison.assign(480, std::numeric_limits<float>::infinity());
    vlm_input_audio_float(handle_, 1, 1, poison.data(), 480);
    for (float v : output_float(2)) ASSERT_TRUE(std::isfinite(v));
    // The limiter recovers: a tenth of a second later ordinary audio passes at full gain again
    // (within 1e-5: its envelope settles a few float steps above the ceiling).
    const std::vector<float> quiet(480, 0.1f);
    std::vector<float> out;
    for (int k = 0; k < 30; ++k) {
        vlm_input_audio_float(handle_, 1, 1, quiet.data(), 480);
        out = output_float(2);
    }
    EXPECT_NEAR(out[479], 0.1f * side_gain, 1e-6f);
}

TEST_F(audio_road, sixteen_bit_output_rounds_to_nearest_whatever_the_hosts_rounding_mode) {
    open_library({48000, 480, 2, false, 1});
    add(1, 48000, 2);
    add(2, 48000, 2, VLM_PARTICIPANT_LISTENER_ONLY);
    // Halfway values in 16-bit steps: ties go to the even neighbour, 2 and 2.
    std::vector<float> in(2 * 480);
    for (int i = 0; i < 480; ++i) {
        in[i] = 1.5f / 32768.0f;
        in[480 + i] = 2.5f / 32768.0f;
    }
    for (const int mode : {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD}) {
        ASSERT_EQ(vlm_input_audio_float(handle_, 1, 1, in.data(), 480), VLM_ERROR_NONE);
        std::vector<int16_t> out(2 * 480);
        ASSERT_EQ(std::fesetround(mode), 0);
        const int result = vlm_output_audio_short(handle_, 1, 2, out.data());
        const int mode_after = std::fegetround();
        std::fesetround(FE_TONEAREST);
        ASSERT_EQ(result, VLM_ERROR_NONE) << mode;
        EXPECT_EQ(mode_after, mode) << "the host's mode comes back";
        EXPECT_EQ(out[limiter_delay], 2) << mode;
        EXPECT_EQ(out[480 + limiter_delay], 2) << mode;
    }
}

#if defined(__SSE__)
// Reads the floating-point mode from inside an audio call (the no-audio DEBUG line is logged
// there).
class mode_probe : public vlm_logger_handler {
public:
    void handle(vlm_log_level, const char*) override { inside = _mm_getcsr(); }
    unsigned inside = 0;
};

TEST_F(audio_road, audio_calls_flush_denormals_and_restore_the_callers_mode) {
    open_library({48000, 480, 2, false, 1});
    add(1, 48000, 1);
    mode_probe probe;
    vlm_logger::get_logger()->initialize(&probe);
    vlm_logger::get_logger()->set_log_level(DEBUG);
    const unsigned before = _mm_getcsr();
    std::vector<float> out(960);
    EXPECT_EQ(vlm_output_audio_float(handle_, 1, 1, out.data()), VLM_ERROR_NO_INPUT_AUDIO);
    const unsigned after = _mm_getcsr();
    vlm_logger::get_logger()->initialize(nullptr);
    vlm_logger::get_logger()->set_log_level(WARNING);
    EXPECT_EQ(probe.inside & 0x8040u, 0x8040u);
    EXPECT_EQ(after, before);
    EXPECT_EQ(before & 0x8040u, 0u);
}
#endif

#if defined(__GLIBC__)
// A host may run with floating-point traps on (a debugging build, say): a loud but finite block
// overflows inside the chains, which must not kill the host. The host's traps come back after.
TEST_F(audio_road, floating_point_traps_of_the_host_never_fire_inside_audio_calls) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            open_library({48000, 480, 2, false, 1});
            add(1, 48000, 1);
            add(2, 48000, 1);
            for (const vlm_audio_control control :
                 {VLM_CONTROL_ANC_ENABLE, VLM_CONTROL_AGC_ENABLE, VLM_CONTROL_AUTO_EQ_ENABLE,
                  VLM_CONTROL_MIXING_3D_ENABLE}) {
                vlm_set_participant_state(handle_, 1, 1, control, 1);
                vlm_set_participant_state(handle_, 1, 2, control, 1);
            }
            const int traps = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
            feenableexcept(traps);
            const std::vector<float> loud(480, 3e38f);
            std::vector<float> out(960);
            for (int block = 0; block < 3; ++block) {
                vlm_input_audio_float(handle_, 1, 1, loud.data(), 480);
                vlm_output_audio_float(handle_, 1, 2, out.data());
            }
            const bool kept = fegetexcept() == traps;
            fedisableexcept(traps);
            std::exit(kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace velmora::testing
