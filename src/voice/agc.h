#pragma once

#include <cstdint>
#include <memory>

#include "dsp/aligned_buffer.h"
#include "dsp/compressor.h"
#include "dsp/fft_filter_cascade.h"
#include "dsp/ring_buffer.h"

namespace velmora {

// Automatic gain control: brings a talker's voice to a steady loudness.
//
// Each chunk (two windows, 480 or 512 samples) is measured in four half-overlapping windows
// through the ReplayGain equal-loudness weighting. The level is smoothed while the voice-activity
// probability exceeds 0.85 (compared in double precision), a gain pulls the smoothed level into
// -25.2 .. -23.2 dB, the gain fades out during silence, and each window's gain is applied to the
// same window of the previous chunk (one chunk of look-ahead) with symmetric-Hann overlap-add.
// The block then runs through a 10:1 compressor. The output lags the input by 2B + B/2 samples:
// 600 for 240-sample windows (480 and 960 frames), 640 for 256-sample windows (512 and 1024).
//
// One thread at a time (the owner's input chain); allocates only in the constructor. A gain
// control switched off and on again keeps what it measured of the talker's loudness but forgets
// the audio it held (forget_held_audio).
class agc {
public:
    // Compared with the probability in double precision.
    static constexpr double voiced_threshold = 0.85;
    static constexpr double silence_threshold = 0.025;
    static constexpr float initial_smoothed_level_db = -24.2f;
    static constexpr float max_gain_db = 35.0f;
    static constexpr int32_t fifo_capacity = 1024;
    static constexpr int32_t level_fifo_capacity = 8;
    static constexpr int32_t level_fifo_depth = 4;

    // channels 1 or 2; frames 480, 512, 960 or 1024. Throws std::invalid_argument otherwise.
    agc(int32_t channels, int32_t frames);

    // Processes channel 0 of a planar block in place; with two channels, channel 1 is overwritten
    // with the result of channel 0.
    void process(float* block, float voice_probability);

    // Drops the audio it holds (the chunk of look-ahead, the tail and the overlap carry) and the
    // compressor's tracked reduction, as after construction: the next chunk comes out silent and
    // the output keeps its lag. The smoothed level, the window levels and the silence count stay,
    // so the gain still suits the talker. For blocks that went past the gain control; allocates
    // nothing.
    void forget_held_audio();

    int32_t window_frames() const { return window_; }
    int32_t latency_frames() const { return 2 * window_ + window_ / 2; }

    // Inspection (tests and diagnostics).
    float smoothed_level_db() const { return smoothed_level_db_; }
    float last_level_db() const { return last_level_db_; }
    float last_gain_db() const { return last_gain_db_; }  // of the last measured window
    float silence_count() const { return silence_count_; }
    // Weighted level of a window of `window_frames()` samples, in dB (-180 for silence).
    float measure_level(const float* window);

private:
    void process_chunk(float* chunk);
    void apply_window_gain(float* window, int32_t position);
    float compute_gain(const float* window);

    // Configuration.
    int32_t frames_;
    int32_t channels_;
    int32_t window_;  // B: 256 for power-of-two blocks, else 240
    int32_t half_;    // B/2
    aligned_f32 hann_;

    // State.
    aligned_f32 tail_;   // last B/2 raw samples of the previous chunk
    aligned_f32 carry_;  // second half of the previous chunk's last window, gained and windowed
    aligned_f32 straddling_;  // the window starting B/2 before the chunk
    aligned_f32 middle_;      // the window starting B/2 into the chunk
    aligned_f32 chunk_out_;
    aligned_f32 level_work_;
    float last_level_db_ = -160.0f;
    float smoothed_level_db_ = initial_smoothed_level_db;
    float voice_probability_ = 0.0f;
    float silence_count_ = 0.0f;
    float last_gain_db_ = 0.0f;
    std::unique_ptr<ring_buffer> window_fifos_[4];  // one window of look-ahead per position
    std::unique_ptr<ring_buffer> level_fifo_;       // the levels of the last four windows
    compressor compressor_;
    fft_filter_cascade weighting_;
};

}  // namespace velmora
