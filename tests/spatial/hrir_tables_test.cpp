// Properties of the compiled-in HRIR tables that the renderer relies on.
#include "spatial/hrir_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "spectral_shaping.h"

namespace velmora {
namespace {

constexpr int direct_tap = 46;
constexpr int late_split_tap = 512;

struct ear_view {
    const float* taps;
    const float* begin() const { return taps; }
    const float* end() const { return taps + hrir_taps; }
};

ear_view left_row(int row) {
    return {hrir_left_table() + static_cast<std::size_t>(row) * hrir_taps};
}
ear_view right_row(int row) {
    return {hrir_right_table() + static_cast<std::size_t>(row) * hrir_taps};
}

// First tap whose magnitude reaches 10 % of the response's peak magnitude.
int onset_tap(ear_view ear) {
    float peak = 0.0f;
    for (float v : ear) {
        peak = std::max(peak, std::fabs(v));
    }
    for (int i = 0; i < hrir_taps; ++i) {
        if (std::fabs(ear.taps[i]) >= 0.1f * peak) {
            return i;
        }
    }
    return -1;
}

double energy(ear_view ear, int begin = 0, int end = hrir_taps) {
    double sum = 0.0;
    for (int i = begin; i < end; ++i) {
        sum += static_cast<double>(ear.taps[i]) * ear.taps[i];
    }
    return sum;
}

double late_share(int row) {
    const double late =
        energy(left_row(row), late_split_tap) + energy(right_row(row), late_split_tap);
    return late / (energy(left_row(row)) + energy(right_row(row)));
}

double db(double energy_ratio) { return 10.0 * std::log10(energy_ratio); }

TEST(hrir_tables, have_the_shape_and_finite_nonzero_rows) {
    ASSERT_EQ(hrir_left_size(), static_cast<std::size_t>(hrir_row_count) * hrir_taps);
    ASSERT_EQ(hrir_right_size(), static_cast<std::size_t>(hrir_row_count) * hrir_taps);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(hrir_left_table()) % 64, 0u);
    for (int row = 0; row < hrir_row_count; ++row) {
        for (ear_view ear : {left_row(row), right_row(row)}) {
            ASSERT_TRUE(
                std::all_of(ear.begin(), ear.end(), [](float v) { return std::isfinite(v); }))
                << "row " << row;
            ASSERT_GT(energy(ear), 1e-3) << "row " << row;
        }
    }
}

TEST(hrir_tables, poles_hold_one_row_for_every_azimuth) {
    for (int l = 0; l < hrir_layer_count; ++l) {
        for (int e : {0, hrir_elevation_count - 1}) {
            const int first = hrir_row(0, e, l);
            for (int a = 1; a < hrir_azimuth_count; ++a) {
                const int row = hrir_row(a, e, l);
                EXPECT_EQ(std::memcmp(left_row(first).taps, left_row(row).taps,
                                      hrir_taps * sizeof(float)),
                          0)
                    << "row " << row;
                EXPECT_EQ(std::memcmp(right_row(first).taps, right_row(row).taps,
                                      hrir_taps * sizeof(float)),
                          0)
                    << "row " << row;
            }
        }
    }
    // Neighbouring elevations do vary with azimuth.
    EXPECT_NE(std::memcmp(left_row(hrir_row(0, 1, 1)).taps, left_row(hrir_row(6, 1, 1)).taps,
                          hrir_taps * sizeof(float)),
              0);
}

TEST(hrir_tables, azimuth_90_is_the_right_side_and_270_the_left) {
    for (int l = 0; l < hrir_layer_count; ++l) {
        const int right_side = hrir_row(6, 3, l);
        const int left_side = hrir_row(18, 3, l);
        EXPECT_LT(onset_tap(right_row(right_side)), onset_tap(left_row(right_side)))
            << "layer " << l;
        EXPECT_GT(energy(right_row(right_side)), energy(left_row(right_side))) << "layer " << l;
        EXPECT_LT(onset_tap(left_row(left_side)), onset_tap(right_row(left_side))) << "layer " << l;
        EXPECT_GT(energy(left_row(left_side)), energy(right_row(left_side))) << "layer " << l;
    }
}

TEST(hrir_tables, earlier_ear_starts_at_tap_46_in_every_row) {
    for (int row = 0; row < hrir_row_count; ++row) {
        const int first = std::min(onset_tap(left_row(row)), onset_tap(right_row(row)));
        EXPECT_GE(first, direct_tap - 2) << "row " << row;
        EXPECT_LE(first, direct_tap + 2) << "row " << row;
    }
}

TEST(hrir_tables, lateral_sources_reach_the_far_ear_later_and_weaker) {
    for (int l = 0; l < hrir_layer_count; ++l) {
        for (int a : {6, 18}) {
            const int row = hrir_row(a, 3, l);
            const ear_view near_ear = a == 6 ? right_row(row) : left_row(row);
            const ear_view far_ear = a == 6 ? left_row(row) : right_row(row);
            const int delay = onset_tap(far_ear) - onset_tap(near_ear);
            EXPECT_GE(delay, 28) << "row " << row;
            EXPECT_LE(delay, 38) << "row " << row;
            EXPECT_LE(db(energy(far_ear) / energy(near_ear)), -6.0) << "row " << row;
        }
    }
}

TEST(hrir_tables, direct_sound_sits_at_the_same_tap_in_every_layer) {
    for (int e = 0; e < hrir_elevation_count; ++e) {
        for (int a = 0; a < hrir_azimuth_count; ++a) {
            const int left0 = onset_tap(left_row(hrir_row(a, e, 0)));
            const int right0 = onset_tap(right_row(hrir_row(a, e, 0)));
            for (int l = 1; l < hrir_layer_count; ++l) {
                EXPECT_EQ(onset_tap(left_row(hrir_row(a, e, l))), left0)
                    << "a " << a << " e " << e << " l " << l;
                EXPECT_EQ(onset_tap(right_row(hrir_row(a, e, l))), right0)
                    << "a " << a << " e " << e << " l " << l;
            }
        }
    }
}

TEST(hrir_tables, frontal_rows_have_the_layer_tail_shares) {
    const double expected[hrir_layer_count] = {0.02, 0.03, 0.09, 0.16};
    for (int l = 0; l < hrir_layer_count; ++l) {
        EXPECT_NEAR(late_share(hrir_row(0, 3, l)), expected[l], 0.015) << "layer " << l;
    }
}

TEST(hrir_tables, direct_sound_weakens_with_distance) {
    // The direct part: 2.5 ms from the onset, before any reflection of the room arrives.
    const int direct_end = direct_tap + 120;
    double previous = 1e9;
    for (int l = 0; l < hrir_layer_count; ++l) {
        const int row = hrir_row(0, 3, l);
        const double direct =
            energy(left_row(row), 0, direct_end) + energy(right_row(row), 0, direct_end);
        EXPECT_LT(direct, previous) << "layer " << l;
        previous = direct;
    }
}

// Power spectra (bins 0..4096 of 8192 points) of both ears of a row.
std::vector<double> ear_power(ear_view ear) {
    return acoustics::power_spectrum(std::vector<double>(ear.begin(), ear.end()), hrir_taps);
}

// Mean of power over the bins in [low_hz, high_hz).
double band_mean(const std::vector<double>& power, double low_hz, double high_hz) {
    double sum = 0.0;
    int bins = 0;
    for (std::size_t k = 0; k < power.size(); ++k) {
        const double f = static_cast<double>(k) * 48000.0 / hrir_taps;
        if (f >= low_hz && f < high_hz) {
            sum += power[k];
            ++bins;
        }
    }
    return sum / bins;
}

const double third_octave = std::pow(2.0, 1.0 / 6.0);  // from a band's centre to its edges

// Lag in taps of the largest cross-correlation of the ears within +-1.5 ms (positive: the
// right ear leads).
double interaural_lag_taps(int row) {
    const float* l = left_row(row).taps;
    const float* r = right_row(row).taps;
    int best = 0;
    double best_value = -1e300;
    for (int lag = -72; lag <= 72; ++lag) {
        double sum = 0.0;
        for (int i = std::max(0, -lag); i < hrir_taps - std::max(0, lag); ++i) {
            sum += static_cast<double>(l[i + lag]) * r[i];
        }
        if (sum > best_value) {
            best_value = sum;
            best = lag;
        }
    }
    return best;
}

// What headphones make of the tables at 100 units (layer 1): the diffuse-field average (every row,
// both ears, weighted by the solid angle around its elevation) is flat from 100 Hz to 10 kHz
// against its speech-band level, a frontal talker's speech band comes out at the plain mix's level
// once the default distance attenuation (6 dB) and the plain mix's 3 dB spread of a mono talker
// are taken into account, its spectrum stays near that level, and the directional cues are there.
TEST(hrir_tables, layer_1_is_diffuse_field_equalised_and_keeps_the_cues) {
    constexpr int l = 1;
    constexpr double deg = M_PI / 180.0;
    std::vector<double> average(hrir_taps / 2 + 1, 0.0);
    double total = 0.0;
    for (int e = 0; e < hrir_elevation_count; ++e) {
        const double el = -90.0 + 30.0 * e;
        const double zone =
            std::sin(std::min(90.0, el + 15.0) * deg) - std::sin(std::max(-90.0, el - 15.0) * deg);
        for (int a = 0; a < hrir_azimuth_count; ++a) {
            const int row = hrir_row(a, e, l);
            for (ear_view ear : {left_row(row), right_row(row)}) {
                const auto p = ear_power(ear);
                for (std::size_t k = 0; k < p.size(); ++k) average[k] += zone * p[k];
                total += zone;
            }
        }
    }
    for (double& v : average) v /= total;
    const double speech = band_mean(average, 250.0 / third_octave, 4000.0 * third_octave);
    const double centres_hz[] = {100,  125,  160,  200,  250,  315,  400,  500,  630,  800,  1000,
                                 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000};
    for (double fc : centres_hz) {
        const double level = db(band_mean(average, fc / third_octave, fc * third_octave) / speech);
        const double limit = fc < 200.0 || fc > 6300.0 ? 3.0 : 2.0;
        EXPECT_LE(std::fabs(level), limit) << fc << " Hz";
    }

    const int frontal = hrir_row(0, 3, l);
    const auto frontal_left = ear_power(left_row(frontal));
    const auto frontal_right = ear_power(right_row(frontal));
    const auto frontal_band = [&](double low_hz, double high_hz) {
        return 0.5 * (band_mean(frontal_left, low_hz, high_hz) +
                      band_mean(frontal_right, low_hz, high_hz));
    };
    const double gain_db = 6.0 - 3.0;  // the level at which a frontal talker matches the plain mix
    EXPECT_NEAR(db(frontal_band(250.0 / third_octave, 4000.0 * third_octave)), gain_db, 0.5);
    // A talker straight ahead keeps the timbre of the plain mix: KEMAR's frontal colouring is
    // partly equalised, its pinna notch at 8 kHz no deeper than 10 dB.
    for (double fc : centres_hz) {
        const double level = db(frontal_band(fc / third_octave, fc * third_octave)) - gain_db;
        EXPECT_LE(std::fabs(level), fc <= 1600.0 ? 3.0 : 10.0) << "straight ahead, " << fc << " Hz";
    }

    for (int a : {6, 18}) {  // +-90 degrees
        const int row = hrir_row(a, 3, l);
        const double lag_ms = interaural_lag_taps(row) / 48.0;
        EXPECT_GE(std::fabs(lag_ms), 0.55) << "azimuth " << 15 * a;
        EXPECT_LE(std::fabs(lag_ms), 0.80) << "azimuth " << 15 * a;
        EXPECT_EQ(lag_ms > 0, a == 6) << "azimuth " << 15 * a;
        const double near_over_far = a == 6 ? energy(right_row(row)) / energy(left_row(row))
                                            : energy(left_row(row)) / energy(right_row(row));
        EXPECT_GE(db(near_over_far), 6.0) << "azimuth " << 15 * a;
    }
    // Front/back: +-30 degrees brighter at 4-8 kHz than their mirrors at +-150 degrees.
    const auto bright = [&](int a) {
        const int row = hrir_row(a, 3, l);
        return band_mean(ear_power(left_row(row)), 4000.0, 8000.0) +
               band_mean(ear_power(right_row(row)), 4000.0, 8000.0);
    };
    EXPECT_GE(db(bright(2) / bright(10)), 3.0);
    EXPECT_GE(db(bright(22) / bright(14)), 3.0);
}

TEST(hrir_tables, higher_layers_reverberate_to_the_last_tap) {
    for (int l : {2, 3}) {
        for (int e = 0; e < hrir_elevation_count; ++e) {
            for (int a = 0; a < hrir_azimuth_count; ++a) {
                const int row = hrir_row(a, e, l);
                for (ear_view ear : {left_row(row), right_row(row)}) {
                    // The last 256 taps (the final 5 ms) still carry the decaying tail, within 60
                    // dB.
                    EXPECT_GT(db(energy(ear, hrir_taps - 256) / energy(ear)), -60.0)
                        << "row " << row;
                    EXPECT_NE(ear.taps[hrir_taps - 1], 0.0f) << "row " << row;
                }
            }
        }
    }
}

// Prints what the data claims for a reader: interaural time and level difference of a few
// directions and the late shares of the frontal rows.
TEST(hrir_tables, report) {
    std::printf("%-24s %8s %8s %10s %10s\n", "row", "ITD taps", "ITD ms", "ILD dB", "late share");
    const struct {
        int a, e;
    } directions[] = {{0, 3}, {2, 3}, {6, 3}, {12, 3}, {18, 3},
                      {6, 2}, {6, 5}, {6, 1}, {0, 6},  {0, 0}};
    for (int l = 0; l < hrir_layer_count; ++l) {
        for (const auto& d : directions) {
            if (l != 1 && !(d.a == 0 && d.e == 3)) {
                continue;
            }
            const int row = hrir_row(d.a, d.e, l);
            // Positive: the right ear leads and is louder.
            const int itd = onset_tap(left_row(row)) - onset_tap(right_row(row));
            const double ild = db(energy(right_row(row)) / energy(left_row(row)));
            char name[64];
            std::snprintf(name, sizeof name, "%d (az %d, el %d, l %d)", row, 15 * d.a,
                          -90 + 30 * d.e, l);
            std::printf("%-24s %8d %8.3f %10.2f %9.2f%%\n", name, itd, itd / 48.0, ild,
                        100.0 * late_share(row));
        }
    }
}

}  // namespace
}  // namespace velmora
