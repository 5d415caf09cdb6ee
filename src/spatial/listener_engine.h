// The mix of one hearing participant: one source_entry per other participant of the room, each
// with the queue of blocks its talker pushed, and once per output block the sum (or binaural
// rendering) of at most one block per source.
//
// All audio is 32-bit float, 48 kHz, planar, `frames` samples per channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "spatial/hrtf_renderer.h"
#include "spatial/source_entry.h"

namespace velmora {

class spatial_setup;

class listener_engine {
public:
    // Gain of a mono source on each side of the plain mix: 1/sqrt(2) as a float (-3 dB).
    static constexpr float mono_side_gain = 0.70710677f;
    // Gain of the binaural mix.
    static constexpr float binaural_gain = 1.07f;

    // setup is not owned and must outlive the engine; crossfade chooses how the renderer computes
    // its crossfaded streams (see hrtf_renderer.h). Takes no lock.
    listener_engine(
        const spatial_setup* setup, int32_t frames,
        hrtf_renderer::crossfade crossfade = hrtf_renderer::crossfade::on_filter_change);
    // Takes no lock: the owner guarantees nobody else uses the engine.
    ~listener_engine();
    listener_engine(const listener_engine&) = delete;
    listener_engine& operator=(const listener_engine&) = delete;

    // Registers a source with its channel count; duplicates are allowed. Returns the id.
    // talker_gap, when not null, is the talker's flag that a mix raises when it finds the source's
    // queue empty after it delivered; it must outlive the entry. Allocates the pair's buffers
    // (std::bad_alloc when memory runs out). Any thread.
    int32_t add_source(int32_t id, int32_t channel_count, std::atomic<bool>* talker_gap = nullptr);
    // Whether a source with that id is registered. Any thread.
    bool has_source(int32_t id);
    // Takes the first entry of that id out of the mix and frees it with its queued blocks, on the
    // calling thread and after releasing the lock, so that no mix frees a departed source. Any
    // thread but the listener's output: it is a departure, not an audio call.
    void remove_source(int32_t id);

    // Pair geometry, stored per source (the room holds its participants lock exclusively).
    // A whole place at once: the pair's filters are built for it here, so that the next mix does
    // not pay for a join or a move; an unchanged place changes nothing. The distance splits as in
    // set_source_distance; a negative one keeps the stored distance.
    void set_source_position(int32_t id, int32_t azimuth_deg, int32_t elevation_deg,
                             int32_t distance);
    // One value at a time: the filters follow at the next mix.
    void set_source_azimuth(int32_t id, int32_t azimuth_deg);
    void set_source_elevation(int32_t id, int32_t elevation_deg);
    // Splits d at 300 into the stored distance and the excess; a negative d changes nothing.
    void set_source_distance(int32_t id, int32_t distance);
    // The stored values (0 for an unknown id); the distance is the whole, excess included.
    int32_t get_source_azimuth(int32_t id);
    int32_t get_source_elevation(int32_t id);
    int32_t get_source_distance(int32_t id);

    // What push_frame did with a block. The room passes over a missing entry but reports missing
    // memory: the listener then never hears that block.
    static constexpr int32_t push_queued = 1;
    static constexpr int32_t push_no_source = 0;
    static constexpr int32_t push_out_of_memory = -1;

    // Queues a copy of one block (channel_count x frames planar floats) scaled by gain, with the
    // talker's spectra of it when it has them (held by the queue; see talker_spectra.h). Returns
    // push_queued, push_no_source when no entry has that id, or push_out_of_memory when memory
    // for the block cannot be had; in both of the latter nothing is queued and the queue is as it
    // was. A queue already holding max_queued_blocks loses its oldest block. Talker's thread,
    // under its input mutex.
    int32_t push_frame(int32_t id, const float* samples, float gain,
                       block_spectra* spectra = nullptr);
    // Writes the stereo mix (2 x frames, left block then right block) of at most one queued
    // block per source into out, rendered binaurally when params ask for 3D mixing without the
    // stereo bypass. A rendering that resumes after mixes summed plainly starts afresh, holding
    // nothing from before. A source with nothing queued is heard as if it had queued silence:
    // its rendering plays out on time, and its next block follows silence. Returns frames, or 0
    // with out all zero when no source delivered and no rendering is left to play out.
    // Listener's thread, under its output mutex. Takes the engine mutex only; allocates nothing.
    int32_t mix(float* out, const listener_params& params);
    // Drops every queued block of one source; what is already rendering plays out on time.
    void clear_source(int32_t id);
    // Drops every queued block of every source and everything the rendering holds: nothing from
    // before is heard afterwards.
    void clear_all();

    int32_t frames() const { return frames_; }
    // Number of entries (for tests and diagnostics).
    int32_t entry_count();
    // Number of blocks queued for the first entry of that id (for tests and diagnostics).
    int32_t queued_blocks(int32_t id);
    // Whether the filters of the first entry of that id are built for its place (for tests and
    // diagnostics).
    bool filters_prepared(int32_t id);

private:
    // The first entry with that id; the caller holds engine_mutex_.
    source_entry* find_source(int32_t id);
    // The index in sources_ of the first entry with that id; sources_.size() when there is none.
    std::size_t position_of(int32_t id) const;
    static void sum_source(source_entry& entry, float* out, int32_t frames);
    // Stores distance into the entry, split at the HRIR layers' reach; false when negative.
    static bool store_distance(source_entry& entry, int32_t distance);

    // Configuration.
    int32_t frames_;
    const spatial_setup* setup_;
    // Binaural rendering when 3D mixing is on and the stereo bypass is off; destroyed first.
    std::unique_ptr<hrtf_renderer> renderer_;

    // State.
    std::vector<source_entry*> sources_;  // owned, in the order of addition
    // The entries' ids in the same order: a talker's push finds its entry without reading the
    // other entries.
    std::vector<int32_t> source_ids_;
    // A mix delivered blocks summed plainly since the renderer last ran (3D mixing off or the
    // stereo bypass on); a mix without blocks does not count, as nothing advances then.
    bool renderer_passed_over_ = false;
    // Guards sources_, every entry with its queue, and the renderer. Taken after the owner's
    // input or output mutex.
    std::mutex engine_mutex_;
};

}  // namespace velmora
