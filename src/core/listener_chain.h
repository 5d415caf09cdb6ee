// The listener's side of a participant: the mix of its sources from the listener engine, the
// loudspeaker processor, the limiter and the master gain, the output resampler and the
// conversion into one host block (the library's output format).
#pragma once

#include <atomic>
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
    // Returns VLM_ERROR_NONE, or VLM_ERROR_NO_INPUT_AUDIO with silence when no source delivered
    // and nothing the chain holds is left to play out (until then it runs on silence, as if the
    // sources had pushed silence). Takes the chain's mutex, then the engine's; allocates nothing.
    int32_t process(void* buffer, sample_format format, const control_values& controls);
    // Drops every block queued for the listener and everything its mix and post-processing hold:
    // nothing from before is heard afterwards. The engine's part is done at once under its mutex;
    // the rest by the next process, so this takes no lock of the chain. Any thread.
    void flush();

    listener_engine& engine() { return *engine_; }
    bool has_resampler() const { return output_resampler_ != nullptr; }

private:
    void convert_output(void* buffer, sample_format format);

    // Configuration.
    const library_configuration configuration_;
    int32_t participant_id_;
    int32_t frames48_;
    // Silent blocks after which the post-processing holds nothing of the last mix: for
    // loudspeakers, the crosstalk processor's; otherwise the limiter's look-ahead and the output
    // resampler's history, each shorter than a block.
    int32_t speaker_tail_blocks_;
    static constexpr int32_t plain_tail_blocks = 1;

    // Raised by flush on any thread, taken (acquire) by process, which then drops what the
    // post-processing holds.
    std::atomic<bool> flush_requested_{false};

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
    // Blocks of silence still to run through the post-processing after the last mix with audio.
    int32_t tail_blocks_left_ = 0;
};

}  // namespace velmora
