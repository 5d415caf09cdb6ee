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

uint16_t little_endian_16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t little_endian_32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

bool has_tag(const uint8_t* bytes, const char (&tag)[5]) { return std::memcmp(bytes, tag, 4) == 0; }

}  // namespace

wav_file_reader::~wav_file_reader() {
    if (descriptor >= 0) ::close(descriptor);
}

bool wav_file_reader::open(std::string path) {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    format_found = false;
    channels = 0;
    rate_hz = 0;
    // The C call would stop at the first NUL and open another file than the one named.
    if (path.find('\0') != std::string::npos) return refuse(EINVAL);
    descriptor = open_regular_file(path.c_str());
    if (descriptor < 0) return refuse(errno);
    find_format_chunk();
    return true;
}

void wav_file_reader::find_format_chunk() {
    constexpr std::size_t riff_header_bytes = 12;  // "RIFF", the size of the rest, "WAVE"
    constexpr std::size_t chunk_header_bytes = 8;  // the tag and the size of the body
    constexpr std::size_t format_bytes_read = 16;  // format code, channels, rate and the rest
    uint8_t riff[riff_header_bytes];
    if (!read_at(0, riff, sizeof riff) || !has_tag(riff, "RIFF") || !has_tag(riff + 8, "WAVE"))
        return;
    // The RIFF size is not trusted as a bound: recorders that stream leave it 0 or all ones.
    uint64_t offset = riff_header_bytes;
    for (int chunk = 0; chunk < max_chunks; ++chunk) {
        uint8_t header[chunk_header_bytes];
        if (!read_at(offset, header, sizeof header)) return;
        const uint32_t body_bytes = little_endian_32(header + 4);
        const uint64_t body = offset + chunk_header_bytes;
        if (has_tag(header, "fmt ")) {
            uint8_t format[format_bytes_read];
            if (body_bytes < sizeof format || !read_at(body, format, sizeof format)) return;
            channels = little_endian_16(format + 2);
            rate_hz = static_cast<int32_t>(little_endian_32(format + 4));
            format_found = true;
            return;
        }
        // A chunk of odd size is followed by a pad byte that its size does not count.
        offset = body + body_bytes + (body_bytes & 1u);
    }
}

bool wav_file_reader::read_at(uint64_t offset, uint8_t* bytes, std::size_t count) const {
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = ::pread(descriptor, bytes + filled, count - filled,
                                    static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // the end of the file or a read error
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace velmora
