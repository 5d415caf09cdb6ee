#pragma once

#include <mutex>

namespace velmora {

// FFTW's planner is not thread-safe: plan creation and destruction (and anything touching wisdom)
// must be serialised across the whole process, while executing an existing plan needs no lock.
// Every FFTW plan of the library, and of the tests and tools that link it, is made and destroyed
// while holding this mutex. It stands outside the library's lock order: it is taken only in
// constructors and destructors of processing objects, never together with another lock of ours
// being acquired under it.
std::mutex& fftw_planner_mutex();

}  // namespace velmora
