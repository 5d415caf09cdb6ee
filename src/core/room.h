// A room of a library: its participants, their seats, its layout and the audio fan-out.
// Only the declaration the library's room table needs is here so far; membership, seating and
// the audio road are built into this class by the rooms work.
#pragma once

namespace velmora {

class room {
public:
    room() = default;
    room(const room&) = delete;
    room& operator=(const room&) = delete;
    ~room() = default;
};

}  // namespace velmora
