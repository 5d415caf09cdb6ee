/*
 * Converts planar float blocks between two fixed sampling rates using one shared polyphase filter
 * table. The resampler checks its sizes, builds a single polyphase_filter_bank and gives each
 * channel a channel_resampler that keeps a reference to that bank; bank_ is declared before the
 * vector, so it is built first and destroyed last. Each process call feeds every channel's block
 * into that channel's buffer. It then walks integer positions and phases through the buffer,
 * taking one dot product with a table row per output sample, and keeps the newest 256 input
 * samples as the next call's history.
 */
#include "dsp/resampler.h"

#include <cmath>
#include <new>
#include <numeric>
#include <stdexcept>

#include "dsp/vector_math.h"

namespace velmora {

namespace {

// Modified Bessel function of the first kind, order 0, by its power series (converges quickly for
// the arguments of a Kaiser window with beta 9).
double bessel_i0(double x) {
    const double quarter_x2 = 0.25 * x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 200; ++k) {
        // Each term is the previous one times (x^2/4)/k^2, so no factorials or powers are formed.
        term *= quarter_x2 / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
        // Stops once a term can no longer change the double sum; 200 terms bound the loop.
        if (term < sum * 1e-17) {
            break;
        }
    }
    return sum;
}

int32_t checked_in_frames(int32_t in_rate, int32_t out_rate, int32_t channels, int32_t out_frames,
                          int32_t in_frames) {
    if (in_rate <= 0 || out_rate <= 0) {
        throw std::invalid_argument("resampler: sampling rates must be positive");
    }
    if (channels < 1 || out_frames <= 0 || in_frames <= 0) {
        throw std::invalid_argument("resampler: channel and frame counts must be positive");
    }
    // The last output position must stay inside the current block, so the filter's reach stays
    // inside the buffer.
    const int64_t gcd = std::gcd(in_rate, out_rate);
    // Positions step in reduced integers. For example, 32000 to 48000 reduces to 2 : 3, and 1024
    // output frames end at (1023 * 2) / 3 = 682, so in_frames must be at least 682.
    const int64_t last_index =
        static_cast<int64_t>(out_frames - 1) * (in_rate / gcd) / (out_rate / gcd);
    if (last_index > in_frames) {
        throw std::invalid_argument("resampler: too few input frames for the output frames");
    }
    return in_frames;
}

}  // namespace

// ---- polyphase_filter_bank -------------------------------------------------------------------

double polyphase_filter_bank::impulse_response(double t, double fc) {
    const double ratio = t / half_width;
    // Past half_width the Kaiser window has ended, so the response is exactly zero.
    if (std::abs(ratio) > 1.0) {
        return 0.0;
    }
    const double window =
        bessel_i0(kaiser_beta * std::sqrt(1.0 - ratio * ratio)) / bessel_i0(kaiser_beta);
    const double x = M_PI * fc * t;
    // At t = 0, sin(x)/x is 0/0, so its limit 1 is used instead.
    const double sinc = x == 0.0 ? 1.0 : std::sin(x) / x;
    return fc * sinc * window;
}

polyphase_filter_bank::polyphase_filter_bank(int32_t in_rate, int32_t out_rate) {
    if (in_rate <= 0 || out_rate <= 0) {
        throw std::invalid_argument("resampler: sampling rates must be positive");
    }
    const int32_t gcd = std::gcd(in_rate, out_rate);
    phases_ = out_rate / gcd;
    in_step_ = in_rate / gcd;
    const int64_t floats = static_cast<int64_t>(phases_) * stride;
    // Rows are 256 floats apart, so the table size must fit an int32 count. For example, 44100 to
    // 48000 reduces to 147 : 160 and needs 160 * 256 = 40960 floats.
    if (floats > INT32_MAX) {
        throw std::invalid_argument("resampler: rate ratio needs too many filter phases");
    }
    table_ = make_zeroed_f32(static_cast<int32_t>(floats));

    // The cutoff is relative to the input rate. Upsampling gets 0.95, while 48000 to 44100 gets
    // 0.95 * 44100 / 48000, about 0.873, so content above the lower rate's Nyquist frequency is
    // cut before decimation.
    const double fc = rolloff * static_cast<double>(std::min(in_rate, out_rate)) / in_rate;
    std::vector<double> row_taps(taps);
    for (int32_t phase = 0; phase < phases_; ++phase) {
        const double fraction = static_cast<double>(phase) / phases_;
        // Dividing every tap by the row's double-precision sum makes a constant input come out
        // unchanged, whichever phase samples it.
        double dc = 0.0;
        for (int32_t i = 0; i < taps; ++i) {
            row_taps[i] = impulse_response(fraction + taps_before - i, fc);
            dc += row_taps[i];
        }
        float* dst = table_.get() + static_cast<int64_t>(phase) * stride;
        for (int32_t i = 0; i < taps; ++i) {
            dst[i] = static_cast<float>(row_taps[i] / dc);
        }
    }
}

// ---- channel_resampler -----------------------------------------------------------------------

channel_resampler::channel_resampler(const polyphase_filter_bank& bank, int32_t in_frames,
                                     int32_t out_frames)
    : bank_(bank),
      in_frames_(in_frames),
      out_frames_(out_frames),
      buffer_(make_zeroed_f32(in_frames_ + history_frames + 2)) {}

void channel_resampler::feed(const float* src) {
    // The block lands right after the 256 history samples; the two trailing zeros past it are
    // never written.
    vector_copy_f32(src, buffer_.get() + history_frames, in_frames_);
}

void channel_resampler::resample(float* dst) {
    const int32_t phases = bank_.phases();
    // The step in_step / phases splits into whole input samples and a remainder in phases. For
    // 32000 to 48000 that is 0 and 2 of 3, so positions run 128, 128 + 2/3, 129 + 1/3, 130.
    const int32_t step_whole = bank_.in_step() / phases;
    const int32_t step_phase = bank_.in_step() % phases;
    int32_t position = start_position;
    int32_t phase = 0;
    for (int32_t k = 0; k < out_frames_; ++k) {
        float y;
        // Tap 0 weighs the sample 126 before position, so each output reads position - 126 through
        // position + 127.
        vector_dot_product_f32(bank_.row(phase),
                               buffer_.get() + position - polyphase_filter_bank::taps_before, &y,
                               polyphase_filter_bank::taps);
        dst[k] = y * resampler::output_gain;
        position += step_whole;
        phase += step_phase;
        // Carrying a full phase into one more whole sample keeps position + phase/phases exact,
        // with no accumulated drift.
        if (phase >= phases) {
            phase -= phases;
            ++position;
        }
    }
    // Moves the last 256 samples of history-plus-block to the front as the next history. With
    // fewer than 256 new frames, part of the old history stays in it; the regions can overlap.
    vector_move_f32(buffer_.get() + in_frames_, buffer_.get(), history_frames);
}

// Only the history is zeroed; the current block is replaced by the next feed.
void channel_resampler::forget_held_audio() { vector_zero_f32(buffer_.get(), history_frames); }

// ---- resampler -------------------------------------------------------------------------------

int32_t resampler::default_in_frames(int32_t in_rate, int32_t out_rate, int32_t out_frames) {
    // The product is formed in 64 bits, then divided in float and truncated. For example, 32000 *
    // 1024 / 48000 = 682.67 gives 682.
    const float product = static_cast<float>(static_cast<int64_t>(in_rate) * out_frames);
    return static_cast<int32_t>(product / static_cast<float>(out_rate));
}

// The out_rate > 0 test keeps default_in_frames from dividing by zero; checked_in_frames then
// rejects the rate.
resampler::resampler(int32_t in_rate, int32_t out_rate, int32_t channels, int32_t out_frames)
    : resampler(in_rate, out_rate, channels, out_frames,
                out_rate > 0 ? default_in_frames(in_rate, out_rate, out_frames) : 0) {}

// Because in_frames_ goes through checked_in_frames, bad sizes throw before the filter table is
// allocated.
resampler::resampler(int32_t in_rate, int32_t out_rate, int32_t channels, int32_t out_frames,
                     int32_t in_frames)
    : channels_(channels),
      in_frames_(checked_in_frames(in_rate, out_rate, channels, out_frames, in_frames)),
      out_frames_(out_frames),
      bank_(in_rate, out_rate) {
    channel_resamplers_.reserve(channels_);
    for (int32_t c = 0; c < channels_; ++c) {
        channel_resamplers_.push_back(
            std::make_unique<channel_resampler>(bank_, in_frames_, out_frames_));
    }
}

resampler::~resampler() = default;

void resampler::process(const float* in, float* out) {
    for (int32_t c = 0; c < channels_; ++c) {
        channel_resamplers_[c]->feed(in + static_cast<int64_t>(c) * in_frames_);
    }
    for (int32_t c = 0; c < channels_; ++c) {
        channel_resamplers_[c]->resample(out + static_cast<int64_t>(c) * out_frames_);
    }
}

void resampler::forget_held_audio() {
    for (auto& channel : channel_resamplers_) channel->forget_held_audio();
}

}  // namespace velmora
