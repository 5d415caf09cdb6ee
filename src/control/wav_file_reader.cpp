#include "control/wav_file_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/regular_file.h"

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
    return true;
}

int32_t wav_file_reader::get_number_channels() const {
    return static_cast<int32_t>(static_cast<uint16_t>(header[22] | (header[23] << 8)));
}

int32_t wav_file_reader::get_sampling_rate() const {
    const uint32_t rate = static_cast<uint32_t>(header[24]) | (static_cast<uint32_t>(header[25]) << 8) |
                          (static_cast<uint32_t>(header[26]) << 16) |
                          (static_cast<uint32_t>(header[27]) << 24);
    return static_cast<int32_t>(rate);
}

}  // namespace velmora
