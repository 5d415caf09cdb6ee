#pragma once
// Tells a chain whose stages are switched block by block when a stage runs again after blocks
// went past it: the audio it held from before them is then out of date, and the chain has it
// start afresh with the stage's forget_held_audio, the one restart every talker stage offers
// (each says what it has learnt of the talker that survives). The one pass-over tracker of the
// talker side: one per stage or path, used under the chain's lock; no allocation.

#include <cstdint>

namespace velmora {

class stage_pass_over {
public:
    // Called once for every block with whether the stage runs on it. True when it runs after
    // blocks went past it since it last ran. A stage that never ran holds nothing from before and
    // keeps its state after construction.
    bool runs_again(bool runs) {
        if (runs) {
            const bool again = state_ == state::passed_over;
            state_ = state::ran;
            return again;
        }
        if (state_ == state::ran) state_ = state::passed_over;
        return false;
    }

private:
    enum class state : uint8_t { never_ran, ran, passed_over };
    state state_ = state::never_ran;
};

}  // namespace velmora
