#include "spatial/source_entry.h"

#include <algorithm>
#include <new>

namespace velmora {

frame_node* new_frame_node(int32_t samples) noexcept {
    auto* node = new (std::nothrow) frame_node;
    if (node == nullptr) return nullptr;
    node->samples.reset(alloc_f32(samples));
    if (!node->samples) {
        delete node;
        return nullptr;
    }
    return node;
}

void delete_frame_node(frame_node* node) noexcept { delete node; }

int32_t filter_partition_stride(int32_t fft_size) {
    constexpr int32_t complex_per_line = 64 / sizeof(complex_f32);
    return (fft_size / 2 + 1 + complex_per_line - 1) / complex_per_line * complex_per_line;
}

source_entry::source_entry(int32_t id, int32_t channels_in, int32_t frames, int32_t fft_size,
                           int32_t partition_count)
    : block_samples(channels_in * frames), participant_id(id), channel_count(channels_in) {
    const int32_t used = std::clamp(channel_count, 0, 2);
    for (int32_t c = 0; c < used; ++c) channels[c].frame = make_aligned_f32(frames);
    const int32_t filter_length = filter_partition_stride(fft_size) * partition_count;
    filter_left = make_aligned_c32(filter_length);
    filter_right = make_aligned_c32(filter_length);
    previous_frame = make_zeroed_f32(frames);
}

source_entry::~source_entry() {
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
    node->count = 0;
    return node;
}

void source_entry::recycle(frame_node* node) noexcept {
    node->next = spare_nodes;
    node->count = 0;
    spare_nodes = node;
}

}  // namespace velmora
