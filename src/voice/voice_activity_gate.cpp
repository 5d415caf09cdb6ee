/*
 * Turns a frame's speech probability into a gated probability and a speech flag. Modes 2 and 3
 * zero the probability of frames under -40 dB RMS, and mode 3 then averages it with the level
 * tracker's normalised level. Two counters kept across calls decide the flag: the run of frames
 * under the threshold, and the count of frames over 0.7, which must pass five before the hangover
 * bridges pauses.
 */
#include "voice/voice_activity_gate.h"

#include <cmath>
#include <stdexcept>

#include "dsp/vector_math.h"

namespace velmora {

namespace {

constexpr float level_floor_db = -40.0f;
constexpr float silence_db = -180.0f;
constexpr float confident_probability = 0.7f;

// Maps the percentage to [0, 1]: 35 gives 0.35, 150 gives 1 and -5 gives 0.
float limit_threshold(float percent) {
    const float t = percent / 100.0f;
    if (static_cast<double>(t) > 1.0) return 1.0f;
    if (static_cast<double>(t) < 0.0) return 0.0f;
    return t;
}

int32_t validated_frame_length(int32_t frame_length) {
    if (frame_length <= 0)
        throw std::invalid_argument("voice_activity_gate: frame length must be positive");
    return frame_length;
}

}  // namespace

// Hangover milliseconds become whole 10 ms frames: 255 ms gives 25.
voice_activity_gate::voice_activity_gate(int32_t frame_length, int32_t mode,
                                         float threshold_percent, int32_t hangover_ms)
    : mode_(mode),
      frame_length_(validated_frame_length(frame_length)),
      threshold_(limit_threshold(threshold_percent)),
      hangover_frames_(static_cast<int32_t>(static_cast<float>(hangover_ms) / 10.0f)),
      tracker_(tracker_frame_length),
      work_(make_aligned_f32(frame_length_)) {}

float voice_activity_gate::frame_rms(const float* frame) {
    vector_square_f32(frame, work_.get(), frame_length_);
    return std::sqrt(vector_mean_f32(work_.get(), frame_length_));
}

void voice_activity_gate::process(const float* frame, float p, float* gated_probability,
                                  bool* speech) {
    float q = p;
    bool flag = true;

    if (mode_ == mode_level_floor || mode_ == mode_level_floor_and_blend) {
        const float r = frame_rms(frame);
        // Zero RMS has no logarithm, so it takes -180 dB, under the floor; -40 dB is an RMS of
        // 0.01.
        const float level_db = r > 0.0f ? 20.0f * std::log10(r) : silence_db;
        if (level_db < level_floor_db) q = 0.0f;
    }
    if (mode_ == mode_level_floor_and_blend) {
        const float n = tracker_.normalised_level(frame, flag);
        last_normalised_level_ = n;
        // The floor acts before the blend, so a quiet frame keeps half its normalised level: n 0.8
        // and q 0 give 0.4.
        q = static_cast<float>(0.5 * n + 0.5 * q);
    }

    if (threshold_ > q) {
        ++quiet_count_;
    } else {
        quiet_count_ = 0;
    }
    if (q > confident_probability) ++confident_count_;

    // Past five confident frames, with 20 hangover frames the flag drops on the 21st quiet frame
    // in a row. The quiet count is then held at 20 and the confident count restarts.
    if (confident_count_ > min_confident_frames) {
        // The hangover holds the flag through short pauses once speech has been confirmed.
        if (quiet_count_ > hangover_frames_) {
            quiet_count_ = hangover_frames_;
            flag = false;
            confident_count_ = 0;
        }
    } else if (threshold_ > q) {
        // Before speech is confirmed, any frame under the threshold drops the flag and starts the
        // confident count over.
        flag = false;
        confident_count_ = 0;
    }

    *gated_probability = q;
    *speech = flag;
}

}  // namespace velmora
