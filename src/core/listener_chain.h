// The listener's side of a participant: the mix of its sources from the listener engine, the
// loudspeaker processor, the limiter and the master gain, the output resampler and the
// conversion into one host block (the library's output format).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "base/control_table.h"
#include "dsp/aligned_buffer.h"
#include "dsp/sample_format.h"
#include "velmora.h"

namespace velmora {

class processing_setup;
class listener_engine;
class resampler;
class lookahead_limiter;
class crosstalk_canceller;

class listener_chain {
public:
    // Builds the engine, the buffers, the loudspeaker processor, the limiter and (when the output
    // rate is not 48 kHz) the output resampler. setup is not owned and outlives the chain;
    // participant_id names the listener in the log. Throws std::bad_alloc when memory runs out.
    listener_chain(const processing_setup* setup, int32_t participant_id, int32_t frames48);
    ~listener_chain();
    listener_chain(const listener_chain&) = delete;
    listener_chain& operator=(const listener_chain&) = delete;

    // Produces one host block into buffer (not null) with the listener's controls of this block.
    // Returns VLM_ERROR_NONE, or VLM_ERROR_NO_INPUT_AUDIO with silence when no source delivered.
    // Takes the chain's mutex, then the engine's; allocates nothing.
    int32_t process(void* buffer, sample_format format, const control_values& controls);

    listener_engine& engine() { return *engine_; }
    bool has_resampler() const { return output_resampler_ != nullptr; }

private:
    void convert_output(void* buffer, sample_format format);

    // Configuration.
    const library_configuration configuration_;
    int32_t participant_id_;
    int32_t frames48_;

    // Guards everything below apart from the engine, which has its own mutex. After the room's
    // participants lock, before the engine's mutex.
    std::mutex mutex_;

    // State.
    std::unique_ptr<listener_engine> engine_;
    aligned_f32 output_block_;  // 2 x frames48: left block, then right block
    std::unique_ptr<crosstalk_canceller> speaker_processor_;
    // A mixed block went past the loudspeaker processor (headphones or the stereo bypass) since
    // it last ran; a block without audio does not count, as the whole chain waits then.
    bool speaker_passed_over_ = false;
    std::unique_ptr<lookahead_limiter> limiter_;
    std::unique_ptr<resampler> output_resampler_;  // 48000 -> output rate, when it differs
};

}  // namespace velmora
