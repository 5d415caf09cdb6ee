/*
 * Pins down the sample conversions and channel-layout helpers by their exact results. The two
 * 16-bit input paths scale differently: the planar path uses 2^-15 and the stereo deinterleaving
 * path uses 3.0518e-5. The two 16-bit output paths round differently: half to even for planar,
 * toward zero for stereo interleaving. Both output paths saturate and send NaN to 0. Stereo
 * buffers are interleaved as {L0, R0, L1, R1}, planar ones hold all left samples and then all
 * right ones, and every helper must write nothing for zero or negative counts.
 */
#include "dsp/sample_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velmora {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
const float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float lsb = 1.0f / 32768.0f;

using fvec = std::vector<float>;
using svec = std::vector<int16_t>;

TEST(sample_format, codes) {
    EXPECT_EQ(static_cast<int32_t>(sample_format::i16), 0);
    EXPECT_EQ(static_cast<int32_t>(sample_format::f32), 1);
    EXPECT_EQ(static_cast<int32_t>(sample_format::f64), 2);
}

TEST(sample_format, sixteen_bit_input_paths_scale_differently) {
    const svec in = {-32768, 16384, 1, 0, 32767};
    fvec planar(5);
    convert_i16_to_f32(in.data(), planar.data(), 5);
    // Planar input divides by 32768 exactly, so -32768 maps to -1.0 and 32767 maps to just under
    // 1.0.
    EXPECT_EQ(planar, (fvec{-1.0f, 0.5f, lsb, 0.0f, 32767.0f * lsb}));

    // Interleaved: {L0, R0, L1, R1}; each scaled by 3.0518e-5, not 2^-15.
    const svec stereo = {16384, -32768, 1, 32767};
    fvec out(4);
    deinterleave_stereo_i16(stereo.data(), out.data(), 2);
    const float k = 3.0518e-5f;
    EXPECT_EQ(out, (fvec{16384.0f * k, 1.0f * k, -32768.0f * k, 32767.0f * k}));
    // 16384 * 3.0518e-5 is about 0.500007, just above the planar path's exact 0.5.
    EXPECT_GT(out[0], 0.5f);
    EXPECT_NE(k, lsb);
}

// Each row: an input float and the 16-bit results of the planar (round, ties to even) and the
// interleaved (truncate) output paths.
struct i16_case {
    float in;
    int16_t rounded, truncated;
};

// Ties at 0.5, 1.5 and 2.5 steps round to the even 0, 2 and 2 on the planar path but truncate to
// 0, 1 and 2, and 0.75 steps gives 1 against 0. Since 1.0 is 32768 steps it clips to 32767, values
// past ±1.0 (the infinities included) clip to 32767 or -32768, and NaN of either sign gives 0.
const std::vector<i16_case> i16_cases = {
    {0.0f, 0, 0},
    {-0.0f, 0, 0},
    {0.5f * lsb, 0, 0},
    {1.5f * lsb, 2, 1},
    {2.5f * lsb, 2, 2},
    {-1.5f * lsb, -2, -1},
    {-0.5f * lsb, 0, 0},
    {0.75f * lsb, 1, 0},
    {0.5f, 16384, 16384},
    {1.0f, 32767, 32767},
    {2.0f, 32767, 32767},
    {-1.0f, -32768, -32768},
    {-3.0f, -32768, -32768},
    {32767.5f * lsb, 32767, 32767},
    {-32768.5f * lsb, -32768, -32768},
    {1e30f, 32767, 32767},
    {inf, 32767, 32767},
    {-inf, -32768, -32768},
    {nan_f, 0, 0},
    {-nan_f, 0, 0},
};

TEST(sample_format, planar_output_rounds_to_even_and_saturates) {
    // The whole table in one call (vector body and tail), then each case on its own.
    const int32_t n = static_cast<int32_t>(i16_cases.size());
    fvec in(n);
    for (int32_t i = 0; i < n; ++i) in[i] = i16_cases[i].in;
    // The extra slot holding 12345 catches a write past n.
    svec out(n + 1, 12345);
    convert_f32_to_i16(in.data(), out.data(), n);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(out[i], i16_cases[i].rounded) << in[i] * 32768.0f;
    EXPECT_EQ(out[n], 12345);
    for (const auto& c : i16_cases) {
        int16_t one = 12345;
        convert_f32_to_i16(&c.in, &one, 1);
        EXPECT_EQ(one, c.rounded) << c.in * 32768.0f;
    }
}

TEST(sample_format, interleaved_output_truncates_and_saturates) {
    // Left channel: the table in order; right channel: the table reversed.
    const int32_t frames = static_cast<int32_t>(i16_cases.size());
    fvec planar(2 * frames);
    for (int32_t i = 0; i < frames; ++i) {
        planar[i] = i16_cases[i].in;
        planar[frames + i] = i16_cases[frames - 1 - i].in;
    }
    svec out(2 * frames + 1, 12345);
    interleave_stereo_i16(planar.data(), out.data(), frames);
    for (int32_t i = 0; i < frames; ++i) {
        EXPECT_EQ(out[2 * i], i16_cases[i].truncated) << "left " << planar[i] * 32768.0f;
        EXPECT_EQ(out[2 * i + 1], i16_cases[frames - 1 - i].truncated)
            << "right " << planar[frames + i] * 32768.0f;
    }
    EXPECT_EQ(out[2 * frames], 12345);
    for (const auto& c : i16_cases) {
        const fvec one = {c.in, 0.25f};
        svec pair(2, 12345);
        interleave_stereo_i16(one.data(), pair.data(), 1);
        EXPECT_EQ(pair[0], c.truncated) << c.in * 32768.0f;
        // 0.25 times 32768 is exactly 8192, so the right lane must come out the same whatever the
        // left case was.
        EXPECT_EQ(pair[1], 8192);
    }
}

TEST(sample_format, stereo_float_interleaving_round_trips) {
    const fvec interleaved = {1, 10, 2, 20, 3, 30};
    fvec planar(6);
    deinterleave_stereo_f32(interleaved.data(), planar.data(), 3);
    EXPECT_EQ(planar, (fvec{1, 2, 3, 10, 20, 30}));
    fvec back(6);
    interleave_stereo_f32(planar.data(), back.data(), 3);
    EXPECT_EQ(back, interleaved);

    const std::vector<double> d = {0.1, -0.2, 1e-40, 3.0};
    fvec from_d(4);
    deinterleave_stereo_f64(d.data(), from_d.data(), 2);
    // Narrowing from double rounds to the nearest float, and 1e-40 must survive as a float
    // subnormal instead of being flushed to zero.
    EXPECT_EQ(from_d, (fvec{0.1f, 1e-40f, -0.2f, 3.0f}));
    std::vector<double> to_d(4);
    interleave_stereo_f64(from_d.data(), to_d.data(), 2);
    // Widening back is exact, so the doubles hold the float values, for example 0.1f widened
    // rather than 0.1.
    EXPECT_EQ(to_d, (std::vector<double>{0.1f, -0.2f, 1e-40f, 3.0f}));
}

TEST(sample_format, float_widening_and_narrowing) {
    const fvec f = {0.1f, -1.0f, 3.4e38f};
    std::vector<double> d(3);
    convert_f32_to_f64(f.data(), d.data(), 3);
    EXPECT_EQ(d, (std::vector<double>{0.1f, -1.0f, 3.4e38f}));
    const std::vector<double> src = {0.1, 1.0 + 1e-12, -2.5};
    fvec back(3);
    convert_f64_to_f32(src.data(), back.data(), 3);
    // 1.0 + 1e-12 is far closer to 1.0f than to the next float, so narrowing yields exactly 1.0f,
    // and 3.4e38f above widens unchanged.
    EXPECT_EQ(back, (fvec{0.1f, 1.0f, -2.5f}));
}

TEST(sample_format, range_scalings) {
    fvec x = {1.0f, -0.5f};
    scale_to_i16_range(x.data(), 2);
    // Scaling up multiplies by 32768, so 1.0 becomes 32768, one past the int16 maximum; the float
    // buffer holds it unclipped.
    EXPECT_EQ(x, (fvec{32768.0f, -16384.0f}));
    scale_from_i16_range(x.data(), 2);
    // Scaling back uses 3.0518e-5 rather than 2^-15, so the round trip gives about 1.000014
    // instead of 1.0.
    EXPECT_EQ(x, (fvec{32768.0f * 3.0518e-5f, -16384.0f * 3.0518e-5f}));
}

TEST(sample_format, channel_layout) {
    fvec buf = {1, 3, 1, 1};
    downmix_to_mono(buf.data(), 0.5f, 2);
    // The buffer is read as two planar channels {1, 3 | 1, 1}: the left half becomes gain times L
    // + R, that is 1 and 2, and the right half is left as it was.
    EXPECT_EQ(buf, (fvec{1, 2, 1, 1}));

    fvec up = {1, 2, 7, 7};
    upmix_to_stereo(up.data(), 2.0f, 2);
    // The first two samples are scaled by 2 and copied into the second half, overwriting the 7s.
    EXPECT_EQ(up, (fvec{2, 4, 2, 4}));

    fvec planar = {1, 2, 3, 4, 5, 6};
    float* ptrs[3] = {};
    // With two frames per channel and three channels, pointer c is the buffer start plus c * 2.
    make_channel_pointers(planar.data(), ptrs, 2, 3);
    EXPECT_EQ(ptrs[0], planar.data());
    EXPECT_EQ(ptrs[1], planar.data() + 2);
    EXPECT_EQ(ptrs[2], planar.data() + 4);

    const fvec left = {9, 8}, right = {7, 6};
    const float* sources[2] = {left.data(), right.data()};
    fvec dst(4);
    copy_channels_to_planar(sources, dst.data(), 2, 2);
    EXPECT_EQ(dst, (fvec{9, 8, 7, 6}));
}

TEST(sample_format, zero_frames_write_nothing) {
    const svec s(4, 100);
    const fvec f(4, 0.5f);
    const std::vector<double> d(4, 0.5);
    // Each helper runs with 0 and with -2 frames, and any write would disturb the -7 fill.
    for (int32_t n : {0, -2}) {
        fvec fo(4, -7.0f);
        svec so(4, -7);
        std::vector<double> dd(4, -7.0);
        convert_i16_to_f32(s.data(), fo.data(), n);
        deinterleave_stereo_i16(s.data(), fo.data(), n);
        deinterleave_stereo_f32(f.data(), fo.data(), n);
        deinterleave_stereo_f64(d.data(), fo.data(), n);
        convert_f64_to_f32(d.data(), fo.data(), n);
        downmix_to_mono(fo.data(), 2.0f, n);
        upmix_to_stereo(fo.data(), 2.0f, n);
        scale_to_i16_range(fo.data(), n);
        scale_from_i16_range(fo.data(), n);
        EXPECT_EQ(fo, fvec(4, -7.0f)) << n;
        convert_f32_to_i16(f.data(), so.data(), n);
        interleave_stereo_i16(f.data(), so.data(), n);
        EXPECT_EQ(so, svec(4, -7)) << n;
        convert_f32_to_f64(f.data(), dd.data(), n);
        interleave_stereo_f64(f.data(), dd.data(), n);
        EXPECT_EQ(dd, std::vector<double>(4, -7.0)) << n;
    }
}

}  // namespace
}  // namespace velmora
