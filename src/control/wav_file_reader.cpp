#include "control/wav_file_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/regular_file.h"

namespace velmora {

namespace {

// The runtime's report of the last system error, as the host would see it from a failed open.
bool refuse(int error_number) {
    errno = error_number;
    std::perror("Error");
    return false;
}

}  // namespace

wav_file_reader::~wav_file_reader() {
    if (descriptor >= 0) ::close(descriptor);
}

bool wav_file_reader::open(std::string path) {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    header.fill(0);
    header_filled = 0;
    // The C call would stop at the first NUL and open another file than the one named.
    if (path.find('\0') != std::string::npos) return refuse(EINVAL);
    descriptor = open_regular_file(path.c_str());
    if (descriptor < 0) return refuse(errno);
    std::size_t filled = 0;
    while (filled < header.size()) {
        const ssize_t count = ::read(descriptor, header.data() + filled, header.size() - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;  // end of file or a read error: the rest stays zero
        filled += static_cast<std::size_t>(count);
    }
    header_filled = filled;
    return true;
}

bool wav_file_reader::has_wav_header() const {
    constexpr std::size_t format_chunk_end = 36;  // "RIFF", size, "WAVE", "fmt ", size, 16 bytes
    const auto tag_at = [this](std::size_t at, const char(&tag)[5]) {
        return std::memcmp(header.data() + at, tag, 4) == 0;
    };
    return header_filled >= format_chunk_end && tag_at(0, "RIFF") && tag_at(8, "WAVE") &&
           tag_at(12, "fmt ") && little_endian_32(16) >= 16;
}

int32_t wav_file_reader::get_number_channels() const {
    return static_cast<int32_t>(static_cast<uint16_t>(header[22] | (header[23] << 8)));
}

int32_t wav_file_reader::get_sampling_rate() const {
    return static_cast<int32_t>(little_endian_32(24));
}

uint32_t wav_file_reader::little_endian_32(std::size_t at) const {
    return static_cast<uint32_t>(header[at]) | (static_cast<uint32_t>(header[at + 1]) << 8) |
           (static_cast<uint32_t>(header[at + 2]) << 16) |
           (static_cast<uint32_t>(header[at + 3]) << 24);
}

}  // namespace velmora
