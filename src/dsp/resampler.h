#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/aligned_buffer.h"

namespace velmora {

// The polyphase windowed-sinc filter bank shared by every channel of one resampler.
//
// For a conversion from in_rate to out_rate reduced by their greatest common divisor to
// in_step : phases, output sample k sits at input position k * in_step / phases, i.e. at an
// integer input sample plus a fraction phase / phases with an integer phase in [0, phases).
// Row `phase` holds the 254 taps of the filter centred on that fraction:
//   h(t) = fc * sinc(fc * t) * I0(9 * sqrt(1 - (t / 127)^2)) / I0(9),  sinc(x) = sin(pi x)/(pi x)
// with t in input samples and fc = 0.95 * min(in_rate, out_rate) / in_rate (the -6 dB point at
// 0.95 of the lower rate's Nyquist frequency; Kaiser beta 9). Tap i of the row weighs input sample
// (integer position - 126 + i), i.e. t = fraction + 126 - i. Each row is scaled to a DC gain of
// exactly 1. Built in double, stored as float.
class polyphase_filter_bank {
public:
    static constexpr int32_t taps = 254;
    static constexpr int32_t half_width = 127;   // the window reaches t = +-127
    static constexpr int32_t taps_before = 126;  // taps left of the integer position
    static constexpr double kaiser_beta = 9.0;
    static constexpr double rolloff = 0.95;

    polyphase_filter_bank(int32_t in_rate, int32_t out_rate);
    polyphase_filter_bank(const polyphase_filter_bank&) = delete;
    polyphase_filter_bank& operator=(const polyphase_filter_bank&) = delete;

    int32_t phases() const { return phases_; }    // out_rate / gcd
    int32_t in_step() const { return in_step_; }  // in_rate / gcd
    const float* row(int32_t phase) const {
        return table_.get() + static_cast<int64_t>(phase) * stride;
    }

    // The continuous filter before DC normalisation, for tests and references.
    static double impulse_response(double t, double fc);

private:
    static constexpr int32_t stride = 256;  // row stride in floats: keeps every row 64-byte aligned

    int32_t phases_;
    int32_t in_step_;
    aligned_f32 table_;
};

// One channel's history and current block.
class channel_resampler {
public:
    // Input samples kept from earlier calls, and the start position of every call inside `buffer`.
    static constexpr int32_t history_frames = 256;
    static constexpr int32_t start_position = 128;

    channel_resampler(const polyphase_filter_bank& bank, int32_t in_frames, int32_t out_frames);
    channel_resampler(const channel_resampler&) = delete;
    channel_resampler& operator=(const channel_resampler&) = delete;

    // Copies in_frames samples of src into the current block.
    void feed(const float* src);
    // Writes out_frames samples at input positions 128 + k * in_rate / out_rate of `buffer`, each
    // times the output gain 0.98, then keeps the newest 256 input samples as the next history.
    void resample(float* dst);
    // Zeroes the history: the next block is resampled as if silence had come before it.
    void forget_held_audio();

private:
    const polyphase_filter_bank& bank_;
    int32_t in_frames_;
    int32_t out_frames_;
    // [0, 256): history; [256, 256 + in_frames): current block; 2 trailing zeros.
    aligned_f32 buffer_;
};

// Fixed-ratio polyphase resampler of planar float blocks.
//
// Every call consumes in_frames samples per channel and writes exactly out_frames samples per
// channel. Output sample k of a call sits at input position 128 + k * in_rate / out_rate counted
// from the start of a buffer holding the previous 256 input samples followed by the current block,
// so the signal is delayed by 128 input samples and blocks join without seams; the position is
// stepped exactly in integers and restarts at 128 every call (no fractional phase is carried over).
// The steady-state gain is 0.98.
//
// Not thread-safe: one thread at a time (its owner's lock). `process` allocates, locks and throws
// nothing.
class resampler {
public:
    static constexpr float output_gain = 0.98f;

    // in_frames = (float)(in_rate * out_frames) / (float)out_rate, truncated.
    static int32_t default_in_frames(int32_t in_rate, int32_t out_rate, int32_t out_frames);

    // Throws std::invalid_argument for non-positive rates, channel or frame counts, and when the
    // out_frames positions would reach past the current block.
    resampler(int32_t in_rate, int32_t out_rate, int32_t channels, int32_t out_frames);
    // As above with the caller's per-channel input stride and feed count (for example 683 input
    // frames at 32000 Hz for 1024 output frames at 48000 Hz).
    resampler(int32_t in_rate, int32_t out_rate, int32_t channels, int32_t out_frames,
              int32_t in_frames);
    ~resampler();
    resampler(const resampler&) = delete;
    resampler& operator=(const resampler&) = delete;

    // in: channels x in_frames floats (channel i at in + i * in_frames); out: channels x out_frames
    // floats (channel i at out + i * out_frames). Every channel is fed before any is resampled, so
    // in and out may be the same buffer even when the output block is the larger.
    void process(const float* in, float* out);
    // Forgets the input kept from earlier calls, as after construction: the next call resamples as
    // if silence had come before it. Allocates nothing.
    void forget_held_audio();

    int32_t channels() const { return channels_; }
    int32_t in_frames() const { return in_frames_; }
    int32_t out_frames() const { return out_frames_; }

private:
    // Configuration.
    int32_t channels_;
    int32_t in_frames_;
    int32_t out_frames_;
    polyphase_filter_bank bank_;
    // State: one history per channel, in channel order.
    std::vector<std::unique_ptr<channel_resampler>> channel_resamplers_;
};

}  // namespace velmora
