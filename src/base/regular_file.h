// Opening files named by hosts or peers: only regular files are read, and opening never blocks.
#pragma once

#include <istream>
#include <streambuf>

namespace velmora {

// Opens `path` read-only without blocking and without taking a controlling terminal, only when
// it names a regular file: anything else (a directory, a device, a FIFO, a socket) is refused
// before it is opened, and the open descriptor is checked again, so the file read is the file
// checked. Returns the descriptor, or -1 with errno set (EINVAL for anything but a regular file).
int open_regular_file(const char* path);

// A regular file read as a stream, a chunk at a time, so a parser reading it holds only what it
// has parsed. is_open() is false when open_regular_file refused the path.
class regular_file_stream : public std::istream {
public:
    explicit regular_file_stream(const char* path);
    ~regular_file_stream() override;
    regular_file_stream(const regular_file_stream&) = delete;
    regular_file_stream& operator=(const regular_file_stream&) = delete;

    bool is_open() const { return buffer_.descriptor >= 0; }
    // Whether the path was refused for naming something other than a regular file (it exists).
    bool is_not_regular_file() const { return not_regular_file_; }

private:
    // A read error ends the stream as the end of the file would.
    struct descriptor_buffer : std::streambuf {
        int_type underflow() override;

        int descriptor = -1;
        char chunk[4096];
    };

    descriptor_buffer buffer_;
    bool not_regular_file_ = false;
};

}  // namespace velmora
