#include "spatial/listener_engine.h"

#include <algorithm>
#include <new>

#include "spatial/spatial_setup.h"

namespace velmora {

namespace {

// Pair distances beyond this are kept apart as the excess: the HRIR layers reach 300 units.
constexpr int32_t max_layer_distance = 300;

}  // namespace

listener_engine::listener_engine(const spatial_setup* setup, int32_t frames,
                                 hrtf_renderer::crossfade crossfade)
    : frames_(frames),
      setup_(setup),
      renderer_(std::make_unique<hrtf_renderer>(setup, frames, crossfade)) {
    sources_.reserve(200);
    source_ids_.reserve(200);
}

listener_engine::~listener_engine() {
    renderer_.reset();
    for (source_entry* entry : sources_) delete entry;
    sources_.clear();
    source_ids_.clear();
}

int32_t listener_engine::add_source(int32_t id, int32_t channel_count,
                                    std::atomic<bool>* talker_gap) {
    // The pair's buffers are made outside the lock: audio of other sources goes on meanwhile.
    auto* entry =
        new source_entry(id, channel_count, frames_, setup_->fft_size, setup_->partition_count);
    entry->talker_gap = talker_gap;
    std::lock_guard lock(engine_mutex_);
    try {
        source_ids_.push_back(id);
        sources_.push_back(entry);
    } catch (...) {
        if (source_ids_.size() > sources_.size()) source_ids_.pop_back();
        delete entry;
        throw;
    }
    return id;
}

std::size_t listener_engine::position_of(int32_t id) const {
    return static_cast<std::size_t>(std::find(source_ids_.begin(), source_ids_.end(), id) -
                                    source_ids_.begin());
}

source_entry* listener_engine::find_source(int32_t id) {
    const std::size_t found = position_of(id);
    return found == sources_.size() ? nullptr : sources_[found];
}

bool listener_engine::has_source(int32_t id) {
    std::lock_guard lock(engine_mutex_);
    return find_source(id) != nullptr;
}

void listener_engine::remove_source(int32_t id) {
    source_entry* leaving = nullptr;
    {
        std::lock_guard lock(engine_mutex_);
        const std::size_t found = position_of(id);
        if (found == sources_.size()) return;
        leaving = sources_[found];
        // Keeps the order of the rest; allocates nothing.
        sources_.erase(sources_.begin() + static_cast<std::ptrdiff_t>(found));
        source_ids_.erase(source_ids_.begin() + static_cast<std::ptrdiff_t>(found));
    }
    // Freed here, on the thread of the departure, and without the lock: the mix neither frees
    // it nor waits for it.
    delete leaving;
}

void listener_engine::set_source_azimuth(int32_t id, int32_t azimuth_deg) {
    std::lock_guard lock(engine_mutex_);
    if (source_entry* entry = find_source(id)) {
        entry->azimuth = azimuth_deg;
        entry->position_changed = true;
    }
}

void listener_engine::set_source_elevation(int32_t id, int32_t elevation_deg) {
    // The pair update always sets the azimuth first, which raises position_changed for both.
    std::lock_guard lock(engine_mutex_);
    if (source_entry* entry = find_source(id)) entry->elevation = elevation_deg;
}

bool listener_engine::store_distance(source_entry& entry, int32_t distance) {
    if (distance < 0) return false;
    if (distance < max_layer_distance) {
        entry.distance = distance;
        entry.distance_excess = 0;
    } else {
        entry.distance = max_layer_distance;
        entry.distance_excess = distance - max_layer_distance;
    }
    return true;
}

void listener_engine::set_source_distance(int32_t id, int32_t distance) {
    std::lock_guard lock(engine_mutex_);
    source_entry* entry = find_source(id);
    if (entry != nullptr && store_distance(*entry, distance)) entry->position_changed = true;
}

void listener_engine::set_source_position(int32_t id, int32_t azimuth_deg, int32_t elevation_deg,
                                          int32_t distance) {
    std::lock_guard lock(engine_mutex_);
    source_entry* entry = find_source(id);
    if (entry == nullptr) return;
    const int32_t old_distance = entry->distance, old_excess = entry->distance_excess;
    store_distance(*entry, distance);
    if (entry->azimuth != azimuth_deg || entry->elevation != elevation_deg ||
        entry->distance != old_distance || entry->distance_excess != old_excess) {
        entry->azimuth = azimuth_deg;
        entry->elevation = elevation_deg;
        entry->position_changed = true;
    }
    renderer_->prepare_source_filters(*entry);
}

int32_t listener_engine::get_source_azimuth(int32_t id) {
    std::lock_guard lock(engine_mutex_);
    const source_entry* entry = find_source(id);
    return entry != nullptr ? entry->azimuth : 0;
}

int32_t listener_engine::get_source_elevation(int32_t id) {
    std::lock_guard lock(engine_mutex_);
    const source_entry* entry = find_source(id);
    return entry != nullptr ? entry->elevation : 0;
}

int32_t listener_engine::get_source_distance(int32_t id) {
    std::lock_guard lock(engine_mutex_);
    const source_entry* entry = find_source(id);
    return entry != nullptr ? entry->distance + entry->distance_excess : 0;
}

int32_t listener_engine::push_frame(int32_t id, const float* samples, float gain,
                                    block_spectra* spectra) {
    std::lock_guard lock(engine_mutex_);
    source_entry* entry = find_source(id);
    if (entry == nullptr) return push_no_source;
    const int32_t block_samples = entry->block_samples;

    // The node to fill and the fresh empty tail behind it are both had before anything changes,
    // so a failed allocation leaves the queue as it was.
    frame_node* target = entry->queue_tail;
    frame_node* fresh_target = nullptr;
    if (target == nullptr) {
        fresh_target = entry->take_node();
        if (fresh_target == nullptr) return push_out_of_memory;
        target = fresh_target;
    }
    frame_node* new_tail = nullptr;
    if (entry->queued_blocks >= source_entry::max_queued_blocks) {
        // A full queue drops its oldest block; that node becomes the new tail.
        new_tail = entry->queue_head;
        entry->queue_head = new_tail->next;
        --entry->queued_blocks;
        new_tail->next = nullptr;
        new_tail->count = 0;
        release_block_spectra(new_tail->spectra);
        new_tail->spectra = nullptr;
    } else {
        new_tail = entry->take_node();
        if (new_tail == nullptr) {
            if (fresh_target != nullptr) entry->recycle(fresh_target);
            return push_out_of_memory;
        }
    }
    if (fresh_target != nullptr) entry->queue_head = fresh_target;

    // Held before the samples are written: the atomic update then does not wait for their
    // stores. A listener this far behind renders from its samples and leaves the slots to the
    // others; one further behind, most likely no longer pulling, lets go of the slots it holds.
    if (entry->queued_blocks == talker_spectra::stale_depth) entry->forget_all_spectra();
    if (spectra != nullptr && entry->queued_blocks < talker_spectra::max_shared_depth) {
        hold_block_spectra(spectra);
        target->spectra = spectra;
    }
    // A float comparison: a NaN gain counts as different and is applied.
    if (gain != 1.0f) {
        vector_scale_f32(samples, target->samples.get(), gain, block_samples);
    } else {
        vector_copy_f32(samples, target->samples.get(), block_samples);
    }
    target->gain = gain;
    entry->active = true;
    target->count = frames_;
    target->next = new_tail;
    entry->queue_tail = new_tail;
    ++entry->queued_blocks;
    return push_queued;
}

void listener_engine::sum_source(source_entry& entry, float* out, int32_t frames) {
    float* left = out;
    float* right = out + frames;
    if (entry.channel_count == 1) {
        float* frame = entry.block.get();
        vector_scale_inplace_f32(frame, mono_side_gain, frames);
        vector_add_inplace_f32(frame, left, frames);
        vector_add_inplace_f32(frame, right, frames);
    } else if (entry.channel_count == 2) {
        vector_add_inplace_f32(entry.block.get(), left, frames);
        vector_add_inplace_f32(entry.block.get() + frames, right, frames);
    }
}

int32_t listener_engine::mix(float* out, const listener_params& params) {
    const bool binaural = params.mixing_3d && !params.stereo_bypass;

    vector_zero_f32(out, 2 * frames_);

    std::lock_guard lock(engine_mutex_);
    bool delivered = false;
    for (source_entry* entry : sources_) {
        if (!entry->active) continue;
        if (entry->queue_head == nullptr || entry->queue_head->count < frames_) {
            // The talker missed this period: it drops what its stages hold before its next block.
            if (entry->talker_gap != nullptr) {
                entry->talker_gap->store(true, std::memory_order_relaxed);
            }
            if (binaural && entry->previous_holds_audio) {
                // Rendered as a period of silence, so the last block's rendering plays out on time
                // and the next block follows silence.
                entry->load_silence();
                delivered = true;
                continue;
            }
            entry->active = false;
            // A gap: the next block does not continue the spectra held.
            entry->forget_spectra();
            continue;
        }
        entry->load_queued_block();
        if (!binaural) {
            entry->forget_spectra();
            sum_source(*entry, out, frames_);
        }
        delivered = true;
    }
    // Mixes summed plainly leave the rendering's tail out of date too.
    if (!binaural && renderer_->holds_tail()) renderer_passed_over_ = true;
    if (!delivered && !(binaural && renderer_->holds_tail())) return 0;

    if (binaural && renderer_passed_over_) {
        // Blocks went past the renderer in the plain mix: its pending tails and the blocks it
        // kept are out of date, and the rendering starts again as for new sources.
        renderer_->reset();
        for (source_entry* entry : sources_) entry->forget_previous_block();
    }
    renderer_passed_over_ = !binaural;
    if (binaural) {
        // Overwrites out from the entries still active: those that delivered above.
        renderer_->render(out, sources_, params);
        vector_scale_inplace_f32(out, binaural_gain, 2 * frames_);
    }
    return frames_;
}

void listener_engine::clear_source(int32_t id) {
    std::lock_guard lock(engine_mutex_);
    if (source_entry* entry = find_source(id)) entry->clear_queue();
}

void listener_engine::clear_all() {
    std::lock_guard lock(engine_mutex_);
    for (source_entry* entry : sources_) {
        entry->clear_queue();
        entry->forget_previous_block();
    }
    renderer_->reset();
}

int32_t listener_engine::entry_count() {
    std::lock_guard lock(engine_mutex_);
    return static_cast<int32_t>(sources_.size());
}

bool listener_engine::filters_prepared(int32_t id) {
    std::lock_guard lock(engine_mutex_);
    const source_entry* entry = find_source(id);
    return entry != nullptr && !entry->position_changed;
}

int32_t listener_engine::queued_blocks(int32_t id) {
    std::lock_guard lock(engine_mutex_);
    const source_entry* entry = find_source(id);
    return entry != nullptr ? entry->queued_blocks : 0;
}

}  // namespace velmora
