// The loudspeaker crosstalk canceller of one listener: turns the stereo mix into two speaker feeds
// through a 2 x 2 matrix of filters chosen by the listener's half-span angle.
//
// Works in blocks of 1024 frames whatever the host's block length, re-blocked through two FIFOs.
// Each block is split per frequency bin into a centre common to both channels and two sides
// (stereo_centre_split.h, two half-overlapped square-root-Hann streams, 512 frames of delay);
// the sides go through the filters by uniformly partitioned convolution (two 1024-tap partitions,
// 1024-frame hop):
//   left feed  = 1.08 (L * T1 + R * T3),   right feed = 1.08 (L * T2 + R * T4),
// and the centre, scaled by 1.15 twice, is added to both feeds one block (1024 frames) later,
// close to the filters' bulk delay of about 978 taps.
#pragma once

#include <cstdint>
#include <memory>

#include "dsp/aligned_buffer.h"
#include "dsp/fft_processor.h"
#include "dsp/ring_buffer.h"
#include "dsp/vector_math.h"
#include "spatial/spatial_setup.h"

namespace velmora {

class crosstalk_canceller {
public:
    // frames: samples per channel of every block given to process, 1 to 1024. setup (whose
    // speaker spectra must be prepared) must outlive the object. Throws std::invalid_argument
    // for anything else and std::bad_alloc when memory runs out.
    crosstalk_canceller(int32_t frames, const spatial_setup& setup);
    ~crosstalk_canceller();
    crosstalk_canceller(const crosstalk_canceller&) = delete;
    crosstalk_canceller& operator=(const crosstalk_canceller&) = delete;

    // One planar stereo block of `frames` frames per channel; in and out may be the same buffer.
    // Runs at most one 1024-frame block. The output lags by a fixed whole number of calls, the
    // fewest that never leave a later call short of processed frames: the first calls are silence
    // (with 480-frame blocks the first three; with 512 or 960 the first; with 1024 none), and
    // after them every call has output. half_span_deg, the listener's half-span angle (0 to 89),
    // chooses the filter set of a block run in this call. Output-thread only, under the
    // participant's output mutex; allocates nothing, takes no lock, never throws. State (FIFOs,
    // filters' tails, centre) persists across calls, also while the object is not run.
    void process(const float* in, float* out, int32_t half_span_deg);

    // Returns to the state after construction (the output's leading silence included), so that a
    // listener who switches back to loudspeakers hears nothing of what was held from before.
    // Output-thread only; allocates nothing.
    void reset();

    // Calls of silence after which nothing of the audio given before them remains in the object:
    // it then holds exactly what a long silence leaves.
    static int32_t tail_calls(int32_t frames);

    // One step of the centre split, in place on a planar stereo block of 1024 frames: afterwards
    // the block holds the left and right sides and split_centre_output() the centre, all three
    // the input delayed by 512 frames. process runs it on every block; exposed for tests.
    void split_centre(float* block);
    const float* split_centre_output() const { return centre_buffer.get() + block_frames; }

    static constexpr int32_t block_frames = 1024;

private:
    void process_block(int32_t half_span_deg);
    // Fills the empty output FIFO with the fixed latency's silence.
    void prime_output();
    // One analysis/synthesis frame of one split stream: windows `input` (2 x 1024) in place and
    // writes left, right and centre (3 x 1024) to `output`.
    void split_stream(float* overlap_left, float* overlap_right, float* overlap_centre,
                      float* input, float* output);
    void add_centre();

    // Configuration.
    int32_t frames;
    const spatial_setup::speaker_spectra& speaker_t1;
    const spatial_setup::speaker_spectra& speaker_t2;
    const spatial_setup::speaker_spectra& speaker_t4;
    const spatial_setup::speaker_spectra& speaker_t3;

    // State.
    aligned_c32 side_spectrum_left;   // [2048]
    aligned_c32 side_spectrum_right;  // [2048]
    aligned_f32 side_out_left;        // [2048] overlap-add output of the filtered sides
    aligned_f32 side_out_right;       // [2048]
    aligned_c32 acc_left;             // [4096] two-slot accumulator rings
    aligned_c32 acc_right;            // [4096]
    int32_t acc_position = 0;         // complex index of the current slot, 0 or 2048
    fft_processor fft;                // 2048-point, complex mode: every transform of the object

    // Centre-split state.
    aligned_c32 split_spectrum_left;   // [2048]
    aligned_c32 split_spectrum_right;  // [2048]
    aligned_c32 centre_spectrum;       // [2048]
    aligned_f32 overlap_b_left;        // [2048] each: the streams' inverse-transform tails
    aligned_f32 overlap_b_right;
    aligned_f32 overlap_b_centre;
    aligned_f32 overlap_a_left;
    aligned_f32 overlap_a_right;
    aligned_f32 overlap_a_centre;
    aligned_f32 sqrt_hann;       // [1024] square root of the periodic Hann window
    aligned_f32 centre_buffer;   // [2048] centre of the previous and of the current block
    aligned_f32 shifted_block;   // [2048] the input half a block earlier
    aligned_f32 previous_block;  // [2048]
    aligned_f32 previous_out_a;  // [3072] left, right, centre of stream A's last frame
    aligned_f32 out_b;           // [3072]
    aligned_f32 out_a;           // [3072]

    ring_buffer input_fifo;
    ring_buffer output_fifo;
    aligned_f32 block;  // [2048] one planar stereo block of 1024 frames
};

}  // namespace velmora
