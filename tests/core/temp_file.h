// A file with given contents under the test's temporary directory, removed when it goes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace velmora::testing {

class temp_file {
public:
    temp_file(const std::string& name, const std::string& contents)
        : path_(::testing::TempDir() + "velmora_" + name) {
        std::ofstream out(path_, std::ios::binary);
        out << contents;
    }
    ~temp_file() { std::remove(path_.c_str()); }
    temp_file(const temp_file&) = delete;
    temp_file& operator=(const temp_file&) = delete;

    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// A JSON document nested `depth` arrays deep.
inline std::string nested_arrays(size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

}  // namespace velmora::testing
