// A talker's blocks transformed once for every listener that renders them binaurally. The
// renderer's two crossfaded streams of a block depend only on the talker's audio: stream A is the
// previous block, stream B the previous block's second half followed by this block's first half.
// The talker takes both half spectra of each block when it arrives and hands them, with the block,
// to every listener's queue; the per-pair gains are scalars the renderer applies to the spectra.
//
// The spectra live in a few slots, each counted by the number of holders: the talker while it fans
// the block out, each queue node that carries it, and each listener's entry while its rendering
// needs it. Only the talker writes a slot, and only one nobody holds; holders read and release.
// So no lock is needed beyond the ones that already order a block's push before its pull.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "dsp/aligned_buffer.h"
#include "dsp/half_spectrum_fft.h"

namespace velmora {

// The two half spectra of one talker block, in the renderer's layout (fft_size / 2 + 1 bins).
struct block_spectra {
    // The talker's block number: consecutive blocks have consecutive numbers.
    int64_t sequence = -1;
    complex_f32* whole = nullptr;     // the block, zero-padded: stream A of the next block
    complex_f32* straddle = nullptr;  // previous block's second half, this block's first half
    // Holders of the slot; the talker rewrites it only at 0. Acquire/release pairs order a
    // holder's last read before the talker's next write.
    std::atomic<int32_t> holders{0};
};

// Adds a holder to spectra that one is already held by the caller. Null does nothing.
void hold_block_spectra(block_spectra* spectra) noexcept;
// Drops one holder. Null does nothing.
void release_block_spectra(block_spectra* spectra) noexcept;

class talker_spectra {
public:
    // Slots a talker has: enough for its listeners' queues of up to max_shared_depth blocks and
    // the two blocks each rendering holds, with room for jitter between them.
    static constexpr int32_t slot_count = 16;
    // A block queued behind this many others goes without spectra: a listener that far behind
    // transforms for itself rather than keep slots from the others.
    static constexpr int32_t max_shared_depth = 4;

    // frames per block, fft_size the renderer's transform size (a power of two >= 2 x frames).
    // Allocates everything; throws std::bad_alloc when memory runs out.
    talker_spectra(int32_t frames, int32_t fft_size);
    talker_spectra(const talker_spectra&) = delete;
    talker_spectra& operator=(const talker_spectra&) = delete;

    // Transforms the first frames values of block (channel 0) into a free slot and returns it
    // held once for the caller, who releases it after the fan-out; null when every slot is held
    // (listeners then transform for themselves). Every call numbers a block, slot or not.
    // Talker's thread, under its input mutex; allocates nothing.
    block_spectra* transform(const float* block);

private:
    // Configuration.
    int32_t frames_;
    int32_t stride_;  // complex values per spectrum, padded to whole 64-byte lines

    // State.
    aligned_c32 storage_;  // slot_count x 2 spectra
    std::array<block_spectra, slot_count> slots_;
    int32_t next_slot_ = 0;
    int64_t sequence_ = 0;
    aligned_f32 previous_tail_;  // the last block's second half; zero before the first block
    half_spectrum_fft fft_;
};

}  // namespace velmora
