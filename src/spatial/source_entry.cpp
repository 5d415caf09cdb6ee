#include "spatial/source_entry.h"

#include <algorithm>
#include <new>

namespace velmora {

frame_node* new_frame_node(int32_t samples) noexcept {
    auto* node = new (std::nothrow) frame_node;
    if (node == nullptr) return nullptr;
    node->samples = alloc_f32(samples);
    if (node->samples == nullptr) {
        delete node;
        return nullptr;
    }
    return node;
}

void delete_frame_node(frame_node* node) noexcept {
    if (node == nullptr) return;
    free_aligned(node->samples);
    delete node;
}

namespace {

template <typename T>
T* checked(T* block) {
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

int32_t filter_partition_stride(int32_t fft_size) {
    constexpr int32_t complex_per_line = 64 / sizeof(complex_f32);
    return (fft_size / 2 + 1 + complex_per_line - 1) / complex_per_line * complex_per_line;
}

source_entry::source_entry(int32_t id, int32_t channels_in, int32_t frames, int32_t fft_size,
                           int32_t partition_count)
    : block_samples(channels_in * frames), participant_id(id), channel_count(channels_in) {
    // A constructor that throws runs no destructor: release what was taken so far.
    try {
        const int32_t used = std::clamp(channel_count, 0, 2);
        for (int32_t c = 0; c < used; ++c) {
            channels[c].frame = checked(alloc_f32(frames));
        }
        const int32_t filter_length = filter_partition_stride(fft_size) * partition_count;
        filter_left = checked(alloc_c32(filter_length));
        filter_right = checked(alloc_c32(filter_length));
        previous_frame = checked(alloc_f32(frames));
        vector_zero_f32(previous_frame, frames);
    } catch (...) {
        release();
        throw;
    }
}

source_entry::~source_entry() { release(); }

void source_entry::release() noexcept {
    clear_queue();
    while (spare_nodes != nullptr) {
        frame_node* next = spare_nodes->next;
        delete_frame_node(spare_nodes);
        spare_nodes = next;
    }
    for (auto& channel : channels) {
        free_aligned(channel.frame);
        channel = source_channel{};
    }
    free_aligned(filter_left);
    free_aligned(filter_right);
    free_aligned(previous_frame);
    filter_left = filter_right = nullptr;
    previous_frame = nullptr;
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
