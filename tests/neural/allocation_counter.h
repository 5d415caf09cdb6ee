// Counts every operator new of a test binary that links allocation_counter.cpp, to show that a
// processing call allocates nothing.
#pragma once

namespace velmora::testing {
long allocation_count();
}
