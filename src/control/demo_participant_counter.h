// What the command dispatcher needs of its library beyond the C interface: the number of demo
// participants, which bounds how many it admits. The library object (above this layer) implements
// it and hands itself to the websocket server beside its handle.
#pragma once

#include <cstdint>

namespace velmora {

class demo_participant_counter {
public:
    // Participants with a negative id in all rooms. Takes the room-table lock (shared): never call
    // it while that lock is held.
    virtual int32_t demo_participant_count() = 0;

protected:
    ~demo_participant_counter() = default;
};

}  // namespace velmora
