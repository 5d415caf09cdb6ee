// Whether the calling thread is running the log sink.
#pragma once

namespace velmora {

// True while this thread runs the log sink. The thread then holds the logger's mutex, the last
// lock of the library's order, and may be holding any other lock too (a change's INFO line is
// logged under the room table's lock): a library call made from the sink must wait for no lock.
bool running_log_sink() noexcept;

}  // namespace velmora
