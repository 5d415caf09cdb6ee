// A reader/writer lock that lets a waiting writer in ahead of readers that arrive after it, so
// a stream of overlapping readers (audio calls) cannot keep a membership or room-table change
// waiting.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace velmora {

// A drop-in for std::shared_mutex (usable with std::shared_lock, std::unique_lock and
// std::lock_guard). Once a writer has entered, new readers wait; the writer then waits only for
// the readers already inside. When a writer leaves, waiting readers and writers compete for entry
// again (only writers that follow each other back to back keep a reader waiting). Locking makes no
// heap call.
//
// Not recursive in either mode: a thread that holds the lock shared and asks for it shared again
// deadlocks as soon as a writer waits in between.
class writer_preferring_mutex {
public:
    writer_preferring_mutex() = default;
    writer_preferring_mutex(const writer_preferring_mutex&) = delete;
    writer_preferring_mutex& operator=(const writer_preferring_mutex&) = delete;

    // Exclusive ownership. Blocks while another writer holds or has entered the lock, then until
    // the readers inside have left.
    void lock();
    bool try_lock();
    void unlock();

    // Shared ownership. Blocks while a writer holds or has entered the lock.
    void lock_shared();
    bool try_lock_shared();
    void unlock_shared();

private:
    std::mutex state_mutex_;                // guards the two fields below
    std::condition_variable entry_gate_;    // readers and writers waiting for no writer inside
    std::condition_variable drained_gate_;  // the entered writer waiting for readers to leave
    bool writer_entered_ = false;           // a writer holds the lock or waits for readers to leave
    uint32_t readers_ = 0;                  // readers holding the lock
};

}  // namespace velmora
