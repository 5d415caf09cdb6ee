// Files named by hosts and peers: only a regular file is opened at all. Opening has effects of its
// own on other kinds of file (a FIFO's waiting writer is let through and then meets a closed pipe;
// a device may act on being opened), so a refusal must come before any open, as inotify shows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "base/regular_file.h"

namespace velmora::testing {
namespace {

// The open events inotify reports for one path, collected after the fact.
class open_watch {
public:
    explicit open_watch(const std::string& path) {
        queue_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (queue_ >= 0) watch_ = ::inotify_add_watch(queue_, path.c_str(), IN_OPEN);
    }
    ~open_watch() {
        if (queue_ >= 0) ::close(queue_);
    }
    open_watch(const open_watch&) = delete;
    open_watch& operator=(const open_watch&) = delete;

    bool watching() const { return watch_ >= 0; }
    // Whether the path was opened since the watch began.
    bool opened() const {
        alignas(inotify_event) char events[4096];
        return ::read(queue_, events, sizeof events) > 0;
    }

private:
    int queue_ = -1;
    int watch_ = -1;
};

struct unopened_case {
    const char* name;
    std::string path;
};

void PrintTo(const unopened_case& row, std::ostream* out) { *out << row.name; }

class files_that_are_not_regular : public ::testing::TestWithParam<unopened_case> {};

TEST_P(files_that_are_not_regular, are_refused_without_being_opened) {
    const std::string& path = GetParam().path;
    const open_watch watch(path);
    if (!watch.watching()) GTEST_SKIP() << "inotify cannot watch " << path;
    errno = 0;
    EXPECT_EQ(open_regular_file(path.c_str()), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(watch.opened());
    const regular_file_stream stream(path.c_str());
    EXPECT_FALSE(stream.is_open());
    EXPECT_FALSE(watch.opened());
}

std::string made_fifo() {
    const std::string path = ::testing::TempDir() + "velmora_regular_file_fifo";
    std::remove(path.c_str());
    ::mkfifo(path.c_str(), 0600);
    return path;
}

INSTANTIATE_TEST_SUITE_P(kinds, files_that_are_not_regular,
                         ::testing::Values(unopened_case{"fifo", made_fifo()},
                                           unopened_case{"directory", ::testing::TempDir()},
                                           unopened_case{"device", "/dev/null"}));

TEST(regular_file, a_regular_file_is_opened_and_read) {
    const std::string path = ::testing::TempDir() + "velmora_regular_file_plain";
    std::ofstream(path) << "{\"a\": 1}";
    const int descriptor = open_regular_file(path.c_str());
    ASSERT_GE(descriptor, 0);
    ::close(descriptor);
    regular_file_stream stream(path.c_str());
    ASSERT_TRUE(stream.is_open());
    std::string text;
    std::getline(stream, text);
    EXPECT_EQ(text, "{\"a\": 1}");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace velmora::testing
