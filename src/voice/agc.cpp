/*
 * Automatic gain control over 240- or 256-sample windows: process splits each block into chunks of
 * two windows, process_chunk cuts each chunk into four half-overlapping windows, and
 * apply_window_gain gets each window's gain from compute_gain and applies it to the same window of
 * the previous chunk, held in a per-position FIFO. The windows are then Hann-weighted and
 * overlap-added back into the chunk, and the whole block runs through the compressor. compute_gain
 * keeps the shared loudness state (last and smoothed level, silence count, a FIFO of the last four
 * window levels) and must see the windows in order 0 to 3 each chunk, since the level FIFO pairs
 * each window with the one four calls earlier.
 */
#include "voice/agc.h"

#include <cmath>
#include <stdexcept>

#include "dsp/vector_math.h"

namespace velmora {

namespace {

constexpr int32_t sample_rate_hz = 48000;
constexpr float silent_level_db = -180.0f;
constexpr float band_low_db = -25.2f;
constexpr float band_high_db = -23.2f;
constexpr float rising_smoothing = 0.97f;
constexpr float falling_smoothing = 0.99f;
constexpr float out_of_silence_smoothing = 0.2f;  // a rise of more than 40 dB from below -60 dB
constexpr float sudden_drop_smoothing = 0.9999f;  // a drop of more than 20 dB barely counts
// Counted in windows, four per chunk: 16 windows of 240 samples are 80 ms at 48 kHz.
constexpr float fade_start_windows = 16.0f;
constexpr double fade_per_window = 0.02;
constexpr float mute_after_windows = 50.0f;
constexpr float reset_after_windows = 100.0f;
constexpr float reset_count = 500.0f;  // stays above the reset limit until voice returns

// ReplayGain equal-loudness filter, 48 kHz rows (D. Robinson, ReplayGain reference gain analysis,
// "gain_analysis.c" coefficient tables ABYule/ABButter): a 10th-order Yule-Walk stage, then a
// 2nd-order Butterworth high-pass at 150 Hz. Rounded to single precision.
constexpr float yule_b[11] = {0.03857599435200f,  -0.02160367184185f, -0.00123395316851f,
                              -0.00009291677959f, -0.01655260341619f, 0.02161526843274f,
                              -0.02074045215285f, 0.00594298065125f,  0.00306428023191f,
                              0.00012025322027f,  0.00288463683916f};
constexpr float yule_a[11] = {1.0f,
                              -3.84664617118067f,
                              7.81501653005538f,
                              -11.34170355132042f,
                              13.05504219327545f,
                              -12.28759895145294f,
                              9.48293806319790f,
                              -5.87257861775999f,
                              2.75465861874613f,
                              -0.86984376593551f,
                              0.13919314567432f};
constexpr float butter_b[3] = {0.98621192462708f, -1.97242384925416f, 0.98621192462708f};
constexpr float butter_a[3] = {1.0f, -1.97223372919527f, 0.97261396931306f};

int32_t validated_window(int32_t channels, int32_t frames) {
    if (channels != 1 && channels != 2) throw std::invalid_argument("agc: channels must be 1 or 2");
    if (frames != 480 && frames != 512 && frames != 960 && frames != 1024) {
        throw std::invalid_argument("agc: frames must be 480, 512, 960 or 1024");
    }
    // 240 for 480 and 960 frames, 256 for 512 and 1024, so every accepted block is a whole number
    // of two-window chunks: 960 frames give two chunks of 480.
    return is_power_of_two(frames) ? 256 : 240;
}

}  // namespace

agc::agc(int32_t channels, int32_t frames)
    : frames_(frames),
      channels_(channels),
      window_(validated_window(channels, frames)),
      half_(window_ / 2),
      compressor_(sample_rate_hz, channels, frames) {
    // A buffer of ones windowed in place yields the Hann coefficients themselves.
    hann_ = make_aligned_f32(window_);
    vector_fill_f32(hann_.get(), 1.0f, window_);
    vector_window_hann_inplace_f32(hann_.get(), window_);

    tail_ = make_zeroed_f32(half_);
    carry_ = make_zeroed_f32(half_);
    straddling_ = make_zeroed_f32(window_);
    middle_ = make_aligned_f32(window_);
    chunk_out_ = make_aligned_f32(frames_);
    level_work_ = make_aligned_f32(window_);

    // Each window FIFO holds one window from the start, so the first chunk comes out silent.
    for (auto& fifo : window_fifos_) {
        fifo = std::make_unique<ring_buffer>(1, fifo_capacity);
        fifo->write_zeros(window_);
    }
    level_fifo_ = std::make_unique<ring_buffer>(1, level_fifo_capacity);
    // Four zero levels make the first chunk's windows compare with 0 dB as their previous level,
    // so the out-of-silence rule cannot fire for them, while any of them below -20 dB takes the
    // sudden-drop smoothing.
    const float zero_levels[level_fifo_depth] = {};
    level_fifo_->write(zero_levels, level_fifo_depth);

    weighting_.add_filter(11, yule_a, yule_b);
    weighting_.add_filter(3, butter_a, butter_b);
}

void agc::forget_held_audio() {
    vector_zero_f32(tail_.get(), half_);
    vector_zero_f32(carry_.get(), half_);
    // Refilling each FIFO with one zero window keeps the one-chunk delay, so the latency does not
    // change.
    for (auto& fifo : window_fifos_) {
        fifo->clear();
        fifo->write_zeros(window_);
    }
    compressor_.forget_held_audio();
}

void agc::process(float* block, float voice_probability) {
    voice_probability_ = voice_probability;
    const int32_t chunk = 2 * window_;
    // With the validated sizes the loop covers the whole block, e.g. 1024 frames with 256-sample
    // windows make two chunks of 512.
    for (int32_t start = 0; start + chunk <= frames_; start += chunk) process_chunk(block + start);
    compressor_.process(block, block);
    if (channels_ > 1) vector_copy_f32(block, block + frames_, frames_);
}

void agc::process_chunk(float* p) {
    const int32_t b = window_;
    const int32_t h = half_;
    float* straddling = straddling_.get();
    float* middle = middle_.get();
    float* out = chunk_out_.get();
    const float* hann = hann_.get();

    // tail_ is overwritten only after the straddling window has taken it, and both tail_ and
    // middle are copied from p before the gains below modify p in place.
    vector_copy_f32(tail_.get(), straddling, h);
    vector_copy_f32(p, straddling + h, h);
    vector_copy_f32(p + h, middle, b);
    vector_copy_f32(p + 2 * b - h, tail_.get(), h);

    // Gains go on before the Hann weighting, in position order 0 to 3, which is the order the
    // level FIFO relies on.
    apply_window_gain(straddling, 0);
    apply_window_gain(p, 1);
    apply_window_gain(middle, 2);
    apply_window_gain(p + b, 3);

    vector_mul_inplace_f32(hann, straddling, b);
    vector_mul_inplace_f32(hann, p, b);
    vector_mul_inplace_f32(hann, middle, b);
    vector_mul_inplace_f32(hann, p + b, b);

    // Overlap-add with a hop of B/2: each output quarter sums the second half of one window and
    // the first half of the next, starting with carry_ from the previous chunk, and the four
    // quarters fill the chunk's 2B samples.
    vector_add_f32(carry_.get(), straddling, out, h);
    vector_add_f32(straddling + h, p, out + h, h);
    vector_add_f32(middle, p + h, out + 2 * h, h);
    vector_add_f32(middle + h, p + b, out + 3 * h, h);
    // The second half of the last window, already gained and weighted, opens the next chunk's
    // first quarter.
    vector_copy_f32(p + 2 * b - h, carry_.get(), h);
    vector_copy_f32(out, p, 2 * b);
}

void agc::apply_window_gain(float* w, int32_t position) {
    // Measured on the incoming window before the FIFO swap overwrites w, so the gain lands on
    // audio one chunk older.
    const float gain = compute_gain(w);
    // The FIFO holds exactly one window: this swaps in the same window of the previous chunk.
    ring_buffer& fifo = *window_fifos_[position];
    fifo.write(w, window_);
    fifo.read(w, window_);
    vector_scale_inplace_f32(w, gain, window_);
}

float agc::measure_level(const float* w) {
    float* weighted = level_work_.get();
    weighting_.process(w, weighted, window_);  // each window on its own, no history
    float energy = 0.0f;
    vector_dot_product_f32(weighted, weighted, &energy, window_);
    const float r = std::sqrt(energy / static_cast<float>(window_));
    // Zero energy and NaN both fail r > 0 and report -180 dB; otherwise r = 0.1, for example,
    // gives -20 dB.
    if (!(r > 0.0f)) return silent_level_db;
    return 20.0f * std::log10(r);
}

float agc::compute_gain(const float* w) {
    const float level = measure_level(w);
    // The smaller weight on the old value for rising levels means loudness is followed upward
    // faster than downward.
    float a = level > last_level_db_ ? rising_smoothing : falling_smoothing;

    // The level of the same window position one chunk earlier (0 for the first four windows).
    float previous = 0.0f;
    level_fifo_->write(&level, 1);
    level_fifo_->read(&previous, 1);
    // For example, previous -70 dB and level -25 dB is a 45 dB rise out of silence: weight 0.2
    // moves the smoothed level most of the way at once.
    if (previous < -60.0f && level - previous > 40.0f) a = out_of_silence_smoothing;
    if (previous - level > 20.0f) a = sudden_drop_smoothing;
    last_level_db_ = level;

    const double v = voice_probability_;
    // Only clearly voiced windows move the smoothed level; the silence rules below still run for
    // every window.
    if (v > voiced_threshold) smoothed_level_db_ = a * smoothed_level_db_ + (1.0f - a) * level;

    float gain_db = 0.0f;
    // Smoothed -35 dB gives +9.8 dB, smoothed -20 dB gives -3.2 dB, and anything inside the band
    // gives 0.
    if (smoothed_level_db_ < band_low_db) {
        gain_db = -(smoothed_level_db_ - band_low_db);
    } else if (smoothed_level_db_ > band_high_db) {
        gain_db = -(smoothed_level_db_ - band_high_db);
    }
    // Counts consecutive windows below the silence threshold; any window at or above it starts the
    // count again.
    if (v < silence_threshold) {
        silence_count_ += 1.0f;
    } else {
        silence_count_ = 0.0f;
    }
    if (silence_count_ > fade_start_windows) {
        // At 17 silent windows the gain keeps 1 - 17 x 0.02 = 0.66 of its dB value, reaching 0 at
        // 50; past 50 the factor turns negative, which the mute below overrides.
        gain_db = static_cast<float>(gain_db * (1.0 - silence_count_ * fade_per_window));
    }
    if (silence_count_ > mute_after_windows) gain_db = 0.0f;
    // After 100 silent windows a smoothed level below the band returns to -24.2 dB and the count
    // becomes 500; each further silent window makes it 501 and back to 500, so this repeats until
    // a non-silent window zeroes the count.
    if (silence_count_ > reset_after_windows) {
        if (smoothed_level_db_ < band_low_db) smoothed_level_db_ = initial_smoothed_level_db;
        silence_count_ = reset_count;
    }
    if (gain_db > max_gain_db) gain_db = max_gain_db;
    if (gain_db < -max_gain_db) gain_db = -max_gain_db;
    last_gain_db_ = gain_db;
    // dB to linear amplitude: 6 dB gives about 2.0, the 35 dB limit about 56.
    return std::pow(10.0f, gain_db * 0.05f);
}

}  // namespace velmora
