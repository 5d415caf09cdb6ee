// Arbitrary bytes as a WAV file named for a demo participant: the reader must neither crash, leak
// nor hang, and must find the format chunk exactly where a plain walk over the bytes in memory
// finds it (chunks whole, each odd size followed by its pad byte, at most max_chunks looked at).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "control/wav_file_reader.h"

namespace {

uint32_t little_endian_32(const uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

struct expected_format {
    bool found = false;
    int32_t channels = 0;
    int32_t rate_hz = 0;
};

expected_format walk_in_memory(const uint8_t* data, size_t size) {
    expected_format result;
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return result;
    uint64_t offset = 12;
    for (int chunk = 0; chunk < velmora::wav_file_reader::max_chunks; ++chunk) {
        if (offset + 8 > size) return result;
        const uint32_t body_bytes = little_endian_32(data + offset + 4);
        if (std::memcmp(data + offset, "fmt ", 4) == 0) {
            if (body_bytes < 16 || offset + 8 + 16 > size) return result;
            result.found = true;
            result.channels = data[offset + 10] | (data[offset + 11] << 8);
            result.rate_hz = static_cast<int32_t>(little_endian_32(data + offset + 12));
            return result;
        }
        offset += 8 + uint64_t{body_bytes} + (body_bytes & 1u);
    }
    return result;
}

// One in-memory file for the whole run, named through /proc so the reader opens it by path.
int memory_file() {
    static const int file = memfd_create("velmora_wav_fuzz", MFD_CLOEXEC);
    if (file < 0) std::abort();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int file = memory_file();
    if (ftruncate(file, 0) != 0 || pwrite(file, data, size, 0) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    velmora::wav_file_reader reader;
    if (!reader.open("/proc/self/fd/" + std::to_string(file))) std::abort();
    const expected_format expected = walk_in_memory(data, size);
    if (reader.has_wav_header() != expected.found ||
        reader.get_number_channels() != expected.channels ||
        reader.get_sampling_rate() != expected.rate_hz) {
        std::abort();
    }
    return 0;
}
