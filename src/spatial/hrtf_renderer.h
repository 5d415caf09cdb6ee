// Binaural rendering of a listener's sources: each source that delivered a block is attenuated by
// distance, convolved with a head-related transfer function pair interpolated for its direction
// and distance from the prepared HRTF set, and mixed into one stereo block, one block late.
//
// The convolution is partitioned in the frequency domain. All sources of a listener share the
// accumulator rings, so the inverse transforms per block do not grow with the number of sources.
// The ring hears partition j j blocks late, and the setup starts partition j at tap j x frames
// (spatial_setup.h), so at 480 and 960 frames too the rendering is the convolution with the whole
// response, not one whose later partitions land early by the blocks' shortfall from a power of two.
// Two streams run half a block apart, each shaped by a Hann window; overlapping them by half a
// block crossfades consecutive blocks.
//
// Both streams of a sample go through the same filter unless the pair's filter changes between
// the two renders that take it in: the second half of each block is in both streams at one
// render, the first half in stream B at one render and in stream A at the next. So the renderer
// runs one stream, the straddling one, through a ring whose output is weighted by the sum of the
// two windows, and stream A only carries a correction where a filter changed: the first half of
// the previous block through the new filter minus the old one. That is the two-stream rendering
// to rounding at the cost of one stream, and the stream A ring is transformed back only while a
// correction is in it. crossfade::every_block keeps both streams on every block, as the
// reference the single stream is tested against.
//
// Spectra of real signals are conjugate-symmetric, so the inner loop keeps bins 0 .. N/2 only:
// the source spectra, the rings and the interpolated filters hold that half, and the rings are
// turned back with complex-to-real transforms. A source's two spectra are normally the ones its
// talker shares with every listener (talker_spectra.h: taken by the first listener that renders
// them), times the pair's gain; when the talker
// had none, or they do not continue the block rendered last, or the gain changed between the two
// blocks, they are taken here from the samples. Either way each filter partition is read once
// for both streams.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/aligned_buffer.h"
#include "dsp/half_spectrum_fft.h"
#include "spatial/listener_params.h"
#include "spatial/source_entry.h"

namespace velmora {

class spatial_setup;

// The eight HRIR rows around a direction and distance, and their trilinear weights.
struct hrtf_corners {
    std::array<int32_t, 8> row{};
    std::array<float, 8> weight{};
};

// Corners of azimuth_deg (-180..180), elevation_deg (-90..90) and the layer distance (0..300):
// azimuth steps of 15 degrees, elevation steps of 30, layers 100 units apart. Values outside those
// ranges give rows outside the table, which the filter build skips.
hrtf_corners compute_hrtf_corners(int32_t azimuth_deg, int32_t elevation_deg, int32_t distance);

// The distance attenuation of a source: attenuation_db per 100 units over the distance, limited to
// max_distance, as an amplitude. 1 (no stage) when attenuation_db or layer_distance is 0. Formed
// in float, so no control value can overflow.
float distance_gain(int32_t attenuation_db, int32_t max_distance, int32_t layer_distance,
                    int32_t distance_excess);

class hrtf_renderer {
public:
    // How the two crossfaded streams are computed: as one stream with stream A only where a
    // pair's filter changed (the default), or both on every block (the plain reference).
    enum class crossfade { on_filter_change, every_block };

    // The source gain that makes up for rendering a stereo source from its first channel only.
    static constexpr float stereo_source_gain = 1.4142135f;
    // Corners lighter than this are left out of the interpolated filter.
    static constexpr float min_corner_weight = 0.01f;

    // setup is not owned and must outlive the renderer; its HRTF set must be prepared before
    // the first render, and frames must be the frames48 it was made for (its partition_hop).
    // Allocates every buffer (std::bad_alloc when memory runs out) and plans the transforms under
    // the FFTW planner mutex.
    hrtf_renderer(const spatial_setup* setup, int32_t frames,
                  crossfade mode = crossfade::on_filter_change);
    ~hrtf_renderer();
    hrtf_renderer(const hrtf_renderer&) = delete;
    hrtf_renderer& operator=(const hrtf_renderer&) = delete;

    // Overwrites the 2 x frames planar stereo values of mix with the rendering of the blocks the
    // active entries delivered at the previous render (their spectra move from the entry's current
    // to its previous ones), with the listener's distance attenuation,
    // maximum distance and reverb from params. Listener's thread, under the engine mutex; takes
    // no lock and allocates nothing.
    void render(float* mix, const std::vector<source_entry*>& sources,
                const listener_params& params);
    // Rebuilds the entry's corners and filters when its position changed or reverb differs from
    // the setting they were built with. Under the engine mutex.
    void update_source_filters(source_entry& entry, bool reverb);
    // Rebuilds the entry's filters for its place now, with the reverb setting they were last
    // built with, so that the next render finds them ready; a change of the reverb setting still
    // rebuilds them there. Under the engine mutex; allocates nothing.
    void prepare_source_filters(source_entry& entry);

    // Drops every pending tail: the rings, the overlap-add outputs and the carry start from zero
    // again, as after construction (the sources' filters stay). Under the engine mutex; allocates
    // nothing.
    void reset();
    // Whether the rings, the overlap-add outputs or the carry may still hold audio to play: true
    // for the renders after one that took in a block, until all of it has played out.
    bool holds_tail() const { return tail_renders_left_ > 0; }

    // Bins of each partition that the filters and spectra hold: 0 .. fft_size / 2.
    int32_t bins() const { return fft_.bins(); }

private:
    // Whether update_source_filters would rebuild the entry's filters.
    static bool filters_out_of_date(const source_entry& entry, bool reverb);
    // update_source_filters with stream A's correction for the entry's previous block, when the
    // next render takes its filters as they are now.
    void rebuild_filters(source_entry& entry, bool reverb);
    void build_filters(source_entry& entry);
    // Adds the source's spectra of both streams times its filters times gain into the rings.
    void accumulate(const source_entry& entry, const complex_f32* spectrum_a,
                    const complex_f32* spectrum_b, float gain);
    // Adds one spectrum times the source's filters into the two rings of one stream.
    void accumulate_one(const source_entry& entry, const complex_f32* spectrum,
                        complex_f32* ring_left, complex_f32* ring_right);
    // The spectrum of the first half of the entry's previous block as rendered, zero-padded, in
    // spectrum_a_, negated when subtract: stream A's correction for a filter change.
    void first_half_spectrum(const source_entry& entry, bool subtract);

    // Configuration.
    int32_t frames_;
    int32_t fft_size_;
    int32_t partition_count_;
    int32_t slot_stride_;  // complex values per ring slot: the half spectrum, padded to 64 bytes
    const spatial_setup* setup_;
    crossfade mode_;
    aligned_f32 window_;  // symmetric Hann of frames values
    // The window of the straddling stream where it stands for both: at each of its values, its
    // own Hann value plus stream A's at the same output sample.
    aligned_f32 window_sum_;
    // Renders after the last one that took in a block until nothing of it is left: partition j
    // plays j renders late, and the last inverse transform spans fft_size values, half a block of
    // which waits in the carry.
    int32_t tail_renders_;

    // State. Each ring holds partition_count slots; ring_slot_ is the current one.
    aligned_c32 acc_a_left_, acc_b_left_, acc_a_right_, acc_b_right_;
    int32_t ring_slot_ = 0;
    int32_t tail_renders_left_ = 0;
    // Renders left until a correction taken into the stream A rings has played out; stream A is
    // transformed back only until then (on every render with crossfade::every_block).
    int32_t correction_renders_left_ = 0;
    // Overlap-add outputs, fft_size values each.
    aligned_f32 out_a_left_, out_b_left_, out_a_right_, out_b_right_;
    // Second half of the last stream-B block of each ear: left in [0, h), right in [frames,
    // frames + h), h = frames / 2.
    aligned_f32 carry_;
    // The previous block then the current one, each scaled as rendered, when transformed here.
    aligned_f32 staged_;
    // The current source's spectra of both streams when transformed here (from its samples, or
    // from its talker's while another listener is taking the shared ones), consumed before the
    // next source's.
    aligned_c32 spectrum_a_, spectrum_b_;
    half_spectrum_fft fft_;
};

}  // namespace velmora
