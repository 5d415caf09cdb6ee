// Writes generated tables as raw little-endian 32-bit floats, the layout the library embeds.
#pragma once

#include <string>
#include <vector>

namespace velmora::acoustics {

// Writes the values (rounded to float) to path; throws std::runtime_error on failure.
void write_float_table(const std::string& path, const std::vector<float>& values);

}  // namespace velmora::acoustics
