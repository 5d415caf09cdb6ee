// Counts every global operator new of a test binary that links the velmora_allocation_counter
// library (tests/CMakeLists.txt), to show that a processing call allocates nothing.
#pragma once

#include <cstddef>

namespace velmora_test {

// Number of global operator new calls made by this test binary so far (allocation_counter.cpp
// replaces the global allocation functions). Compare before and after a call to prove that it
// allocates nothing.
std::size_t allocation_count();

}  // namespace velmora_test
