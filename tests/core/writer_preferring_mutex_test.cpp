// The room locks' reader/writer lock: shared and exclusive ownership exclude each other, and a
// waiting writer is let in ahead of readers that arrive after it.
#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/writer_preferring_mutex.h"

namespace velmora {
namespace {

TEST(writer_preferring_mutex, shared_and_exclusive_ownership_exclude_each_other) {
    writer_preferring_mutex lock;
    {
        std::shared_lock first(lock);
        std::shared_lock second(lock, std::try_to_lock);
        EXPECT_TRUE(second.owns_lock());
        EXPECT_FALSE(lock.try_lock());
    }
    {
        std::unique_lock writer(lock);
        EXPECT_FALSE(lock.try_lock_shared());
    }
    ASSERT_TRUE(lock.try_lock());
    lock.unlock();
    ASSERT_TRUE(lock.try_lock_shared());
    lock.unlock_shared();

    // Writers keep two counters equal; readers must never see them apart.
    long first = 0;
    long second = 0;
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 2000; ++k) {
                if (t % 2 == 0) {
                    std::unique_lock writer(lock);
                    ++first;
                    std::this_thread::yield();
                    ++second;
                } else {
                    std::shared_lock reader(lock);
                    const long seen = first;
                    std::this_thread::yield();
                    if (seen != first || first != second) ++torn;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(first, 4000);
    EXPECT_EQ(second, 4000);
}

TEST(writer_preferring_mutex, a_waiting_writer_goes_ahead_of_later_readers) {
    writer_preferring_mutex lock;
    std::shared_lock reader(lock);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        std::unique_lock exclusive(lock);
        written = true;
    });
    // Once the writer waits, a new reader is refused although only readers hold the lock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool refused = false;
    while (!refused && std::chrono::steady_clock::now() < deadline) {
        if (lock.try_lock_shared()) {
            lock.unlock_shared();
            std::this_thread::yield();
        } else {
            refused = true;
        }
    }
    EXPECT_TRUE(refused);
    EXPECT_FALSE(written.load());
    reader.unlock();
    writer.join();
    EXPECT_TRUE(written.load());
    EXPECT_TRUE(lock.try_lock_shared());
    lock.unlock_shared();
}

}  // namespace
}  // namespace velmora
