#include "spatial/hrtf_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "spatial/hrir_tables.h"
#include "spatial/spatial_setup.h"

namespace velmora {

namespace {

constexpr int32_t azimuth_step_deg = 360 / hrir_azimuth_count;            // 15
constexpr int32_t elevation_step_deg = 180 / (hrir_elevation_count - 1);  // 30
constexpr int32_t layer_step = 100;  // distance units between HRIR layers
// Without the reverb control the near-field layer 1 alone is used, whatever the distance.
constexpr int32_t dry_layer_distance = 100;
static_assert(azimuth_step_deg * hrir_azimuth_count == 360);
static_assert(elevation_step_deg * (hrir_elevation_count - 1) == 180);

}  // namespace

hrtf_corners compute_hrtf_corners(int32_t azimuth_deg, int32_t elevation_deg, int32_t distance) {
    const int32_t a = azimuth_deg < 0 ? azimuth_deg + 360 : azimuth_deg;
    const int32_t v = elevation_deg + 90;
    const int32_t g = a % azimuth_step_deg;
    const int32_t a_lo = (a - g) / azimuth_step_deg;
    const int32_t a_hi =
        a - g + azimuth_step_deg == 360 ? 0 : (a - g + azimuth_step_deg) / azimuth_step_deg;
    const int32_t e = v % elevation_step_deg;
    const int32_t e_lo = (v - e) / elevation_step_deg;
    const int32_t e_hi = e_lo + 1;
    const int32_t l_lo =
        static_cast<int32_t>(std::floor(static_cast<double>(distance) / layer_step));
    const int32_t l_hi = l_lo + 1;
    // 1/15 and 1/30 as the float constants the weights have always used.
    const float t = 1.0f - static_cast<float>(g) * 0.06666667f;
    const float u = 1.0f - static_cast<float>(e) * 0.033333335f;
    const float w = static_cast<float>(distance % layer_step) / 100.0f;

    hrtf_corners corners;
    const int32_t azimuths[2] = {a_lo, a_hi};
    const int32_t elevations[2] = {e_lo, e_hi};
    const int32_t layers[2] = {l_lo, l_hi};
    const float azimuth_weights[2] = {t, 1.0f - t};
    const float elevation_weights[2] = {u, 1.0f - u};
    const float layer_weights[2] = {1.0f - w, w};
    // Corner k = 4 x azimuth + 2 x elevation + layer.
    for (int k = 0; k < 8; ++k) {
        const int ia = k >> 2, ie = (k >> 1) & 1, il = k & 1;
        corners.row[k] = hrir_row(azimuths[ia], elevations[ie], layers[il]);
        corners.weight[k] = azimuth_weights[ia] * elevation_weights[ie] * layer_weights[il];
    }
    return corners;
}

namespace {

// samples x distance x the stereo source gain (when stereo) into staged, as two roundings in that
// order, so the rendering of a block does not depend on where it is staged.
void scale_for_rendering(const float* samples, float distance, bool stereo, float* staged,
                         int32_t n) {
    if (distance != 1.0f) {
        vector_scale_f32(samples, staged, distance, n);
    } else {
        vector_copy_f32(samples, staged, n);
    }
    if (stereo) vector_scale_inplace_f32(staged, hrtf_renderer::stereo_source_gain, n);
}

}  // namespace

float distance_gain(int32_t attenuation_db, int32_t max_distance, int32_t layer_distance,
                    int32_t distance_excess) {
    if (attenuation_db == 0 || layer_distance == 0) return 1.0f;
    // layer_distance <= 300, so the sum stays within int32 for any excess.
    const int32_t r = std::min(layer_distance + distance_excess, max_distance);
    const float x = -(static_cast<float>(attenuation_db) * static_cast<float>(r) / 100.0f);
    return db_to_amplitude(x);
}

hrtf_renderer::hrtf_renderer(const spatial_setup* setup, int32_t frames, crossfade mode)
    : frames_(frames),
      fft_size_(setup->fft_size),
      partition_count_(setup->partition_count),
      slot_stride_(filter_partition_stride(setup->fft_size)),
      setup_(setup),
      mode_(mode),
      window_(make_aligned_f32(frames)),
      window_sum_(make_aligned_f32(frames)),
      tail_renders_(partition_count_ + (fft_size_ + frames - 1) / frames),
      acc_a_left_(make_aligned_c32(slot_stride_ * partition_count_)),
      acc_b_left_(make_aligned_c32(slot_stride_ * partition_count_)),
      acc_a_right_(make_aligned_c32(slot_stride_ * partition_count_)),
      acc_b_right_(make_aligned_c32(slot_stride_ * partition_count_)),
      out_a_left_(make_aligned_f32(fft_size_)),
      out_b_left_(make_aligned_f32(fft_size_)),
      out_a_right_(make_aligned_f32(fft_size_)),
      out_b_right_(make_aligned_f32(fft_size_)),
      carry_(make_zeroed_f32(2 * frames)),
      staged_(make_zeroed_f32(2 * frames)),
      spectrum_a_(make_aligned_c32(slot_stride_)),
      spectrum_b_(make_aligned_c32(slot_stride_)),
      fft_(fft_size_) {
    vector_fill_f32(window_.get(), 1.0f, frames_);
    vector_window_hann_inplace_f32(window_.get(), frames_);
    // Stream B's value n is heard h values later (n + h < frames) or, from the carry, at n - h of
    // the next block: where stream A's window has its value (n + h) mod frames.
    const int32_t h = frames_ / 2;
    for (int32_t n = 0; n < frames_; ++n) {
        window_sum_[n] = window_[n] + window_[(n + h) % frames_];
    }
    reset();
}

void hrtf_renderer::reset() {
    for (auto* ring : {&acc_a_left_, &acc_b_left_, &acc_a_right_, &acc_b_right_}) {
        vector_zero_c32(ring->get(), slot_stride_ * partition_count_);
    }
    ring_slot_ = 0;
    tail_renders_left_ = 0;
    correction_renders_left_ = 0;
    for (auto* out : {&out_a_left_, &out_b_left_, &out_a_right_, &out_b_right_}) {
        vector_zero_f32(out->get(), fft_size_);
    }
    vector_zero_f32(carry_.get(), 2 * frames_);
}

hrtf_renderer::~hrtf_renderer() = default;

bool hrtf_renderer::filters_out_of_date(const source_entry& entry, bool reverb) {
    return entry.position_changed || entry.reverb_state != reverb;
}

void hrtf_renderer::update_source_filters(source_entry& entry, bool reverb) {
    if (!filters_out_of_date(entry, reverb)) return;
    entry.position_changed = false;
    entry.reverb_state = reverb;

    const hrtf_corners corners = compute_hrtf_corners(
        entry.azimuth, entry.elevation, entry.reverb_state ? entry.distance : dry_layer_distance);
    for (int32_t c = 0; c < std::clamp(entry.channel_count, 0, 2); ++c) {
        std::copy(corners.row.begin(), corners.row.end(), entry.channels[c].corner_row);
        std::copy(corners.weight.begin(), corners.weight.end(), entry.channels[c].corner_weight);
    }
    build_filters(entry);
}

void hrtf_renderer::build_filters(source_entry& entry) {
    // Only bins 0 .. N/2 of each partition are built and read; the rest would be their mirror.
    const int32_t half = bins();
    const int32_t length = slot_stride_ * partition_count_;
    vector_zero_c32(entry.filter_left.get(), length);
    vector_zero_c32(entry.filter_right.get(), length);
    const source_channel& channel = entry.channels[0];
    for (int k = 0; k < 8; ++k) {
        const float weight = channel.corner_weight[k];
        const int32_t row = channel.corner_row[k];
        // The negated test also drops a NaN weight.
        if (!(weight >= min_corner_weight) || row < 0 || row >= hrtf_direction_count) continue;
        const complex_f32* left = setup_->hrtf_left[row].get();
        const complex_f32* right = setup_->hrtf_right[row].get();
        for (int32_t j = 0; j < partition_count_; ++j) {
            // The set keeps fft_size values a partition; the pair's filters keep the half.
            const std::size_t from = static_cast<std::size_t>(j) * fft_size_;
            const std::size_t to = static_cast<std::size_t>(j) * slot_stride_;
            // A complex spectrum times a real weight scales both floats of every value.
            vector_add_scaled_f32(reinterpret_cast<const float*>(left + from), weight,
                                  reinterpret_cast<float*>(entry.filter_left.get() + to), 2 * half);
            vector_add_scaled_f32(reinterpret_cast<const float*>(right + from), weight,
                                  reinterpret_cast<float*>(entry.filter_right.get() + to),
                                  2 * half);
        }
    }
}

void hrtf_renderer::accumulate(const source_entry& entry, const complex_f32* spectrum_a,
                               const complex_f32* spectrum_b, float gain) {
    // Both streams and both ears are taken partition by partition, so each filter partition is
    // read from memory once per block and reused from cache.
    const int32_t half = bins();
    int32_t slot = ring_slot_;
    for (int32_t j = 0; j < partition_count_; ++j) {
        const std::size_t filter_offset = static_cast<std::size_t>(j) * slot_stride_;
        const std::size_t ring_offset = static_cast<std::size_t>(slot) * slot_stride_;
        const complex_f32* left = entry.filter_left.get() + filter_offset;
        const complex_f32* right = entry.filter_right.get() + filter_offset;
        vector_add_product_pair_c32(spectrum_a, spectrum_b, left, gain,
                                    acc_a_left_.get() + ring_offset,
                                    acc_b_left_.get() + ring_offset, half);
        vector_add_product_pair_c32(spectrum_a, spectrum_b, right, gain,
                                    acc_a_right_.get() + ring_offset,
                                    acc_b_right_.get() + ring_offset, half);
        if (++slot == partition_count_) slot = 0;
    }
}

void hrtf_renderer::accumulate_one(const source_entry& entry, const complex_f32* spectrum,
                                   complex_f32* ring_left, complex_f32* ring_right) {
    const int32_t half = bins();
    int32_t slot = ring_slot_;
    for (int32_t j = 0; j < partition_count_; ++j) {
        const std::size_t filter_offset = static_cast<std::size_t>(j) * slot_stride_;
        const std::size_t ring_offset = static_cast<std::size_t>(slot) * slot_stride_;
        vector_add_product_c32(spectrum, entry.filter_left.get() + filter_offset,
                               ring_left + ring_offset, half);
        vector_add_product_c32(spectrum, entry.filter_right.get() + filter_offset,
                               ring_right + ring_offset, half);
        if (++slot == partition_count_) slot = 0;
    }
}

void hrtf_renderer::first_half_spectrum(const source_entry& entry, bool subtract) {
    const int32_t h = frames_ / 2;
    float* staged = staged_.get();
    scale_for_rendering(entry.previous_frame.get(), entry.previous_distance_gain,
                        entry.channel_count == 2, staged, h);
    if (subtract) vector_scale_inplace_f32(staged, -1.0f, h);
    fft_.forward(staged, h, spectrum_a_.get());
}

void hrtf_renderer::rebuild_filters(source_entry& entry, bool reverb) {
    // The first half of the previous block went through the old filter in the straddling
    // stream, which stands for stream A too: stream A takes it back out and puts it in through
    // the new filter. Nothing to correct when that block was silence: an entry whose previous
    // block holds audio is rendered at the next render (a pause renders as silence), and
    // whatever empties the renderer before then also empties the stream A rings.
    const bool correct = mode_ != crossfade::every_block && entry.previous_holds_audio &&
                         filters_out_of_date(entry, reverb);
    if (correct) {
        first_half_spectrum(entry, true);
        accumulate_one(entry, spectrum_a_.get(), acc_a_left_.get(), acc_a_right_.get());
    }
    update_source_filters(entry, reverb);
    if (correct) {
        first_half_spectrum(entry, false);
        accumulate_one(entry, spectrum_a_.get(), acc_a_left_.get(), acc_a_right_.get());
        correction_renders_left_ = tail_renders_;
    }
}

void hrtf_renderer::prepare_source_filters(source_entry& entry) {
    rebuild_filters(entry, entry.reverb_state);
}

void hrtf_renderer::render(float* mix, const std::vector<source_entry*>& sources,
                           const listener_params& params) {
    const int32_t attenuation_db = params.attenuation_db;
    const int32_t max_distance = params.max_distance;
    const bool reverb = params.reverb;
    const int32_t h = frames_ / 2;

    const bool every_block = mode_ == crossfade::every_block;
    bool took_in = false;
    for (source_entry* entry : sources) {
        if (entry->active) {
            rebuild_filters(*entry, reverb);
        } else {
            update_source_filters(*entry, reverb);
            continue;
        }
        took_in = true;
        const float distance =
            distance_gain(attenuation_db, max_distance, entry->distance, entry->distance_excess);
        // A stereo source is rendered from its first channel alone.
        const bool stereo = entry->channel_count == 2;
        // Everything this block is scaled by since the talker made it.
        const float block_gain =
            entry->block_gain * (stereo ? distance * stereo_source_gain : distance);

        // Stream A takes the previous block, stream B the block that starts half a block later.
        block_spectra* now = entry->spectra;
        block_spectra* before = entry->previous_spectra;
        if (now != nullptr && before != nullptr && before->sequence + 1 == now->sequence &&
            block_gain == entry->previous_gain) {
            // The talker's spectra of both blocks, through the filters times the gain both had.
            if (every_block) {
                accumulate(*entry, whole_spectrum(*before, fft_, spectrum_a_.get()),
                           straddle_spectrum(*now, fft_, spectrum_b_.get()), block_gain);
            } else {
                const complex_f32* straddle = straddle_spectrum(*now, fft_, spectrum_b_.get());
                if (block_gain != 1.0f) {
                    vector_scale_f32(reinterpret_cast<const float*>(straddle),
                                     reinterpret_cast<float*>(spectrum_a_.get()), block_gain,
                                     2 * bins());
                    straddle = spectrum_a_.get();
                }
                accumulate_one(*entry, straddle, acc_b_left_.get(), acc_b_right_.get());
            }
        } else if (!every_block) {
            // The straddling window of the samples, each half scaled by its own block's gains.
            float* staged = staged_.get();
            scale_for_rendering(entry->previous_frame.get() + h, entry->previous_distance_gain,
                                stereo, staged, frames_ - h);
            scale_for_rendering(entry->block.get(), distance, stereo, staged + frames_ - h, h);
            fft_.forward(staged, frames_, spectrum_b_.get());
            accumulate_one(*entry, spectrum_b_.get(), acc_b_left_.get(), acc_b_right_.get());
        } else {
            // Each block's samples scaled as rendered, the previous one by its own distance gain.
            float* staged = staged_.get();
            scale_for_rendering(entry->previous_frame.get(), entry->previous_distance_gain, stereo,
                                staged, frames_);
            fft_.forward(staged, frames_, spectrum_a_.get());
            scale_for_rendering(entry->block.get(), distance, stereo, staged + frames_, h);
            fft_.forward(staged + h, frames_, spectrum_b_.get());
            accumulate(*entry, spectrum_a_.get(), spectrum_b_.get(), 1.0f);
        }
        // This block becomes the previous one; the engine loads the next into the other buffer.
        std::swap(entry->previous_frame, entry->block);
        release_block_spectra(entry->previous_spectra);
        entry->previous_spectra = entry->spectra;
        entry->spectra = nullptr;
        entry->previous_gain = block_gain;
        entry->previous_distance_gain = distance;
        entry->previous_holds_audio = !entry->block_is_silence;
    }
    if (took_in) {
        tail_renders_left_ = tail_renders_;
    } else if (tail_renders_left_ > 0) {
        --tail_renders_left_;
    }

    const std::size_t current = static_cast<std::size_t>(ring_slot_) * slot_stride_;
    // Without a correction in play the stream A rings and outputs are all zero and stay so.
    const bool stream_a = every_block || correction_renders_left_ > 0;
    // The inverse transforms consume the current slots, which are cleared right after anyway.
    if (stream_a) {
        fft_.inverse_add(acc_a_left_.get() + current, out_a_left_.get());
        fft_.inverse_add(acc_a_right_.get() + current, out_a_right_.get());
        vector_mul_inplace_f32(window_.get(), out_a_left_.get(), frames_);
        vector_mul_inplace_f32(window_.get(), out_a_right_.get(), frames_);
    }
    fft_.inverse_add(acc_b_left_.get() + current, out_b_left_.get());
    fft_.inverse_add(acc_b_right_.get() + current, out_b_right_.get());
    const float* window_b = every_block ? window_.get() : window_sum_.get();
    vector_mul_inplace_f32(window_b, out_b_left_.get(), frames_);
    vector_mul_inplace_f32(window_b, out_b_right_.get(), frames_);

    float* left = mix;
    float* right = mix + frames_;
    float* carry_left = carry_.get();
    float* carry_right = carry_.get() + frames_;
    vector_add_f32(out_a_left_.get(), carry_left, left, h);
    vector_add_f32(out_a_left_.get() + h, out_b_left_.get(), left + h, frames_ - h);
    vector_add_f32(out_a_right_.get(), carry_right, right, h);
    vector_add_f32(out_a_right_.get() + h, out_b_right_.get(), right + h, frames_ - h);
    vector_copy_f32(out_b_left_.get() + h, carry_left, frames_ - h);
    vector_copy_f32(out_b_right_.get() + h, carry_right, frames_ - h);

    vector_zero_c32(acc_b_left_.get() + current, slot_stride_);
    vector_zero_c32(acc_b_right_.get() + current, slot_stride_);
    vector_shift_left_f32(out_b_left_.get(), frames_, fft_size_);
    vector_shift_left_f32(out_b_right_.get(), frames_, fft_size_);
    if (stream_a) {
        vector_zero_c32(acc_a_left_.get() + current, slot_stride_);
        vector_zero_c32(acc_a_right_.get() + current, slot_stride_);
        vector_shift_left_f32(out_a_left_.get(), frames_, fft_size_);
        vector_shift_left_f32(out_a_right_.get(), frames_, fft_size_);
    }
    if (correction_renders_left_ > 0) --correction_renders_left_;
    if (++ring_slot_ == partition_count_) ring_slot_ = 0;
}

}  // namespace velmora
