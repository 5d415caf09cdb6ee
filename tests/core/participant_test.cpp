/*
 * Exercises participant, built from a processing_setup, an id, a name and a configuration of input
 * rate, channel count and type. The tests check how construction derives block sizes and
 * resamplers or refuses a configuration in a fixed order. They check how the type decides which
 * sides exist and how whisper and sidebar rooms set the gain between participants. The rest feed
 * host blocks through process_input to check sample cleaning, stereo folding and a voice chain
 * compared against the same voice objects driven by hand.
 */
#include "core/participant.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/velmora_exception.h"
#include "core/processing_setup.h"
#include "spatial/listener_engine.h"
#include "voice/agc.h"
#include "voice/auto_eq.h"
#include "voice/de_esser.h"
#include "voice/rnnoise_denoiser.h"

namespace velmora {
namespace {

// Builds a configuration of input rate, channel count and type, defaulting to mono and type 1.
participant_configuration talker(int32_t rate, int32_t channels = 1, int32_t type = 1) {
    return participant_configuration{rate, channels, type};
}

// Constructs a throwaway participant and returns the code of any velmora_exception, copying its
// message out when asked. It returns VLM_ERROR_NONE when construction succeeds.
int32_t refusal_code(const processing_setup& setup, participant_configuration configuration,
                     std::string* message = nullptr) {
    try {
        participant p(&setup, 1, "p", configuration);
    } catch (const velmora_exception& e) {
        if (message != nullptr) *message = e.what();
        return e.error_code();
    }
    return VLM_ERROR_NONE;
}

TEST(participant, derives_block_sizes_and_builds_resamplers_as_needed) {
    // input_frames scales the output block by input rate over output rate, and frames48 scales it
    // to 48 kHz, both cut to whole frames. 160 frames at 16000 Hz give 441 frames at 44100 Hz and
    // 480 at 48 kHz, while 683 · 48000 / 32000 = 1024.5 is expected as 1024. A resampler is
    // expected on each side whose rate is not 48000.
    const struct {
        library_configuration output;
        participant_configuration input;
        int32_t input_frames;
        int32_t frames48;
        bool input_resampler;
        bool output_resampler;
    } cases[] = {
        {{48000, 480, 2, false, 1}, talker(16000), 160, 480, true, false},
        {{16000, 320, 2, false, 1}, talker(48000, 2), 960, 960, false, true},
        {{16000, 160, 1, false, 1}, talker(44100), 441, 480, true, true},
        {{48000, 480, 2, false, 1}, talker(44100), 441, 480, true, false},
        {{32000, 683, 2, false, 1}, talker(32000, 2), 683, 1024, true, true},
        {{48000, 1024, 1, true, 1}, talker(48000, 2, 3), 1024, 1024, false, false},
    };
    for (const auto& c : cases) {
        processing_setup setup(c.output);
        setup.spatial.prepare_speaker_filters();  // hearing participants filter with them
        participant p(&setup, 4, "name", c.input);
        SCOPED_TRACE(testing::Message() << c.input.input_sampling_rate << " Hz into "
                                        << c.output.output_sampling_rate << " Hz");
        EXPECT_EQ(p.input_frames(), c.input_frames);
        EXPECT_EQ(p.frames_48k(), c.frames48);
        // A participant that does not talk is expected to have no input resampler, whatever its
        // rate.
        EXPECT_EQ(p.has_input_resampler(), c.input_resampler && p.talks());
        EXPECT_EQ(p.has_output_resampler(), c.output_resampler);
    }
}

TEST(participant, refuses_configurations_in_check_order) {
    processing_setup setup48(library_configuration{48000, 480, 2, false, 1});
    setup48.spatial.prepare_speaker_filters();  // hearing participants filter with them
    processing_setup setup16(library_configuration{16000, 160, 2, false, 1});
    setup16.spatial.prepare_speaker_filters();  // hearing participants filter with them
    // The rows follow the check order. A channel count of 3 is reported ahead of the equally
    // invalid type 9, and types 0 and 4 are refused before any rate check. A null message checks
    // only the code.
    const struct {
        const processing_setup* setup;
        participant_configuration input;
        int32_t code;
        const char* message;
    } cases[] = {
        {&setup48, talker(48000, 3, 9), VLM_ERROR_NUM_CHANNELS,
         "You provided 3 but Velmora currently only supports 1 or 2 channel input for new "
         "participants"},
        {&setup48, talker(48000, 1, 0), VLM_ERROR_PARTICIPANT_TYPE,
         "Must pick Regular, source only, or listener only for a new participant"},
        {&setup48, talker(48000, 1, 4), VLM_ERROR_PARTICIPANT_TYPE, nullptr},
        {&setup16, talker(22050), VLM_ERROR_SAMPLE_RATE,
         "You provided 22050 but you must make input sampling rate an integer ratio of the output "
         "sampling rate 16000"},
        {&setup48, talker(96000), VLM_ERROR_SAMPLE_RATE,
         "You provided 96000 but the Velmora library does not support sampling rates above 48000"},
        {&setup48, talker(0), VLM_ERROR_SAMPLE_RATE,
         "You provided 0 but you must make input sampling rate an integer ratio of the output "
         "sampling rate 48000"},
        {&setup48, talker(-48000), VLM_ERROR_SAMPLE_RATE, nullptr},
        // The product no longer fits 32 bits; in 64 bits it is divisible, then above 48000.
        {&setup48, talker(2000000000), VLM_ERROR_SAMPLE_RATE,
         "You provided 2000000000 but the Velmora library does not support sampling rates above "
         "48000"},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_EQ(refusal_code(*c.setup, c.input, &message), c.code) << c.input.input_sampling_rate;
        if (c.message != nullptr) {
            EXPECT_EQ(message, c.message);
        }
    }
}

TEST(participant, sides_follow_the_type) {
    processing_setup setup(library_configuration{48000, 480, 2, false, 1});
    setup.spatial.prepare_speaker_filters();  // hearing participants filter with them
    participant source_only(&setup, 1, "s", talker(48000, 1, VLM_PARTICIPANT_SOURCE_ONLY));
    // Without a listener engine, add_source and remove_source return VLM_ERROR_HANDLE_NULL rather
    // than throwing.
    EXPECT_EQ(source_only.engine(), nullptr);
    EXPECT_EQ(source_only.add_source(2, 1), VLM_ERROR_HANDLE_NULL);
    EXPECT_EQ(source_only.remove_source(2), VLM_ERROR_HANDLE_NULL);
    EXPECT_NE(source_only.input_block(), nullptr);

    participant listener_only(&setup, 2, "l", talker(16000, 1, VLM_PARTICIPANT_LISTENER_ONLY));
    // A listener-only participant keeps no input block and, even at 16000 Hz, no input resampler.
    EXPECT_EQ(listener_only.input_block(), nullptr);
    EXPECT_FALSE(listener_only.has_input_resampler());
    EXPECT_EQ(listener_only.add_source(1, 2), 1);
    EXPECT_EQ(listener_only.remove_source(1), VLM_ERROR_NONE);
    // The source is already gone, so the second removal reports VLM_ERROR_INVALID_PARTICIPANT_ID.
    EXPECT_EQ(listener_only.remove_source(1), VLM_ERROR_INVALID_PARTICIPANT_ID);
}

TEST(participant, auto_eq_is_refused_for_resampled_input_only) {
    processing_setup setup(library_configuration{48000, 480, 2, false, 1});
    setup.spatial.prepare_speaker_filters();  // hearing participants filter with them
    participant resampled(&setup, 8, "r", talker(44100));
    // With 44100 Hz input, both enabling and disabling auto EQ throw, while other controls such as
    // AGC are still accepted.
    for (int32_t value : {0, 1}) {
        try {
            resampled.set_control(VLM_CONTROL_AUTO_EQ_ENABLE, value);
            ADD_FAILURE() << "accepted " << value;
        } catch (const velmora_exception& e) {
            EXPECT_EQ(e.error_code(), VLM_ERROR_INVALID_CONTROL);
            EXPECT_STREQ(e.what(),
                         "The Auto EQ effect is only available for 48 kHz inputs currently. It "
                         "will not be enabled for participant 8");
        }
    }
    EXPECT_EQ(resampled.set_control(VLM_CONTROL_AGC_ENABLE, 1), VLM_ERROR_NONE);
    participant native(&setup, 9, "n", talker(48000));
    EXPECT_EQ(native.set_control(VLM_CONTROL_AUTO_EQ_ENABLE, 1), VLM_ERROR_NONE);
    EXPECT_EQ(native.get_control(VLM_CONTROL_AUTO_EQ_ENABLE), 1);
}

TEST(participant, hearing_gain_follows_whisper_and_sidebar_rooms) {
    processing_setup setup(library_configuration{48000, 480, 2, false, 1});
    setup.spatial.prepare_speaker_filters();  // hearing participants filter with them
    participant source(&setup, 1, "s", talker(48000));
    participant listener(&setup, 2, "l", talker(48000));
    participant source_only(&setup, 3, "o", talker(48000, 1, VLM_PARTICIPANT_SOURCE_ONLY));
    // Gain from the source into the listener is 1 when rooms match. A listener in whisper room 2
    // hears an unroomed source at 0.25, a source in a room reaches no listener outside it, and a
    // listener in a sidebar hears no outside source. A shared whisper room gives 1 even across
    // sidebars 4 and 9.
    const struct {
        int32_t source_whisper, source_sidebar, listener_whisper, listener_sidebar;
        float gain;
    } cases[] = {
        {0, 0, 0, 0, 1.0f}, {0, 0, 2, 0, 0.25f}, {2, 0, 2, 0, 1.0f}, {2, 0, 3, 0, 0.0f},
        {2, 0, 0, 0, 0.0f}, {0, 4, 0, 4, 1.0f},  {0, 4, 0, 5, 0.0f}, {0, 4, 0, 0, 0.0f},
        {0, 0, 0, 4, 0.0f}, {2, 4, 2, 9, 1.0f},  {0, 0, 2, 4, 0.0f},
    };
    for (const auto& c : cases) {
        source.set_control(VLM_CONTROL_WHISPER_ROOM, c.source_whisper);
        source.set_control(VLM_CONTROL_SIDEBAR_ROOM, c.source_sidebar);
        listener.set_control(VLM_CONTROL_WHISPER_ROOM, c.listener_whisper);
        listener.set_control(VLM_CONTROL_SIDEBAR_ROOM, c.listener_sidebar);
        // Each row writes all four room controls, so no row depends on the one before it, and the
        // gains are compared exactly.
        EXPECT_EQ(source.room_gain(source.control_snapshot(), listener), c.gain)
            << c.source_whisper << "/" << c.source_sidebar << " -> " << c.listener_whisper << "/"
            << c.listener_sidebar;
    }
    // Here listener still holds whisper 2 and sidebar 4 from the last row, and the source-only
    // participant is the one hearing.
    EXPECT_EQ(listener.room_gain(listener.control_snapshot(), source_only), 0.0f);
}

TEST(participant, host_samples_are_cleaned_right_after_conversion) {
    processing_setup setup(library_configuration{48000, 480, 2, false, 1});
    setup.spatial.prepare_speaker_filters();  // hearing participants filter with them
    participant talker_48k(&setup, 1, "t", talker(48000));
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, float>> cases = {
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {inf, 1e4f},
        {-inf, -1e4f},
        {2e4f, 1e4f},
        {-1e30f, -1e4f},
        {1e4f, 1e4f},
        {-9999.5f, -9999.5f},
        {0.25f, 0.25f},
        {-0.0f, -0.0f}};
    std::vector<float> block(480, 0.0f);
    // Only the first nine samples carry test values; the rest stay 0. No stage is enabled, so
    // input_block shows the converted samples: NaN becomes 0, and anything beyond ±1e4, including
    // the infinities, is clamped to ±1e4.
    for (size_t k = 0; k < cases.size(); ++k) block[k] = cases[k].first;
    talker_48k.process_input(block.data(), sample_format::f32, talker_48k.control_snapshot());
    for (size_t k = 0; k < cases.size(); ++k) {
        EXPECT_EQ(talker_48k.input_block()[k], cases[k].second) << cases[k].first;
    }
    std::vector<double> wide(480, 1e300);
    // Rounds to infinity on conversion, then clamped.
    talker_48k.process_input(wide.data(), sample_format::f64, talker_48k.control_snapshot());
    EXPECT_EQ(talker_48k.input_block()[0], 1e4f);
}

TEST(participant, stereo_input_folds_only_when_a_stage_needs_it) {
    processing_setup setup(library_configuration{48000, 480, 2, false, 1});
    setup.spatial.prepare_speaker_filters();  // hearing participants filter with them
    participant stereo(&setup, 1, "s", talker(48000, 2));
    // Planar layout: samples 0 to 479 are the left channel and 480 to 959 the right.
    std::vector<float> block(960);
    for (int i = 0; i < 480; ++i) {
        block[i] = 0.5f;
        block[480 + i] = 0.25f;
    }
    stereo.process_input(block.data(), sample_format::f32, stereo.control_snapshot());
    EXPECT_EQ(stereo.input_block()[0], 0.5f);
    EXPECT_EQ(stereo.input_block()[480], 0.25f);
    stereo.set_control(VLM_CONTROL_MIXING_3D_ENABLE, 1);
    stereo.process_input(block.data(), sample_format::f32, stereo.control_snapshot());
    // With 3D mixing on, both channels hold their mean, (0.5 + 0.25) / 2 = 0.375.
    EXPECT_EQ(stereo.input_block()[0], 0.375f);
    EXPECT_EQ(stereo.input_block()[480], 0.375f);
    // Bypass wins over every stage: no fold.
    stereo.set_control(VLM_CONTROL_STEREO_BYPASS_ENABLE, 1);
    stereo.process_input(block.data(), sample_format::f32, stereo.control_snapshot());
    EXPECT_EQ(stereo.input_block()[480], 0.25f);
    try {
        stereo.process_input(nullptr, sample_format::f32, stereo.control_snapshot());
        ADD_FAILURE();
    } catch (const velmora_exception& e) {
        EXPECT_EQ(e.error_code(), VLM_ERROR_DATA_NULL);
        EXPECT_STREQ(e.what(), "input buffer not initialized");
    }
}

// The input chain against the same voice objects driven by hand in the documented order: noise
// suppression with its dry/wet mix g = mix^0.602, then the equaliser, the gain control and the
// de-esser, on a loud voiced buzz in noise.
TEST(participant, voice_stages_run_in_order_with_the_mix_curve) {
    struct chain_case {
        bool noise;
        int32_t mix;
        // The mix is read as a fraction of 100, so 50 gives 0.5^0.602 ≈ 0.65884 and 30 gives
        // 0.3^0.602 ≈ 0.48443.
        double wet;  // mix^0.602
        bool eq, gain;
    };
    const chain_case cases[] = {
        {true, 50, 0.65884, false, false},
        {false, 100, 1.0, true, true},
        {true, 30, 0.48443, true, true},
    };
    processing_setup setup(library_configuration{48000, 480, 2, false, 1});
    setup.spatial.prepare_speaker_filters();  // hearing participants filter with them
    for (const chain_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "noise " << c.noise << " mix " << c.mix << " eq " << c.eq
                                        << " gain " << c.gain);
        // A fresh participant and fresh reference objects for each case start both chains from the
        // same filter state.
        participant p(&setup, 1, "t", talker(48000));
        p.set_control(VLM_CONTROL_ANC_ENABLE, c.noise ? 1 : 0);
        p.set_control(VLM_CONTROL_ANC_HIGH, 0);
        p.set_control(VLM_CONTROL_ANC_MIX, c.mix);
        p.set_control(VLM_CONTROL_AUTO_EQ_ENABLE, c.eq ? 1 : 0);
        p.set_control(VLM_CONTROL_AGC_ENABLE, c.gain ? 1 : 0);
        rnnoise_denoiser denoiser;  // 480 samples late, as its dry copy: one block here
        auto_eq equaliser(48000, 1, 480);
        agc gain_control(1, 480);
        de_esser sibilance(48000, 1, 480);
        std::vector<float> host(480), block(480), dry(480, 0.0f), scratch(480);
        uint32_t seed = 1;
        for (int b = 0; b < 60; ++b) {
            for (int i = 0; i < 480; ++i) {
                // seed / 2^32 lies in [0, 1), so the noise spans ±0.025 around a 150 Hz sawtooth
                // of ±0.4.
                seed = seed * 1664525u + 1013904223u;
                const double t = (b * 480 + i) / 48000.0;
                const double buzz = std::fmod(t * 150.0, 1.0) - 0.5;
                host[i] = static_cast<float>(0.8 * buzz + 0.05 * (seed / 4294967296.0 - 0.5));
            }
            p.process_input(host.data(), sample_format::f32, p.control_snapshot());
            block = host;
            float v = 1.0f;
            const std::vector<float> input = block;
            if (c.noise) {
                // The denoiser's output is blended with dry, the previous block's input, because
                // its output comes one block late. The v it returns feeds the equaliser and the
                // gain control.
                v = denoiser.process_frame(block.data(), block.data());
                for (int i = 0; i < 480; ++i) {
                    block[i] = static_cast<float>(c.wet) * block[i] +
                               static_cast<float>(1.0 - c.wet) * dry[i];
                }
            } else if (c.eq || c.gain) {
                // Without noise suppression, the denoiser still runs into scratch, only to supply
                // v and the pitch; block itself is left alone.
                v = denoiser.process_frame(block.data(), scratch.data());
            }
            // dry takes this block's input so that the next block's blend lines it up with the
            // delayed denoiser output.
            if (c.noise || c.eq || c.gain) dry = input;
            if (c.eq)
                equaliser.process(block.data(), block.data(), v,
                                  static_cast<float>(denoiser.pitch_hz()));
            if (c.gain) gain_control.process(block.data(), v);
            if (c.eq || c.gain) sibilance.process(block.data(), block.data());
            float peak = 0.0f;
            for (float x : block) peak = std::max(peak, std::fabs(x));
            for (int i = 0; i < 480; ++i) {
                // The tolerance is 1e-4 of the block's peak, plus 1e-7 so that near-silent blocks
                // still allow for rounding.
                ASSERT_NEAR(p.input_block()[i], block[i], 1e-4f * peak + 1e-7f)
                    << "block " << b << " sample " << i;
            }
        }
    }
}

}  // namespace
}  // namespace velmora
