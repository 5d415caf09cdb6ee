#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velmora {

int open_regular_file(const char* path) {
    // Opening acts on other kinds of file (a FIFO's waiting writer is let through, to meet a pipe
    // closed at once; a device may act on being opened), so the path is examined first.
    struct stat status {};
    if (::stat(path, &status) != 0) return -1;
    if (!S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    const int file = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) return -1;
    // Checked again on the descriptor: the path may have been replaced in between.
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        errno = EINVAL;
        return -1;
    }
    return file;
}

regular_file_stream::regular_file_stream(const char* path) : std::istream(nullptr) {
    buffer_.descriptor = open_regular_file(path);
    not_regular_file_ = buffer_.descriptor < 0 && errno == EINVAL;
    rdbuf(&buffer_);
    if (buffer_.descriptor < 0) setstate(std::ios::failbit);
}

regular_file_stream::~regular_file_stream() {
    if (buffer_.descriptor >= 0) ::close(buffer_.descriptor);
}

regular_file_stream::descriptor_buffer::int_type
regular_file_stream::descriptor_buffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (descriptor < 0) return traits_type::eof();
    ssize_t count = 0;
    do {
        count = ::read(descriptor, chunk, sizeof chunk);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) return traits_type::eof();
    setg(chunk, chunk, chunk + count);
    return traits_type::to_int_type(*gptr());
}

}  // namespace velmora
