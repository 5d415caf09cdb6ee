// A room of regular participants driven through the C interface, one buffer period at a time:
// every talker's input call, then every listener's output call, at 48 kHz with 480 frames.
#pragma once

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "speech_like_signal.h"
#include "velmora.h"

namespace velmora::bench {

constexpr int room_frames = 480;
constexpr int room_id = 1;

struct conference_options {
    int spatial_quality = 1;
    // Talkers speak a looped speech-like signal; otherwise each repeats one block of faint noise.
    bool speech = false;
    // Headphone listeners with 3D mixing on, seated on a circle facing its centre.
    bool spatial = false;
    // Standard noise suppression, gain control and equaliser on every talker.
    bool talker_processing = false;
};

// A library of its own; the destructor destroys it.
inline vlm_handle create_library(int spatial_quality) {
    const library_configuration output{48000, room_frames, 2, false, spatial_quality};
    int error = 0;
    return vlm_initialize_library(nullptr, nullptr, &output, &error);
}

class conference {
public:
    // A room in a library of its own.
    explicit conference(int participants, const conference_options& options = {})
        : conference(create_library(options.spatial_quality), participants, options) {
        owns_library_ = true;
    }
    // A room in a library that outlives the conference; the room is destroyed with it.
    conference(vlm_handle shared_library, int participants, const conference_options& options)
        : handle(shared_library), out(2 * room_frames) {
        vlm_create_room(handle, room_id);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> level(-0.05f, 0.05f);
        for (int id = 0; id < participants; ++id) {
            vlm_add_participant(handle, room_id, id, "p",
                                participant_configuration{48000, 1, VLM_PARTICIPANT_REGULAR});
            if (options.speech) {
                blocks.push_back(voice(id));
            } else {
                std::vector<float> block(room_frames);
                for (float& v : block) v = level(random);
                blocks.push_back(block);
            }
            if (options.spatial) {
                seat_on_circle(id, participants);
                vlm_set_participant_state(handle, room_id, id, VLM_CONTROL_DEVICE,
                                          VLM_DEVICE_HEADPHONE);
                vlm_set_participant_state(handle, room_id, id, VLM_CONTROL_MIXING_3D_ENABLE, 1);
            }
            if (options.talker_processing) {
                vlm_set_participant_state(handle, room_id, id, VLM_CONTROL_ANC_ENABLE, 1);
                vlm_set_participant_state(handle, room_id, id, VLM_CONTROL_ANC_HIGH, 0);
                vlm_set_participant_state(handle, room_id, id, VLM_CONTROL_ANC_MIX, 100);
                vlm_set_participant_state(handle, room_id, id, VLM_CONTROL_AGC_ENABLE, 1);
                vlm_set_participant_state(handle, room_id, id, VLM_CONTROL_AUTO_EQ_ENABLE, 1);
            }
        }
    }
    ~conference() {
        if (owns_library_) {
            vlm_destroy_library(handle);
        } else {
            vlm_destroy_room(handle, room_id);
        }
    }
    conference(const conference&) = delete;
    conference& operator=(const conference&) = delete;

    // This period's block of a talker.
    const float* block(int id) const {
        const auto& signal = blocks[id];
        const size_t loop = signal.size() / room_frames;
        return signal.data() + (static_cast<size_t>(period_) % loop) * room_frames;
    }
    void talk() {
        const int n = static_cast<int>(blocks.size());
        for (int id = 0; id < n; ++id)
            vlm_input_audio_float(handle, room_id, id, block(id), room_frames);
        ++period_;
    }
    // Only `speaker` talks this period; the others push silence or, when they pause, nothing.
    void talk_alone(int speaker, bool others_pause) {
        const int n = static_cast<int>(blocks.size());
        silence_.resize(room_frames, 0.0f);
        for (int id = 0; id < n; ++id) {
            if (id == speaker) {
                vlm_input_audio_float(handle, room_id, id, block(id), room_frames);
            } else if (!others_pause) {
                vlm_input_audio_float(handle, room_id, id, silence_.data(), room_frames);
            }
        }
        ++period_;
    }
    void listen() {
        const int n = static_cast<int>(blocks.size());
        for (int id = 0; id < n; ++id) vlm_output_audio_float(handle, room_id, id, out.data());
    }
    void period() {
        talk();
        listen();
    }

    vlm_handle handle = nullptr;
    std::vector<std::vector<float>> blocks;  // each talker's looped signal, whole blocks
    std::vector<float> out;

private:
    // Talker id's looped speech, made once per run: rooms are seated many times.
    static const std::vector<float>& voice(int id) {
        constexpr int loop_blocks = 200;  // two seconds, several syllables of every voice
        static std::map<int, std::vector<float>> made;
        auto found = made.find(id);
        if (found == made.end()) {
            const auto seed = static_cast<unsigned>(100 + id);
            found = made.emplace(id, speech_like_signal(
                                         static_cast<size_t>(loop_blocks) * room_frames, seed))
                        .first;
        }
        return found->second;
    }

    // Places participant id of n on a circle of 120 units around the origin, facing inward, so
    // the pairs spread over every direction and over the near distance layers.
    void seat_on_circle(int id, int n) {
        constexpr double radius = 120.0;
        const double angle = 2.0 * 3.14159265358979323846 * id / n;
        const position place{static_cast<int32_t>(std::lround(radius * std::sin(angle))), 0,
                             static_cast<int32_t>(std::lround(radius * std::cos(angle)))};
        int facing = static_cast<int>(std::lround(angle * 180.0 / 3.14159265358979323846)) + 180;
        if (facing > 180) facing -= 360;
        vlm_set_participant_position(handle, room_id, id, place, heading{facing, 0});
    }

    std::vector<float> silence_;
    bool owns_library_ = false;
    long period_ = 0;
};

}  // namespace velmora::bench
