#include "spatial/talker_spectra.h"

#include "spatial/source_entry.h"

namespace velmora {

void hold_block_spectra(block_spectra* spectra) noexcept {
    // A new holder always comes from an existing one, which orders it after the talker's writes.
    if (spectra != nullptr) spectra->holders.fetch_add(1, std::memory_order_relaxed);
}

void release_block_spectra(block_spectra* spectra) noexcept {
    if (spectra != nullptr) spectra->holders.fetch_sub(1, std::memory_order_acq_rel);
}

talker_spectra::talker_spectra(int32_t frames, int32_t fft_size)
    : frames_(frames),
      stride_(filter_partition_stride(fft_size)),
      storage_(make_zeroed_c32(2 * slot_count * stride_)),
      previous_tail_(make_zeroed_f32(frames - frames / 2)),
      fft_(fft_size) {
    for (int32_t s = 0; s < slot_count; ++s) {
        slots_[s].whole = storage_.get() + static_cast<std::ptrdiff_t>(2 * s) * stride_;
        slots_[s].straddle = slots_[s].whole + stride_;
    }
}

block_spectra* talker_spectra::transform(const float* block) {
    const int32_t h = frames_ / 2;
    block_spectra* free_slot = nullptr;
    for (int32_t tried = 0; tried < slot_count && free_slot == nullptr; ++tried) {
        block_spectra& slot = slots_[next_slot_];
        if (++next_slot_ == slot_count) next_slot_ = 0;
        if (slot.holders.load(std::memory_order_acquire) == 0) free_slot = &slot;
    }
    if (free_slot != nullptr) {
        fft_.forward(block, frames_, free_slot->whole);
        fft_.forward(previous_tail_.get(), frames_ - h, block, h, free_slot->straddle);
        free_slot->sequence = sequence_;
        free_slot->holders.store(1, std::memory_order_relaxed);
    }
    ++sequence_;
    vector_copy_f32(block + h, previous_tail_.get(), frames_ - h);
    return free_slot;
}

}  // namespace velmora
