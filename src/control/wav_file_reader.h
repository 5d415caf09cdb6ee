// Reads the channel count and sampling rate of a WAV file from its first 44 bytes, taken as the
// canonical header of a PCM WAVE file (RIFF container, format chunk first). has_wav_header tells
// whether the file has that shape; the getters read their bytes whatever the file holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace velmora {

class wav_file_reader {
public:
    // An unopened reader with a zeroed header.
    wav_file_reader() = default;
    // Closes the file when it is open.
    ~wav_file_reader();
    wav_file_reader(const wav_file_reader&) = delete;
    wav_file_reader& operator=(const wav_file_reader&) = delete;

    // Opens `path` (which may come from a remote peer) and reads up to 44 bytes into the header;
    // a shorter file leaves the rest of the header zero. Opening never blocks and never takes a
    // controlling terminal; only a regular file is read, so a FIFO or a device cannot hang the
    // caller. When the path cannot be opened, holds a NUL byte or names anything but a regular
    // file, writes "Error: <system description>" to standard error ("Invalid argument" for the
    // last two) and returns false.
    bool open(std::string path);

    // The file starts with "RIFF", a size, "WAVE" and a whole "fmt " chunk of at least 16 bytes,
    // so bytes 22-27 are its channel count and rate. Nothing else is examined.
    bool has_wav_header() const;

    // Header bytes 22-23, little-endian, unsigned.
    int32_t get_number_channels() const;
    // Header bytes 24-27, little-endian, as a signed 32-bit value.
    int32_t get_sampling_rate() const;

    static constexpr std::size_t header_bytes = 44;

private:
    uint32_t little_endian_32(std::size_t at) const;

    std::array<uint8_t, header_bytes> header{};
    std::size_t header_filled = 0;  // bytes of the header read from the file
    int descriptor = -1;            // the open file, or -1
};

}  // namespace velmora
