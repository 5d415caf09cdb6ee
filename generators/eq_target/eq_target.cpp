// Writes the automatic equaliser's target spectrum: 1024 little-endian 32-bit floats in dB, bin k
// of a 2048-point spectrum at 48 kHz, on the equaliser's scale (10 log10 of |X[k]|^2 / 1024^2).
//
// The table is a long-term speech spectrum drawn through fixed anchor levels by linear
// interpolation over log(bin + 1), rounded to two decimals. Bins 0..41 are redrawn from the
// talker's pitch whenever the equaliser starts or adapts; they only need plausible starting values.
//
// Usage: eq_target <output file>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int bins = 1024;

struct anchor {
    int bin;
    double level_db;
};

// Fixed levels of the target; bin 8 at about -30 dB shapes the fall after the pitch peak.
constexpr anchor anchors[] = {
    {0, -42.48},   {5, -23.84},    {8, -30.0},    {42, -36.32}, {86, -46.09},
    {136, -52.92}, {217, -56.45},  {347, -54.87}, {543, -58.2}, {695, -75.07},
    {869, -78.63}, {1020, -78.94}, {1023, -78.9},
};

constexpr int maximum_bin = 5;
constexpr int minimum_bin = 1020;

double round_to_hundredths(double v) { return std::round(v * 100.0) / 100.0; }

void fail(const char* what) {
    std::fprintf(stderr, "eq_target: %s\n", what);
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) fail("usage: eq_target <output file>");

    double table[bins];
    constexpr int anchor_count = sizeof(anchors) / sizeof(anchors[0]);
    for (int a = 0; a + 1 < anchor_count; ++a) {
        const anchor lo = anchors[a];
        const anchor hi = anchors[a + 1];
        const double u0 = std::log(lo.bin + 1.0);
        const double u1 = std::log(hi.bin + 1.0);
        for (int k = lo.bin; k <= hi.bin; ++k) {
            const double t = (std::log(k + 1.0) - u0) / (u1 - u0);
            table[k] = round_to_hundredths(lo.level_db + t * (hi.level_db - lo.level_db));
        }
    }

    // Keep the extremes unique: after rounding, neighbours of the minimum tie with it.
    const double max_db = anchors[1].level_db;
    const double min_db = anchors[anchor_count - 2].level_db;
    for (int k = 0; k < bins; ++k) {
        if (k != minimum_bin && table[k] < min_db + 0.01)
            table[k] = round_to_hundredths(min_db + 0.01);
        if (k != maximum_bin && table[k] > max_db - 0.01)
            table[k] = round_to_hundredths(max_db - 0.01);
    }

    for (const anchor& a : anchors) {
        if (a.bin != 8 && table[a.bin] != a.level_db) fail("an anchor level moved");
    }
    for (int k = 0; k < bins; ++k) {
        if (k != maximum_bin && !(table[k] < table[maximum_bin])) fail("maximum not unique");
        if (k != minimum_bin && !(table[k] > table[minimum_bin])) fail("minimum not unique");
    }
    for (int k = 8; k <= 42; ++k) {
        if (table[k] > -30.0 || table[k] < -36.32)
            fail("bins 8..42 left the -30 to -36.32 dB range");
    }

    float out[bins];
    for (int k = 0; k < bins; ++k) out[k] = static_cast<float>(table[k]);
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) fail("cannot open the output file");
    if (std::fwrite(out, sizeof(float), bins, f) != static_cast<size_t>(bins)) fail("short write");
    if (std::fclose(f) != 0) fail("cannot close the output file");
    return 0;
}
