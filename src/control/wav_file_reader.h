// Reads the channel count and sampling rate of a WAV file from its format chunk. The RIFF chunks
// before it (JUNK, LIST, bext and the like, which many recorders write) are walked over; the walk
// is bounded and a file cut short inside it is refused, never read past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

class wav_file_reader {
public:
    // An unopened reader: no format chunk, channel count and rate zero.
    wav_file_reader() = default;
    // Closes the file when it is open.
    ~wav_file_reader();
    wav_file_reader(const wav_file_reader&) = delete;
    wav_file_reader& operator=(const wav_file_reader&) = delete;

    // Opens `path` (which may come from a remote peer) and looks for its format chunk. Opening
    // never blocks and never takes a controlling terminal; only a regular file is read, so a FIFO
    // or a device cannot hang the caller. When the path cannot be opened, holds a NUL byte or
    // names anything but a regular file, writes "Error: <system description>" to standard error
    // ("Invalid argument" for the last two) and returns false. Any readable file returns true;
    // has_wav_header tells whether it is a WAV file.
    bool open(std::string path);

    // The file starts with "RIFF", a size and "WAVE", and one of its first chunks is a whole
    // "fmt " chunk of at least 16 bytes; every chunk before it is whole (with its pad byte when
    // its size is odd). Nothing else is examined.
    bool has_wav_header() const { return format_found; }

    // The format chunk's channel count (unsigned 16-bit), or 0 without one.
    int32_t get_number_channels() const { return channels; }
    // The format chunk's sampling rate (32-bit, read as signed), or 0 without one.
    int32_t get_sampling_rate() const { return rate_hz; }

    // Chunks looked at before giving up on finding the format chunk: real files have a handful,
    // and a peer's file of millions of empty chunks must not keep the caller reading.
    static constexpr int max_chunks = 256;

private:
    void find_format_chunk();
    // Reads exactly `count` bytes at `offset`; false when the file ends first or cannot be read.
    bool read_at(uint64_t offset, uint8_t* bytes, std::size_t count) const;

    bool format_found = false;
    int32_t channels = 0;
    int32_t rate_hz = 0;
    int descriptor = -1;  // the open file, or -1
};

}  // namespace velmora
