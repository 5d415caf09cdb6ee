// A talker's blocks transformed once for every listener that renders them binaurally. The
// renderer's two crossfaded streams of a block depend only on the talker's audio: stream A is the
// previous block, stream B the previous block's second half followed by this block's first half.
// The talker keeps the samples of both windows of each block in a slot when the block arrives and
// hands the slot, with the block, to every listener's queue; the first listener that renders the
// block binaurally transforms each window it needs into the slot for all the others, so a talker
// that no listener renders in 3D takes no transform at all. (A renderer that runs stream B alone,
// where it stands for both, never asks for stream A's.) The per-pair gains are scalars the
// renderer applies to the spectra.
//
// The slots are counted by the number of holders: the talker while it fans the block out, each
// queue node that carries it, and each listener's entry while its rendering needs it. Only the
// talker writes a slot's samples, and only into one nobody holds; holders read them. Each spectrum
// is written once, by the holder that claims it; the others read it once it is marked ready, or,
// while the claimant is still at it, transform the same samples for themselves (the same numbers:
// the transforms share one plan and stage their input alike). So no lock is needed beyond the
// ones that already order a block's push before its pull.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "dsp/aligned_buffer.h"
#include "dsp/half_spectrum_fft.h"

namespace velmora {

// One talker block and its two half spectra, in the renderer's layout (fft_size / 2 + 1 bins),
// each taken on first use.
struct block_spectra {
    // The talker's block number: consecutive blocks have consecutive numbers.
    int64_t sequence = -1;
    int32_t frames = 0;
    // frames - frames / 2 samples of the previous block's second half, then the block's frames:
    // the straddling window starts at the beginning, the block at frames - frames / 2.
    float* samples = nullptr;
    complex_f32* whole = nullptr;     // the block, zero-padded: stream A of the next block
    complex_f32* straddle = nullptr;  // previous block's second half, this block's first half
    // Holders of the slot; the talker rewrites it only at 0. Acquire/release pairs order a
    // holder's last read before the talker's next write.
    std::atomic<int32_t> holders{0};
    // Each spectrum's state: spectrum_empty, then spectrum_claimed by the holder transforming it,
    // then spectrum_ready (released after the writes, acquired before the reads).
    std::atomic<int32_t> whole_state{0};
    std::atomic<int32_t> straddle_state{0};
};

// Adds a holder to spectra that one is already held by the caller. Null does nothing.
void hold_block_spectra(block_spectra* spectra) noexcept;
// Drops one holder. Null does nothing.
void release_block_spectra(block_spectra* spectra) noexcept;

// The held block's whole and straddling spectra: the slot's, transformed by fft (of the talker's
// transform size) on first use; while another holder is transforming the same spectrum, the
// caller's own transform into scratch (bins() values, 64-byte aligned), which is returned.
// Allocates nothing and takes no lock.
const complex_f32* whole_spectrum(block_spectra& spectra, half_spectrum_fft& fft,
                                  complex_f32* scratch);
const complex_f32* straddle_spectrum(block_spectra& spectra, half_spectrum_fft& fft,
                                     complex_f32* scratch);

class talker_spectra {
public:
    // Slots a talker has: enough for its listeners' queues of up to max_shared_depth blocks and
    // the two blocks each rendering holds, with room for jitter between them.
    static constexpr int32_t slot_count = 16;
    // A block queued behind this many others goes without spectra: a listener that far behind
    // transforms for itself rather than keep slots from the others.
    static constexpr int32_t max_shared_depth = 4;
    // A listener this many blocks behind lets go of every slot it holds, so listeners that stop
    // pulling do not run the talker out of slots.
    static constexpr int32_t stale_depth = 2 * max_shared_depth;

    // frames per block, fft_size the renderer's transform size (a power of two >= 2 x frames).
    // Allocates everything; throws std::bad_alloc when memory runs out.
    talker_spectra(int32_t frames, int32_t fft_size);
    talker_spectra(const talker_spectra&) = delete;
    talker_spectra& operator=(const talker_spectra&) = delete;

    // Keeps the first frames values of block (channel 0) in a free slot, its spectra not yet
    // taken, and returns it held once for the caller, who releases it after the fan-out; null
    // when every slot is held (listeners then transform for themselves). Every call numbers a
    // block, slot or not. Talker's thread, under its input mutex; allocates nothing.
    block_spectra* share_block(const float* block);

private:
    // Configuration.
    int32_t frames_;
    int32_t stride_;         // complex values per spectrum, padded to whole 64-byte lines
    int32_t sample_stride_;  // floats per slot's samples, padded to whole 64-byte lines

    // State.
    aligned_c32 storage_;  // slot_count x 2 spectra
    aligned_f32 samples_;  // slot_count x the samples of both windows
    std::array<block_spectra, slot_count> slots_;
    int64_t sequence_ = 0;
    aligned_f32 previous_tail_;  // the last block's second half; zero before the first block
};

}  // namespace velmora
