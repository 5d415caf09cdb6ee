/*
 * Converts floats to little-endian bytes and writes them to a temporary file that is then renamed
 * onto the target path.
 */
#include "table_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace velmora::acoustics {

void write_float_table(const std::string& path, const std::vector<float>& values) {
    std::vector<unsigned char> bytes(values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t bits = 0;
        // memcpy takes the float's bit pattern, and shifting out each byte fixes little-endian
        // order regardless of the host's own order.
        std::memcpy(&bits, &values[i], 4);
        for (int b = 0; b < 4; ++b) {
            bytes[i * 4 + static_cast<std::size_t>(b)] =
                static_cast<unsigned char>(bits >> (8 * b));
        }
    }
    // Write to a temporary name first so an interrupted run never leaves a short table behind.
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + partial);
        }
    }
    // The stream has already closed at the end of the block above. If the rename fails, the
    // .partial file remains.
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        throw std::runtime_error("cannot rename " + partial + " to " + path);
    }
}

}  // namespace velmora::acoustics
