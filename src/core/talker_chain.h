// The talker's side of a participant: one host block in (host sample type and layout, at the
// participant's input rate), one processed 48 kHz planar block out, through the input
// resampler and the voice stages.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/control_table.h"
#include "dsp/aligned_buffer.h"
#include "dsp/resampler.h"
#include "dsp/sample_format.h"
#include "velmora.h"
#include "voice/agc.h"
#include "voice/auto_eq.h"
#include "voice/de_esser.h"
#include "voice/noise_suppressor.h"
#include "voice/stage_pass_over.h"

namespace velmora {

class talker_chain {
public:
    // Builds the buffers, the input resampler (when the input rate is not 48 kHz) and every voice
    // object for (channels, frames48), whatever the controls say. input_frames frames per
    // channel arrive at the input rate. Throws std::bad_alloc when memory runs out.
    talker_chain(const participant_configuration& configuration, bool interleaved,
                 int32_t input_frames, int32_t frames48);
    ~talker_chain();
    talker_chain(const talker_chain&) = delete;
    talker_chain& operator=(const talker_chain&) = delete;

    // Turns one host block into the processed block in block(), with the stages controls
    // switch on. Throws for a null buffer. The caller holds mutex(); takes no lock itself and
    // allocates nothing.
    void process(const void* buffer, sample_format format, const control_values& controls);

    // Held by the room around process and the fan-out of its block. After the room's
    // participants lock, before the listener engines' mutexes.
    std::mutex& mutex() { return mutex_; }
    // Raised when the talker's audio has a gap (a muted block, a period some listener found
    // nothing queued, a flush): the next block then goes through stages that hold nothing from
    // before, as a stage does when it runs again after being switched off. Any thread, no lock.
    void note_gap() { gap_.store(true, std::memory_order_relaxed); }
    std::atomic<bool>* gap_flag() { return &gap_; }
    // The processed block after process: channels x frames48 planar floats.
    const float* block() const { return input_block_.get(); }
    bool has_resampler() const { return input_resampler_ != nullptr; }

private:
    void convert_input(const void* buffer, sample_format format);
    // The resampler and every voice stage drop the audio they hold.
    void forget_held_audio();

    // Configuration.
    int32_t channels_;
    bool interleaved_;
    int32_t input_frames_;  // frames per channel of every input block at the input rate
    int32_t frames48_;      // frames per channel of every internal block at 48 kHz

    // Raised from any thread without a lock (relaxed: it carries no data), taken by process.
    std::atomic<bool> gap_{false};

    // Guards everything below.
    std::mutex mutex_;

    // State.
    aligned_f32 input_block_;                     // channels x frames48, planar
    std::unique_ptr<resampler> input_resampler_;  // input rate -> 48000, when it differs
    std::unique_ptr<noise_suppressor> noise_suppressor_;
    std::unique_ptr<agc> gain_control_;
    std::unique_ptr<de_esser> de_esser_;
    std::unique_ptr<auto_eq> equaliser_;
    // Blocks that went past a voice stage (switched off, or the stereo bypass on) leave what it
    // held out of date: it starts afresh when it runs again.
    stage_pass_over gain_control_pass_over_;
    stage_pass_over de_esser_pass_over_;
    stage_pass_over equaliser_pass_over_;
};

}  // namespace velmora
