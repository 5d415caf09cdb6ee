#include "spatial/talker_spectra.h"

#include "spatial/source_entry.h"

namespace velmora {

namespace {

constexpr int32_t spectrum_empty = 0;
constexpr int32_t spectrum_claimed = 1;
constexpr int32_t spectrum_ready = 2;

// The spectrum of count samples from src in target, transformed by the first caller that claims
// it; see whole_spectrum.
const complex_f32* shared_spectrum(std::atomic<int32_t>& state, complex_f32* target,
                                   const float* src, int32_t count, half_spectrum_fft& fft,
                                   complex_f32* scratch) {
    int32_t seen = state.load(std::memory_order_acquire);
    if (seen == spectrum_empty &&
        state.compare_exchange_strong(seen, spectrum_claimed, std::memory_order_acquire)) {
        fft.forward(src, count, target);
        state.store(spectrum_ready, std::memory_order_release);
        return target;
    }
    if (seen == spectrum_ready) return target;
    // Claimed by a holder on another thread that has not finished: the same transform here.
    fft.forward(src, count, scratch);
    return scratch;
}

}  // namespace

void hold_block_spectra(block_spectra* spectra) noexcept {
    // A new holder always comes from an existing one, which orders it after the talker's writes.
    if (spectra != nullptr) spectra->holders.fetch_add(1, std::memory_order_relaxed);
}

void release_block_spectra(block_spectra* spectra) noexcept {
    if (spectra != nullptr) spectra->holders.fetch_sub(1, std::memory_order_acq_rel);
}

const complex_f32* whole_spectrum(block_spectra& spectra, half_spectrum_fft& fft,
                                  complex_f32* scratch) {
    const int32_t tail = spectra.frames - spectra.frames / 2;
    return shared_spectrum(spectra.whole_state, spectra.whole, spectra.samples + tail,
                           spectra.frames, fft, scratch);
}

const complex_f32* straddle_spectrum(block_spectra& spectra, half_spectrum_fft& fft,
                                     complex_f32* scratch) {
    return shared_spectrum(spectra.straddle_state, spectra.straddle, spectra.samples,
                           spectra.frames, fft, scratch);
}

talker_spectra::talker_spectra(int32_t frames, int32_t fft_size)
    : frames_(frames),
      stride_(filter_partition_stride(fft_size)),
      sample_stride_((2 * frames - frames / 2 + 15) / 16 * 16),
      storage_(make_aligned_c32(2 * slot_count * stride_)),
      samples_(make_aligned_f32(slot_count * sample_stride_)),
      previous_tail_(make_zeroed_f32(frames - frames / 2)) {
    for (int32_t s = 0; s < slot_count; ++s) {
        slots_[s].frames = frames;
        slots_[s].samples = samples_.get() + static_cast<std::ptrdiff_t>(s) * sample_stride_;
        slots_[s].whole = storage_.get() + static_cast<std::ptrdiff_t>(2 * s) * stride_;
        slots_[s].straddle = slots_[s].whole + stride_;
    }
}

block_spectra* talker_spectra::share_block(const float* block) {
    const int32_t tail = frames_ - frames_ / 2;
    // The first free slot: with listeners keeping up, two slots take turns, and their spectra and
    // samples stay in cache for the listeners that read them.
    block_spectra* free_slot = nullptr;
    for (block_spectra& slot : slots_) {
        if (slot.holders.load(std::memory_order_acquire) == 0) {
            free_slot = &slot;
            break;
        }
    }
    if (free_slot != nullptr) {
        vector_copy_f32(previous_tail_.get(), free_slot->samples, tail);
        vector_copy_f32(block, free_slot->samples + tail, frames_);
        free_slot->whole_state.store(spectrum_empty, std::memory_order_relaxed);
        free_slot->straddle_state.store(spectrum_empty, std::memory_order_relaxed);
        free_slot->sequence = sequence_;
        free_slot->holders.store(1, std::memory_order_relaxed);
    }
    ++sequence_;
    vector_copy_f32(block + frames_ / 2, previous_tail_.get(), tail);
    return free_slot;
}

}  // namespace velmora
