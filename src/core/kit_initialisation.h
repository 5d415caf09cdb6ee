// The signal-processing layer's one-time, process-wide initialisation.
#pragma once

namespace velmora {

// Runs the one-time initialisation the first time any library is built in the process; later
// calls return at once. Serialised by a process-wide mutex held only for the test and the work.
void initialise_signal_processing_once();

// How many times the one-time work has run in this process (0 or 1): lets a test see that a
// second library skips it.
int signal_processing_initialisation_count();

}  // namespace velmora
