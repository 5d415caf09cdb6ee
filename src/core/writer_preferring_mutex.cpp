#include "core/writer_preferring_mutex.h"

namespace velmora {

void writer_preferring_mutex::lock() {
    std::unique_lock guard(state_mutex_);
    entry_gate_.wait(guard, [this] { return !writer_entered_; });
    writer_entered_ = true;  // from here on, arriving readers wait
    drained_gate_.wait(guard, [this] { return readers_ == 0; });
}

bool writer_preferring_mutex::try_lock() {
    std::lock_guard guard(state_mutex_);
    if (writer_entered_ || readers_ != 0) return false;
    writer_entered_ = true;
    return true;
}

// Notified under state_mutex_: once it is released, an owner may destroy the lock at once.
void writer_preferring_mutex::unlock() {
    std::lock_guard guard(state_mutex_);
    writer_entered_ = false;
    entry_gate_.notify_all();
}

void writer_preferring_mutex::lock_shared() {
    std::unique_lock guard(state_mutex_);
    entry_gate_.wait(guard, [this] { return !writer_entered_; });
    ++readers_;
}

bool writer_preferring_mutex::try_lock_shared() {
    std::lock_guard guard(state_mutex_);
    if (writer_entered_) return false;
    ++readers_;
    return true;
}

void writer_preferring_mutex::unlock_shared() {
    std::lock_guard guard(state_mutex_);
    --readers_;
    // Only the entered writer waits for the drain; readers never wait for a reader to leave.
    if (writer_entered_ && readers_ == 0) drained_gate_.notify_one();
}

}  // namespace velmora
