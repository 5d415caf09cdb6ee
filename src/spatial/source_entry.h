// One source of a listener's mix: the queue of blocks its talker pushed for this listener, the
// pair geometry, and the per-source state of the binaural renderer.
#pragma once

#include <atomic>
#include <cstdint>

#include "dsp/aligned_buffer.h"
#include "dsp/vector_math.h"
#include "spatial/talker_spectra.h"

namespace velmora {

// One queued block. The node comes from the general heap, its samples from the aligned allocator.
struct frame_node {
    frame_node* next = nullptr;
    // 0 while the node is the empty tail of its queue, `frames` once it holds a block.
    int32_t count = 0;
    aligned_f32 samples;  // channel_count x frames, planar
    float gain = 1.0f;    // the gain the samples were scaled by when queued
    // The block's spectra, held by the node; null when the talker had none for it.
    block_spectra* spectra = nullptr;
};

// A node with room for `samples` floats, or null when either allocation fails (nothing leaks).
frame_node* new_frame_node(int32_t samples) noexcept;
void delete_frame_node(frame_node* node) noexcept;

// Complex values per partition of a pair's filters (and per slot of the renderer's rings): the
// half spectrum, bins 0 .. fft_size / 2, padded to whole 64-byte lines.
int32_t filter_partition_stride(int32_t fft_size);

// Renderer state of one source channel.
struct source_channel {
    float corner_weight[8] = {};
    int32_t corner_row[8] = {};
};

// Owned by its listener_engine; every field is guarded by the engine's mutex.
struct source_entry {
    // Blocks from a talker whose listener never pulls are dropped oldest first beyond this many.
    static constexpr int32_t max_queued_blocks = 100;

    // Allocates every buffer of the pair for a source of 1 or 2 channels; throws std::bad_alloc
    // when memory runs out.
    source_entry(int32_t participant_id, int32_t channel_count, int32_t frames, int32_t fft_size,
                 int32_t partition_count);
    ~source_entry();
    source_entry(const source_entry&) = delete;
    source_entry& operator=(const source_entry&) = delete;

    // Frees every queued block; the queue is empty (no tail node) afterwards.
    void clear_queue() noexcept;
    // A node for one block: a recycled one when there is one, else a new one (null when memory
    // cannot be had). Recycling keeps the heap out of the steady audio path.
    frame_node* take_node() noexcept;
    void recycle(frame_node* node) noexcept;
    // Moves the queue's first block into block, with its gain and spectra, by trading buffers
    // with the node, which is recycled. The queue must hold a filled node.
    void load_queued_block() noexcept;
    // Makes block a period of silence, for a source that queued nothing this period while the
    // rendering of its previous block has yet to play out.
    void load_silence() noexcept;
    // Lets go of the spectra the entry holds: what follows is not a continuation of them.
    void forget_spectra() noexcept;
    // Lets go of the spectra the entry and its queued blocks hold.
    void forget_all_spectra() noexcept;
    // Forgets the previous block the renderer keeps (zero, unscaled, no spectra): the next
    // rendering begins from silence, as for a new source.
    void forget_previous_block() noexcept;

    // Queue: filled nodes from queue_head, then one empty node, queue_tail (after the first push).
    frame_node* queue_head = nullptr;
    frame_node* queue_tail = nullptr;
    int32_t queued_blocks = 0;          // filled nodes in the queue
    frame_node* spare_nodes = nullptr;  // consumed nodes kept for the next pushes
    int32_t block_samples;              // channel_count x frames

    source_channel channels[2];
    // partition_count partitions of filter_partition_stride(fft_size) complex values each.
    aligned_c32 filter_left;
    aligned_c32 filter_right;
    // The block taken from the queue for the current mix: channel_count x frames planar. It
    // trades buffers with the queue's nodes.
    aligned_f32 block;
    // block_samples floats, zero at creation; the renderer swaps it with block.
    aligned_f32 previous_frame;
    // The talker's spectra of block and of previous_frame, held by the entry (null when not had),
    // with what the previous block was scaled by as rendered.
    block_spectra* spectra = nullptr;
    block_spectra* previous_spectra = nullptr;
    float block_gain = 1.0f;              // the queue gain of block
    float previous_gain = 1.0f;           // everything the previous block was scaled by
    float previous_distance_gain = 1.0f;  // the distance gain the previous block was rendered with
    bool block_is_silence = false;        // block stands in for a period the source queued nothing
    // previous_frame is a block the talker queued: its rendering has yet to play out.
    bool previous_holds_audio = false;
    // Raised (relaxed) whenever a mix finds this source's queue empty after it delivered, so that
    // the talker's stages drop what they hold before its next block; null when nobody listens.
    // Belongs to the talker, which the room takes out of every engine before destroying it.
    std::atomic<bool>* talker_gap = nullptr;

    int32_t participant_id;
    int32_t distance = 0;          // pair distance clamped to 0..300 (the HRIR layers' reach)
    int32_t distance_excess = 0;   // the part of the distance beyond 300
    int32_t azimuth = 0;           // degrees, -180..180
    int32_t elevation = 0;         // degrees, -90..90
    int32_t channel_count;         // 1 or 2: the source's input channels
    bool reverb_state = true;      // the reverb control with which the filters were last built
    bool active = false;           // a block of this source may be queued
    bool position_changed = true;  // the pair values changed since the filters were built
};

}  // namespace velmora
