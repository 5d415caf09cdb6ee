// Audio around a talker's gap, heard through the C interface: a talker that stops pushing is heard
// as one that pushes silence (its tail plays out on time, nothing of it plays later), and after a
// mute or a flush nothing from before reaches the listener, on every listener path and talker
// stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "support/counting_allocator.h"
#include "velmora.h"

namespace {

constexpr int room_id = 1;
constexpr int talker_id = 10;
constexpr int listener_id = 11;
constexpr int other_id = 12;
constexpr int frames = 480;  // 10 ms at 48 kHz

using control_list = std::vector<std::pair<vlm_audio_control, int>>;

struct scene_setup {
    int quality = 1;
    int talker_rate = 48000;
    control_list talker;
    control_list listener;
    bool other_talker = false;
};

// What the talker does in one period.
enum class push { tone, silence, nothing };

// A room of one talker (a 500 Hz tone), a listener at the origin and, when asked for, another
// talker (a 220 Hz tone) that pushes every period.
class scene {
public:
    explicit scene(const scene_setup& setup) : setup_(setup) {
        const library_configuration output{48000, frames, 2, false, setup.quality};
        int error = 0;
        vlm_enable_logging(false);  // no websocket configuration: an ERROR line says so
        library_ = vlm_initialize_library_from_memory(nullptr, nullptr, &output, &error);
        vlm_enable_logging(true);
        EXPECT_NE(library_, nullptr) << error;
        if (library_ == nullptr) return;
        EXPECT_EQ(vlm_create_room(library_, room_id), VLM_ERROR_NONE);
        add(talker_id, setup.talker_rate, VLM_PARTICIPANT_SOURCE_ONLY, position{50, 0, 87});
        add(listener_id, 48000, VLM_PARTICIPANT_LISTENER_ONLY, position{0, 0, 0});
        if (setup.other_talker) {
            add(other_id, 48000, VLM_PARTICIPANT_SOURCE_ONLY, position{-60, 0, 80});
        }
        for (const auto& [control, value] : setup.talker) set(talker_id, control, value);
        for (const auto& [control, value] : setup.listener) set(listener_id, control, value);
    }
    ~scene() {
        if (library_ != nullptr) {
            EXPECT_EQ(vlm_destroy_library(library_), VLM_ERROR_NONE);
        }
    }
    scene(const scene&) = delete;
    scene& operator=(const scene&) = delete;

    bool ready() const { return library_ != nullptr; }

    void set(int id, vlm_audio_control control, int value) {
        EXPECT_EQ(vlm_set_participant_state(library_, room_id, id, control, value), VLM_ERROR_NONE);
    }
    void talk(push what) {
        if (what == push::nothing) return;
        talker_heap_calls += velmora_test::heap_calls_during([&] {
                                 input(talker_id, setup_.talker_rate, what == push::tone, 500.0);
                             }).total();
    }
    void flush_listener() {
        EXPECT_EQ(vlm_flush_data(library_, room_id, listener_id), VLM_ERROR_NONE);
    }

    // One period: the talker does `what`, the other talker talks, and the listener's block comes
    // out (2 x frames, planar).
    std::vector<float> period(push what) {
        talk(what);
        if (setup_.other_talker) input(other_id, 48000, true, 220.0);
        std::vector<float> out(2 * frames);
        int result = 0;
        listener_heap_calls +=
            velmora_test::heap_calls_during([&] {
                result = vlm_output_audio_float(library_, room_id, listener_id, out.data());
            }).total();
        EXPECT_TRUE(result == VLM_ERROR_NONE || result == VLM_ERROR_NO_INPUT_AUDIO) << result;
        return out;
    }

    // Heap calls of the talker's input calls and of the listener's output calls.
    std::size_t talker_heap_calls = 0;
    std::size_t listener_heap_calls = 0;

private:
    void add(int id, int rate, participant_type type, position place) {
        EXPECT_EQ(vlm_add_participant(library_, room_id, id, "p", {rate, 1, type}), VLM_ERROR_NONE);
        EXPECT_EQ(vlm_set_participant_position(library_, room_id, id, place, heading{0, 0}),
                  VLM_ERROR_NONE);
    }
    void input(int id, int rate, bool tone, double hz) {
        const int n = rate / 100;
        block_.assign(n, 0.0f);
        std::vector<float>& block = block_;
        long& sample = id == talker_id ? talker_samples_ : other_samples_;
        for (int i = 0; i < n; ++i, ++sample) {
            if (tone)
                block[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * sample / rate));
        }
        EXPECT_EQ(vlm_input_audio_float(library_, room_id, id, block.data(), n), VLM_ERROR_NONE);
    }

    scene_setup setup_;
    std::vector<float> block_;
    vlm_handle library_ = nullptr;
    long talker_samples_ = 0;
    long other_samples_ = 0;
};

float peak(const std::vector<float>& block) {
    float p = 0.0f;
    for (float v : block) p = std::max(p, std::fabs(v));
    return p;
}

// The listener's blocks of a 3D scene: the talker's tone for `tone` periods, then `gap` periods of
// `during_gap`, then `after` periods of silence.
std::vector<std::vector<float>> run_3d_scene(const scene_setup& setup, int tone, int gap, int after,
                                             push during_gap) {
    scene room(setup);
    std::vector<std::vector<float>> heard;
    if (!room.ready()) return heard;
    for (int p = 0; p < tone + gap + after; ++p) {
        heard.push_back(room.period(p < tone         ? push::tone
                                    : p < tone + gap ? during_gap
                                                     : push::silence));
    }
    return heard;
}

TEST(audio_after_gap, a_3d_talker_that_stops_pushing_is_heard_as_one_that_pushes_silence) {
    constexpr int tone = 30, gap = 60, after = 30;
    for (const int quality : {1, 3}) {
        for (const bool other : {false, true}) {
            SCOPED_TRACE("quality " + std::to_string(quality) +
                         (other ? ", beside another talker" : ", alone"));
            scene_setup setup;
            setup.quality = quality;
            setup.listener = {{VLM_CONTROL_MIXING_3D_ENABLE, 1}};
            setup.other_talker = other;
            const auto paused = run_3d_scene(setup, tone, gap, after, push::nothing);
            const auto silent = run_3d_scene(setup, tone, gap, after, push::silence);
            ASSERT_EQ(paused.size(), silent.size());
            ASSERT_FALSE(paused.empty());
            float talking = 0.0f;
            for (int p = 0; p < tone; ++p) talking = std::max(talking, peak(silent[p]));
            ASSERT_GT(talking, 0.05f);
            // -50 dB of the talking level.
            const float bar = talking * std::pow(10.0f, -50.0f / 20.0f);
            for (std::size_t p = 0; p < paused.size(); ++p) {
                float difference = 0.0f;
                for (std::size_t i = 0; i < paused[p].size(); ++i) {
                    difference = std::max(difference, std::fabs(paused[p][i] - silent[p][i]));
                }
                EXPECT_LE(difference, bar) << "period " << p;
            }
        }
    }
}

struct listener_path {
    const char* name;
    int talker_rate;
    control_list talker;
    control_list listener;
};

enum class gap_kind { pause, mute, flush };

TEST(audio_after_gap, nothing_from_before_a_gap_mute_or_flush_is_heard_after_it) {
    // Pushing silence through the gap gives exact zeros after it, but for the high-quality front
    // end's dither of its model's input, far below this.
    constexpr float bar = 1e-5f;
    constexpr int tone = 8, gap = 25, after = 8;
    // Blocks the listener has not taken yet when its flush comes.
    constexpr int backlog = 3;
    const std::vector<listener_path> paths = {
        {"plain mix", 48000, {}, {}},
        {"3D headphones", 48000, {}, {{VLM_CONTROL_MIXING_3D_ENABLE, 1}}},
        {"loudspeakers", 48000, {}, {{VLM_CONTROL_DEVICE, VLM_DEVICE_SPEAKER}}},
        {"16 kHz talker", 16000, {}, {}},
        {"standard suppressor",
         48000,
         {{VLM_CONTROL_ANC_ENABLE, 1}, {VLM_CONTROL_ANC_HIGH, 0}},
         {}},
        {"high-quality suppressor",
         48000,
         {{VLM_CONTROL_ANC_ENABLE, 1}, {VLM_CONTROL_ANC_HIGH, 1}},
         {}},
    };
    const std::vector<std::pair<gap_kind, const char*>> kinds = {
        {gap_kind::pause, "pause"}, {gap_kind::mute, "mute"}, {gap_kind::flush, "flush"}};
    for (const listener_path& path : paths) {
        for (const auto& [kind, kind_name] : kinds) {
            SCOPED_TRACE(std::string(path.name) + ", " + kind_name);
            scene room({1, path.talker_rate, path.talker, path.listener, false});
            ASSERT_TRUE(room.ready());
            float talking = 0.0f;
            for (int p = 0; p < tone; ++p)
                talking = std::max(talking, peak(room.period(push::tone)));
            ASSERT_GT(talking, 0.05f);
            room.talker_heap_calls = room.listener_heap_calls = 0;

            if (kind == gap_kind::flush) {
                for (int b = 0; b < backlog; ++b) room.talk(push::tone);
                room.flush_listener();
            }
            if (kind == gap_kind::mute) room.set(talker_id, VLM_CONTROL_MUTE_ENABLE, 1);
            for (int p = 0; p < gap; ++p) {
                // A muted talker's blocks are dropped whatever they hold.
                const auto block = room.period(kind == gap_kind::mute ? push::tone : push::nothing);
                // Nothing queued or held before a flush plays after it, not even on time.
                if (kind == gap_kind::flush) {
                    EXPECT_LE(peak(block), bar) << "gap period " << p;
                }
            }
            if (kind == gap_kind::mute) room.set(talker_id, VLM_CONTROL_MUTE_ENABLE, 0);
            for (int p = 0; p < after; ++p) {
                EXPECT_LE(peak(room.period(push::silence)), bar) << "block " << p + 1 << " after";
            }
            // Tails, restarts and resets take no heap call; a flush frees the queue's blocks, so
            // the talker's pushes after it take new ones.
            EXPECT_EQ(room.listener_heap_calls, 0u);
            if (kind != gap_kind::flush) {
                EXPECT_EQ(room.talker_heap_calls, 0u);
            }
        }
    }
}

}  // namespace
