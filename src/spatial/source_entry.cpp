/*
 * Keeps one source's queue of blocks and a free list of spent nodes. Loading a block swaps its
 * sample buffer with the entry's block and puts the node back on the free list, so steady play
 * copies no samples and uses no heap. The constructor makes two zeroed nodes up front. The
 * destructor frees the spectra, the queued nodes and the spare nodes. A spectra pointer is set to
 * null whenever it is released, so no spectra are released twice.
 */
#include "spatial/source_entry.h"

#include <new>
#include <utility>

namespace velmora {

frame_node* new_frame_node(int32_t samples) noexcept {
    auto* node = new (std::nothrow) frame_node;
    if (node == nullptr) return nullptr;
    node->samples.reset(alloc_f32(samples));
    // If the samples cannot be allocated, the node itself is freed, so no half-built node is
    // returned.
    if (!node->samples) {
        delete node;
        return nullptr;
    }
    return node;
}

void delete_frame_node(frame_node* node) noexcept {
    // The spectra are released only for a real node; deleting null is a no-op.
    if (node != nullptr) release_block_spectra(node->spectra);
    delete node;
}

int32_t filter_partition_stride(int32_t fft_size) {
    constexpr int32_t complex_per_line = 64 / sizeof(complex_f32);
    // Example with 8-byte complex values: 8 fit in one line, so fft_size 2048 gives 1025 bins,
    // rounded up to 1032.
    return (fft_size / 2 + 1 + complex_per_line - 1) / complex_per_line * complex_per_line;
}

source_entry::source_entry(int32_t id, int32_t channels_in, int32_t frames, int32_t fft_size,
                           int32_t partition_count)
    : block_samples(channels_in * frames), participant_id(id), channel_count(channels_in) {
    const int32_t filter_length = filter_partition_stride(fft_size) * partition_count;
    filter_left = make_aligned_c32(filter_length);
    filter_right = make_aligned_c32(filter_length);
    // Node-sized, as they trade places with the nodes' buffers.
    block = make_zeroed_f32(block_samples);
    previous_frame = make_zeroed_f32(block_samples);
    // The two nodes a queue that keeps up needs (the block and the empty tail), had and touched
    // now, so the talker's first pushes take no memory on the audio path.
    for (int32_t n = 0; n < 2; ++n) {
        frame_node* node = new_frame_node(block_samples);
        if (node == nullptr) {
            // The second allocation failed, so free the first node, which is already on the spare
            // list, before throwing.
            while (spare_nodes != nullptr)
                delete_frame_node(std::exchange(spare_nodes, spare_nodes->next));
            throw std::bad_alloc();
        }
        // Zeroing writes to the memory now, so the first pushes do not touch new pages.
        vector_zero_f32(node->samples.get(), block_samples);
        recycle(node);
    }
}

source_entry::~source_entry() {
    forget_spectra();
    clear_queue();
    while (spare_nodes != nullptr) {
        frame_node* next = spare_nodes->next;
        delete_frame_node(spare_nodes);
        spare_nodes = next;
    }
}

void source_entry::clear_queue() noexcept {
    frame_node* node = queue_head;
    while (node != nullptr) {
        frame_node* next = node->next;
        delete_frame_node(node);
        node = next;
    }
    queue_head = nullptr;
    queue_tail = nullptr;
    queued_blocks = 0;
}

frame_node* source_entry::take_node() noexcept {
    if (spare_nodes == nullptr) return new_frame_node(block_samples);
    frame_node* node = spare_nodes;
    spare_nodes = node->next;
    node->next = nullptr;
    // Setting count to 0 makes a reused node read as an empty tail until it is filled.
    node->count = 0;
    return node;
}

void source_entry::recycle(frame_node* node) noexcept {
    node->next = spare_nodes;
    node->count = 0;
    spare_nodes = node;
}

void source_entry::load_queued_block() noexcept {
    frame_node* head = queue_head;
    // Both buffers are block_samples long, so the swap is safe. The node leaves with the buffer of
    // the old block.
    std::swap(block, head->samples);
    release_block_spectra(spectra);
    // Nulling the node's pointer keeps recycle or a later delete from releasing these spectra a
    // second time.
    spectra = std::exchange(head->spectra, nullptr);
    block_gain = head->gain;
    block_is_silence = false;
    // queue_tail is left alone: the empty tail node stays where it is, and head may now point at
    // it.
    queue_head = head->next;
    --queued_blocks;
    recycle(head);
}

void source_entry::load_silence() noexcept {
    vector_zero_f32(block.get(), block_samples);
    release_block_spectra(std::exchange(spectra, nullptr));
    block_gain = 1.0f;
    block_is_silence = true;
}

void source_entry::forget_spectra() noexcept {
    release_block_spectra(std::exchange(spectra, nullptr));
    release_block_spectra(std::exchange(previous_spectra, nullptr));
}

void source_entry::forget_previous_block() noexcept {
    forget_spectra();
    vector_zero_f32(previous_frame.get(), block_samples);
    previous_holds_audio = false;
    previous_gain = 1.0f;
    previous_distance_gain = 1.0f;
}

void source_entry::forget_all_spectra() noexcept {
    forget_spectra();
    // Only the spectra are dropped. The queued samples and the nodes stay.
    for (frame_node* node = queue_head; node != nullptr; node = node->next) {
        release_block_spectra(std::exchange(node->spectra, nullptr));
    }
}

}  // namespace velmora
