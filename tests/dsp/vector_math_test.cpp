/*
 * Unit tests pin down how the vector-math routines behave: real and complex element-wise
 * arithmetic, reductions, allocation, copies and fills, windowing, trig, decibel conversions,
 * spectrum helpers and integer power-of-two and frame checks. Most tests build a table of named
 * cases and run each one on an output pre-filled with a sentinel such as -99, so any element a
 * routine should not touch shows up as a mismatch. Exact equality is used where the expected
 * values are representable floats or where a routine must reproduce a given float expression step
 * by step. Tolerances are used only for transcendental results. One sentinel test runs a single
 * call from each family with counts of zero or less and with null pointers, and expects nothing to
 * be written.
 */
#include "dsp/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace velmora {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
const float nan_f = std::numeric_limits<float>::quiet_NaN();

using cvec = std::vector<complex_f32>;
using fvec = std::vector<float>;

// ---- Argument order and arithmetic -----------------------------------------------------------

struct binary_case {
    const char* name;
    // Every binary routine is called as (a, b, dst, n), with a passed first, so each case states
    // which operand comes first.
    std::function<void(const float*, const float*, float*, int32_t)> op;
    fvec a, b, expected;
};

TEST(vector_math, binary_real_operations_follow_their_argument_order) {
    // The operands are chosen so that swapping them changes the answer. For example, sub with
    // a={1,2} and b={10,20} must give {9,18}, that is b - a, and div with {6,1} over {3,4} must
    // give {2,0.25}, that is a / b.
    const std::vector<binary_case> cases = {
        {"add", vector_add_f32, {1, 2}, {10, 20}, {11, 22}},
        {"sub is second minus first", vector_sub_f32, {1, 2}, {10, 20}, {9, 18}},
        {"mul", vector_mul_f32, {2, -3}, {4, 5}, {8, -15}},
        {"div is first over second", vector_div_f32, {6, 1}, {3, 4}, {2, 0.25f}},
        {"max_every", vector_max_every_f32, {1, 5}, {3, 2}, {3, 5}},
    };
    for (const auto& c : cases) {
        // The -99 fill makes any element the routine skipped fail the whole-vector comparison
        // below.
        fvec dst(c.a.size(), -99.0f);
        c.op(c.a.data(), c.b.data(), dst.data(), static_cast<int32_t>(dst.size()));
        // Exact comparison is sound here because every expected value is an exactly representable
        // float.
        EXPECT_EQ(dst, c.expected) << c.name;
    }
}

TEST(vector_math, in_place_and_constant_real_operations) {
    // Each case gets only the in/out buffer and the count, so any extra source or constant is
    // bound inside the lambda.
    struct in_place_case {
        const char* name;
        std::function<void(float*, int32_t)> op;
        fvec x, expected;
    };
    // This is captured by reference in the lambdas below, so it must outlive the table, which it
    // does because both are locals of this test.
    const fvec src = {1, 2};
    // The division-by-constant cases with 0 expect the output to keep its previous contents rather
    // than become infinity. In-place sub takes src from x, giving 10-1=9. sub_const takes the
    // constant from src, giving {1-1, 2-1} = {0, 1}.
    const std::vector<in_place_case> cases = {
        {"add_inplace",
         [&](float* x, int32_t n) { vector_add_inplace_f32(src.data(), x, n); },
         {10, 20},
         {11, 22}},
        {"sub_inplace subtracts src",
         [&](float* x, int32_t n) { vector_sub_inplace_f32(src.data(), x, n); },
         {10, 20},
         {9, 18}},
        {"mul_inplace",
         [&](float* x, int32_t n) { vector_mul_inplace_f32(src.data(), x, n); },
         {10, 20},
         {10, 40}},
        {"add_scaled",
         [&](float* x, int32_t n) { vector_add_scaled_f32(src.data(), 3.0f, x, n); },
         {10, 20},
         {13, 26}},
        {"add_const",
         [](float* x, int32_t n) { vector_add_const_inplace_f32(x, 1.5f, n); },
         {1, 2},
         {2.5f, 3.5f}},
        {"sub_const_inplace",
         [](float* x, int32_t n) { vector_sub_const_inplace_f32(x, 1.5f, n); },
         {1, 2},
         {-0.5f, 0.5f}},
        {"sub_const",
         [&](float* x, int32_t n) { vector_sub_const_f32(src.data(), x, 1.0f, n); },
         {7, 7},
         {0, 1}},
        {"scale",
         [&](float* x, int32_t n) { vector_scale_f32(src.data(), x, -2.0f, n); },
         {7, 7},
         {-2, -4}},
        {"scale_inplace",
         [](float* x, int32_t n) { vector_scale_inplace_f32(x, 0.5f, n); },
         {1, 2},
         {0.5f, 1}},
        {"div_const via reciprocal",
         [&](float* x, int32_t n) { vector_div_const_f32(src.data(), x, 4.0f, n); },
         {7, 7},
         {0.25f, 0.5f}},
        {"div_const by zero leaves dst",
         [&](float* x, int32_t n) { vector_div_const_f32(src.data(), x, 0.0f, n); },
         {7, 7},
         {7, 7}},
        {"div_const_inplace",
         [](float* x, int32_t n) { vector_div_const_inplace_f32(x, 2.0f, n); },
         {1, 2},
         {0.5f, 1}},
        {"div_const_inplace by zero leaves x",
         [](float* x, int32_t n) { vector_div_const_inplace_f32(x, 0.0f, n); },
         {1, 2},
         {1, 2}},
        {"div_const_by is constant over element",
         [](float* x, int32_t n) {
             // The source is declared inside the lambda because the case signature carries only
             // the output buffer.
             const fvec s = {4, -8};
             // The constant is the numerator: 2/4 = 0.5 and 2/-8 = -0.25.
             vector_div_const_by_f32(s.data(), x, 2.0f, n);
         },
         {7, 7},
         {0.5f, -0.25f}},
        {"abs",
         [](float* x, int32_t n) {
             const fvec s = {-3, 2};
             // abs and square write into a separate destination, so the 7s in x must all be
             // overwritten.
             vector_abs_f32(s.data(), x, n);
         },
         {7, 7},
         {3, 2}},
        {"square",
         [](float* x, int32_t n) {
             const fvec s = {-3, 2};
             vector_square_f32(s.data(), x, n);
         },
         {7, 7},
         {9, 4}},
        {"square_inplace",
         [](float* x, int32_t n) { vector_square_inplace_f32(x, n); },
         {-3, 2},
         {9, 4}},
        {"sqrt_inplace",
         [](float* x, int32_t n) { vector_sqrt_inplace_f32(x, n); },
         {9, 0.25f},
         {3, 0.5f}},
        {"log10",
         [](float* x, int32_t n) {
             const fvec s = {100, 0};
             // log10 of zero is expected to give negative infinity, not NaN or a clamp.
             vector_log10_f32(s.data(), x, n);
         },
         {7, 7},
         {2, -inf}},
        {"log10_inplace",
         [](float* x, int32_t n) { vector_log10_inplace_f32(x, n); },
         {1000, 1},
         {3, 0}},
        {"const_pow",
         [](float* x, int32_t n) {
             const fvec s = {3, -1};
             // The constant is the base and each element is the exponent: 2^3 = 8 and 2^-1 = 0.5.
             // The in-place form likewise gives 10^2 = 100 and 10^0 = 1.
             vector_const_pow_f32(s.data(), x, 2.0f, n);
         },
         {7, 7},
         {8, 0.5f}},
        {"const_pow_inplace",
         [](float* x, int32_t n) { vector_const_pow_inplace_f32(x, 10.0f, n); },
         {2, 0},
         {100, 1}},
        {"pow",
         [](float* x, int32_t n) {
             const fvec a = {2, 9}, b = {10, 0.5f};
             // Element-wise a to the power b: 2^10 = 1024 and 9^0.5 = 3.
             vector_pow_f32(a.data(), b.data(), x, n);
         },
         {7, 7},
         {1024, 3}},
    };
    for (const auto& c : cases) {
        // Each case runs on a fresh copy, so one case cannot affect the next.
        fvec x = c.x;
        c.op(x.data(), static_cast<int32_t>(x.size()));
        EXPECT_EQ(x, c.expected) << c.name;
    }
}

TEST(vector_math, invalid_elements_give_nan_or_infinity_in_those_elements_only) {
    fvec x = {-4.0f, 4.0f};
    // Only the negative element becomes NaN. Its neighbour still gets a normal square root, so no
    // guard turns the whole call into a no-op.
    vector_sqrt_inplace_f32(x.data(), 2);
    EXPECT_TRUE(std::isnan(x[0]));
    EXPECT_EQ(x[1], 2.0f);

    const fvec a = {1, 0, -1, 6}, b = {0, 0, 0, 3};
    fvec q(4);
    // IEEE division per element: 1/0 = +inf, 0/0 = NaN, -1/0 = -inf, and the valid element 6/3 is
    // still 2.
    vector_div_f32(a.data(), b.data(), q.data(), 4);
    EXPECT_EQ(q[0], inf);
    EXPECT_TRUE(std::isnan(q[1]));
    EXPECT_EQ(q[2], -inf);
    EXPECT_EQ(q[3], 2.0f);

    fvec l = {-1.0f, 10.0f};
    // log10 of a negative number is NaN, and 10 still gives exactly 1.
    vector_log10_inplace_f32(l.data(), 2);
    EXPECT_TRUE(std::isnan(l[0]));
    EXPECT_EQ(l[1], 1.0f);
}

TEST(vector_math, reductions) {
    const fvec x = {3, -1, 7, 2};
    // The mean is (3 - 1 + 7 + 2) / 4 = 11/4 = 2.75, which is exact in float.
    EXPECT_EQ(vector_mean_f32(x.data(), 4), 2.75f);
    EXPECT_EQ(vector_max_f32(x.data(), 4), 7.0f);
    EXPECT_EQ(vector_min_f32(x.data(), 4), -1.0f);
    // This is seeded with -1 so the test can tell the routine really wrote the result through the
    // pointer.
    float dot = -1.0f;
    // The dot product of x with itself is 9 + 1 + 49 + 4 = 63.
    vector_dot_product_f32(x.data(), x.data(), &dot, 4);
    EXPECT_EQ(dot, 63.0f);
    // Empty or invalid input: 0 from the value-returning reductions, nothing written by the dot.
    for (int32_t n : {0, -3}) {
        EXPECT_EQ(vector_mean_f32(x.data(), n), 0.0f);
        EXPECT_EQ(vector_max_f32(x.data(), n), 0.0f);
        EXPECT_EQ(vector_min_f32(x.data(), n), 0.0f);
        vector_dot_product_f32(x.data(), x.data(), &dot, n);
        // dot still holds 63 from the earlier call, which shows that a count of zero or less
        // writes nothing.
        EXPECT_EQ(dot, 63.0f);
    }
    // A null input with a positive count is also expected to return 0 rather than read memory.
    EXPECT_EQ(vector_max_f32(nullptr, 4), 0.0f);
}

TEST(vector_math, max_every_keeps_nan_from_either_operand) {
    const fvec a = {nan_f, 1.0f, 2.0f, -inf};
    const fvec b = {1.0f, nan_f, 1.0f, -5.0f};
    fvec dst(4);
    // Unlike std::fmax, which drops a NaN operand, this routine must pass NaN through from either
    // side. Ordinary values, including -inf against -5, take the larger one.
    vector_max_every_f32(a.data(), b.data(), dst.data(), 4);
    EXPECT_TRUE(std::isnan(dst[0]));
    EXPECT_TRUE(std::isnan(dst[1]));
    EXPECT_EQ(dst[2], 2.0f);
    EXPECT_EQ(dst[3], -5.0f);
}

TEST(vector_math, matrix_vector_product_is_one_dot_product_per_row) {
    const fvec m = {1, 2, 3,  //
                    4, 5, 6};
    const fvec x = {1, 0, -1};
    fvec y(2, 99.0f);
    // The matrix is row-major with 2 rows and 3 columns. Row 0 gives 1*1 + 2*0 + 3*(-1) = -2 and
    // row 1 gives 4 - 6 = -2.
    matrix_vector_product_f32(m.data(), x.data(), y.data(), 2, 3);
    EXPECT_EQ(y, (fvec{-2, -2}));
}

TEST(vector_math, cross_correlation_is_one_dot_product_per_lag) {
    const fvec x = {1, 0, -1};
    const fvec y = {1, 2, 3, 5, 8};
    fvec out(4, 99.0f);
    // Each output is x dotted with y at a growing offset: 1-3 = -2, 2-5 = -3, 3-8 = -5. Only three
    // values are written, so out[3] keeps its 99.
    vector_cross_correlation_f32(x.data(), y.data(), out.data(), 3, 3);
    EXPECT_EQ(out, (fvec{-2, -3, -5, 99}));
    vector_cross_correlation_f32(x.data(), y.data(), out.data(), 0, 3);  // no samples: untouched
    EXPECT_EQ(out, (fvec{-2, -3, -5, 99}));
}

// ---- Counts of zero or less and null arrays --------------------------------------------------

TEST(vector_math, empty_or_null_calls_leave_outputs_untouched) {
    using cp = const complex_f32*;
    using mp = complex_f32*;
    struct sentinel_call {
        const char* name;
        // This flag is set only for calls that actually use the source pointer, so the null-source
        // check below runs only where it means something.
        bool reads_source;
        std::function<void(const float*, float*, int32_t)> call;
    };
    // A representative call of each family, run on a sentinel-filled output.
    const std::vector<sentinel_call> calls = {
        {"copy", true, [](const float* s, float* d, int32_t n) { vector_copy_f32(s, d, n); }},
        {"fill", false, [](const float*, float* d, int32_t n) { vector_fill_f32(d, 1.0f, n); }},
        {"zero", false, [](const float*, float* d, int32_t n) { vector_zero_f32(d, n); }},
        {"add", true, [](const float* s, float* d, int32_t n) { vector_add_f32(s, s, d, n); }},
        {"scale_inplace", false,
         [](const float*, float* d, int32_t n) { vector_scale_inplace_f32(d, 2.0f, n); }},
        {"tanh", true, [](const float* s, float* d, int32_t n) { vector_tanh_f32(s, d, n); }},
        {"hann", false,
         [](const float*, float* d, int32_t n) { vector_window_hann_inplace_f32(d, n); }},
        {"abs_to_db", true,
         [](const float* s, float* d, int32_t n) { vector_abs_to_db_f32(s, d, n); }},
        {"db_to_power", false,
         [](const float*, float* d, int32_t n) { vector_db_to_power_inplace_f32(d, n); }},
        {"const_pow", true,
         [](const float* s, float* d, int32_t n) { vector_const_pow_f32(s, d, 2.0f, n); }},
        {"shift_left", false,
         [](const float*, float* d, int32_t n) { vector_shift_left_f32(d, 1, n); }},
        {"mul_c32", true,
         [](const float* s, float* d, int32_t n) {
             // The 16-float buffers are reinterpreted as 8 complex values, so complex routines can
             // share the same sentinel harness.
             vector_mul_c32(reinterpret_cast<cp>(s), reinterpret_cast<cp>(s),
                            reinterpret_cast<mp>(d), n);
         }},
        {"add_product_c32", true,
         [](const float* s, float* d, int32_t n) {
             vector_add_product_c32(reinterpret_cast<cp>(s), reinterpret_cast<cp>(s),
                                    reinterpret_cast<mp>(d), n);
         }},
        {"add_product_pair_c32", true,
         [](const float* s, float* d, int32_t n) {
             // Both outputs in the sentinel block: the first four and the next four complex values.
             vector_add_product_pair_c32(reinterpret_cast<cp>(s), reinterpret_cast<cp>(s),
                                         reinterpret_cast<cp>(s), 1.0f, reinterpret_cast<mp>(d),
                                         d == nullptr ? nullptr : reinterpret_cast<mp>(d + 8), n);
         }},
        {"replace_zeros", false,
         [](const float*, float* d, int32_t n) { replace_zeros_c32(reinterpret_cast<mp>(d), n); }},
        {"mirror", false,
         [](const float*, float* d, int32_t n) {
             mirror_half_spectrum_c32(reinterpret_cast<mp>(d), n);
         }},
    };
    // Room for the largest call at n = 4 (a mirror of half = 4 touches 6 complex values).
    constexpr size_t size = 16;
    // A zero source makes every call produce a known value, although only no-op behaviour is
    // checked here.
    const fvec src(size, 0.0f);
    for (const auto& c : calls) {
        // Zero, minus one and the most negative int32 must all count as empty. The last one
        // catches count arithmetic that would go wrong at the bottom of the range.
        for (int32_t n : {0, -1, std::numeric_limits<int32_t>::min()}) {
            fvec dst(size, 5.0f);
            c.call(src.data(), dst.data(), n);
            EXPECT_EQ(dst, fvec(size, 5.0f)) << c.name << " n=" << n;
        }
        c.call(src.data(), nullptr, 4);  // must not crash
        // Non-source calls would ignore a null source anyway, so only the reading calls are
        // checked.
        if (c.reads_source) {
            fvec dst(size, 5.0f);
            // A null source with a positive count must leave the destination exactly as it was.
            c.call(nullptr, dst.data(), 4);
            EXPECT_EQ(dst, fvec(size, 5.0f)) << c.name << " with a null source";
        }
    }
}

TEST(vector_math, allocators_align_to_64_bytes_and_refuse_empty_blocks) {
    // The sizes include odd counts and counts that are not powers of two, so alignment cannot come
    // from the size alone.
    for (int32_t n : {1, 3, 480, 1025}) {
        float* f = alloc_f32(n);
        int16_t* s = alloc_i16(n);
        complex_f32* c = alloc_c32(n);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(f) % 64, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s) % 64, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 64, 0u);
        // Zeroing all n elements checks that each block really holds n elements of its type.
        vector_zero_f32(f, n);  // the whole block is writable
        vector_zero_i16(s, n);
        vector_zero_c32(c, n);
        free_aligned(f);
        free_aligned(s);
        free_aligned(c);
    }
    // Counts of zero or negative must return null rather than a zero-sized block.
    EXPECT_EQ(alloc_f32(0), nullptr);
    EXPECT_EQ(alloc_i16(-1), nullptr);
    EXPECT_EQ(alloc_c32(0), nullptr);
    // Freeing null must be accepted as a no-op.
    free_aligned(nullptr);
}

TEST(vector_math, copies_moves_and_fills) {
    fvec buf = {1, 2, 3, 4, 5};
    // Arguments are (source, destination, count). Copying to one element higher must behave like
    // memmove and give {1,1,2,3,4}, not smear the first value forward.
    vector_move_f32(buf.data(), buf.data() + 1, 4);  // overlapping, forward
    EXPECT_EQ(buf, (fvec{1, 1, 2, 3, 4}));
    // This is the reverse overlap, copying down one element, which turns {1,1,2,3,4} into
    // {1,2,3,4,4}.
    vector_move_f32(buf.data() + 1, buf.data(), 4);  // overlapping, backward
    EXPECT_EQ(buf, (fvec{1, 2, 3, 4, 4}));

    cvec c = {{1, 2}, {3, 4}, {5, 6}};
    // The complex move has the same overlap rule: the first two values shift up one slot.
    vector_move_c32(c.data(), c.data() + 1, 2);
    EXPECT_EQ(c, (cvec{{1, 2}, {1, 2}, {3, 4}}));
    vector_fill_c32(c.data(), {7, -7}, 3);
    EXPECT_EQ(c, cvec(3, complex_f32(7, -7)));
    // Only the first two elements are zeroed, and the third keeps the fill value.
    vector_zero_c32(c.data(), 2);
    EXPECT_EQ(c, (cvec{{0, 0}, {0, 0}, {7, -7}}));

    // 32767 is the int16 maximum and must come through the copy unchanged.
    const std::vector<int16_t> s = {1, -2, 32767};
    std::vector<int16_t> d(3, 9);
    vector_copy_i16(s.data(), d.data(), 3);
    EXPECT_EQ(d, s);
    vector_zero_i16(d.data(), 2);
    EXPECT_EQ(d, (std::vector<int16_t>{0, 0, 32767}));
    std::vector<double> z = {1.5, 2.5};
    // The double-precision zero routine is checked on its own element type.
    vector_zero_f64(z.data(), 2);
    EXPECT_EQ(z, (std::vector<double>{0, 0}));
    fvec f(3, 1.0f);
    vector_fill_f32(f.data(), -2.5f, 3);
    EXPECT_EQ(f, fvec(3, -2.5f));
    fvec g(3);
    vector_copy_f32(f.data(), g.data(), 3);
    EXPECT_EQ(g, f);
}

// ---- Element-wise functions ------------------------------------------------------------------

TEST(vector_math, hann_window) {
    // A symmetric Hann window with denominator N-1. For N=5, k=1 gives 0.5 - 0.5cos(pi/2) = 0.5
    // and k=2 gives 1, and these are compared exactly.
    fvec five(5, 1.0f);
    vector_window_hann_inplace_f32(five.data(), 5);
    EXPECT_EQ(five, (fvec{0, 0.5f, 1, 0.5f, 0}));

    fvec four(4, 2.0f);
    // For N=4 the window multiplies the existing values of 2 rather than overwriting them.
    vector_window_hann_inplace_f32(four.data(), 4);
    EXPECT_EQ(four[0], 0.0f);
    EXPECT_EQ(four[3], 0.0f);
    EXPECT_NEAR(four[1], 1.5f, 1e-6f);  // 2 * (0.5 - 0.5 cos(2 pi / 3))
    // The two middle values must match exactly, not just within the tolerance.
    EXPECT_EQ(four[1], four[2]);

    fvec big(1024, 1.0f);
    vector_window_hann_inplace_f32(big.data(), 1024);
    EXPECT_EQ(big.front(), 0.0f);
    EXPECT_EQ(big.back(), 0.0f);
    // The window must be mirror-symmetric about its centre to within 1e-7.
    for (int k = 0; k < 512; ++k) EXPECT_NEAR(big[k], big[1023 - k], 1e-7f) << k;

    // The test expects lengths 1 and 2 to leave the buffer as it was.
    for (int32_t n : {1, 2}) {  // too short for a window: untouched
        fvec x(2, 3.0f);
        vector_window_hann_inplace_f32(x.data(), n);
        EXPECT_EQ(x, fvec(2, 3.0f)) << n;
    }
}

TEST(vector_math, tanh_sincos_and_polar) {
    const fvec x = {-20.0f, -1.0f, 0.0f, 0.5f, 3.0f, inf};
    fvec t(x.size());
    vector_tanh_f32(x.data(), t.data(), static_cast<int32_t>(x.size()));
    // The inputs cover saturation at -20, zero and +inf, and each must stay within 2e-7 of
    // std::tanh.
    for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(t[i], std::tanh(x[i]), 2e-7f) << x[i];

    const fvec phase = {0.0f, static_cast<float>(M_PI / 2), static_cast<float>(-M_PI / 4)};
    fvec s(3), c(3);
    vector_sincos_f32(phase.data(), s.data(), c.data(), 3);
    for (int i = 0; i < 3; ++i) {
        // Exact equality: sincos must give the same float results as std::sin and std::cos.
        EXPECT_EQ(s[i], std::sin(phase[i]));
        EXPECT_EQ(c[i], std::cos(phase[i]));
    }
    const fvec mag = {2.0f, 1.0f, 1.0f};
    cvec polar(3);
    // Each output is magnitude times (cos, sin) of the phase. pi/2 is not exact as a float, so the
    // real part is only near zero.
    vector_polar_to_complex_f32(mag.data(), phase.data(), polar.data(), 3);
    EXPECT_EQ(polar[0], complex_f32(2, 0));
    EXPECT_NEAR(polar[1].real(), 0.0f, 1e-7f);
    EXPECT_EQ(polar[1].imag(), 1.0f);
    EXPECT_NEAR(polar[2].real(), std::sqrt(0.5f), 1e-7f);
    EXPECT_NEAR(polar[2].imag(), -std::sqrt(0.5f), 1e-7f);
}

// ---- Complex arithmetic ----------------------------------------------------------------------

TEST(vector_math, complex_arithmetic) {
    const cvec a = {{1, 2}, {3, -1}};
    const cvec b = {{10, 20}, {2, 5}};
    struct complex_case {
        const char* name;
        std::function<void(cvec&)> op;
        cvec expected;
    };
    // a and b are shared by every case. Subtraction again gives b - a, for example (2-3, 5-(-1)) =
    // (-1, 6).
    const std::vector<complex_case> cases = {
        {"add",
         [&](cvec& d) { vector_add_c32(a.data(), b.data(), d.data(), 2); },
         {{11, 22}, {5, 4}}},
        {"add_inplace",
         [&](cvec& d) {
             d = b;
             vector_add_inplace_c32(a.data(), d.data(), 2);
         },
         {{11, 22}, {5, 4}}},
        {"sub is second minus first",
         [&](cvec& d) { vector_sub_c32(a.data(), b.data(), d.data(), 2); },
         {{9, 18}, {-1, 6}}},
        {"sub_inplace",
         [&](cvec& d) {
             d = b;
             vector_sub_inplace_c32(a.data(), d.data(), 2);
         },
         {{9, 18}, {-1, 6}}},
        // (1+2j)(10+20j) = -30+40j; (3-j)(2+5j) = 11+13j
        {"mul",
         [&](cvec& d) { vector_mul_c32(a.data(), b.data(), d.data(), 2); },
         {{-30, 40}, {11, 13}}},
        {"mul_inplace, no conjugation",
         [&](cvec& d) {
             d = b;
             vector_mul_inplace_c32(a.data(), d.data(), 2);
         },
         {{-30, 40}, {11, 13}}},
        {"add_product",
         [&](cvec& d) {
             // add_product accumulates a*b into the existing d: (1,1) + (-30,40) = (-29,41).
             d = {{1, 1}, {-1, -1}};
             vector_add_product_c32(a.data(), b.data(), d.data(), 2);
         },
         {{-29, 41}, {10, 12}}},
        // (1+2j)(0+1j) = -2+1j
        {"scale",
         [&](cvec& d) {
             // Multiplying by j rotates each value: (3 - j) * j = 1 + 3j.
             vector_scale_c32(a.data(), d.data(), {0, 1}, 2);
         },
         {{-2, 1}, {1, 3}}},
        {"scale_inplace",
         [&](cvec& d) {
             d = a;
             vector_scale_inplace_c32(d.data(), {2, 0}, 2);
         },
         {{2, 4}, {6, -2}}},
        {"div",
         [&](cvec& d) {
             const cvec p = {{-30, 40}, {11, 13}};
             // Dividing the products from the mul case by b must recover a exactly.
             vector_div_c32(p.data(), b.data(), d.data(), 2);
         },
         a},
        {"div_inplace divides src_dst by src",
         [&](cvec& d) {
             d = {{-30, 40}, {11, 13}};
             vector_div_inplace_c32(b.data(), d.data(), 2);
         },
         a},
        {"div_const",
         [&](cvec& d) {
             // (10+20j)/(2j) = 10 - 5j and (2+5j)/(2j) = 2.5 - j.
             vector_div_const_c32(b.data(), d.data(), {0, 2}, 2);
         },
         {{10, -5}, {2.5f, -1}}},
        {"div_const by zero leaves dst",
         [&](cvec& d) {
             d = a;
             // A zero complex constant is expected to leave dst untouched, as in the real version.
             vector_div_const_c32(b.data(), d.data(), {0, 0}, 2);
         },
         a},
        {"div_const_inplace",
         [&](cvec& d) {
             d = b;
             vector_div_const_inplace_c32(d.data(), {2, 0}, 2);
         },
         {{5, 10}, {1, 2.5f}}},
        {"div_const_inplace by -0 leaves x",
         [&](cvec& d) {
             d = b;
             // A negative zero real part still counts as zero, so x must keep b's values.
             vector_div_const_inplace_c32(d.data(), {-0.0f, 0.0f}, 2);
         },
         b},
    };
    for (const auto& c : cases) {
        // The -99 sentinel shows any case that fails to write both elements.
        cvec d(2, complex_f32(-99, -99));
        c.op(d);
        EXPECT_EQ(d, c.expected) << c.name;
    }
}

TEST(vector_math, complex_division_by_zero_gives_nan_in_that_element_only) {
    const cvec a = {{1, 1}, {4, 2}};
    const cvec b = {{0, 0}, {2, 0}};
    cvec d(2);
    // Dividing by 0+0j makes both parts NaN. The next element, (4+2j)/2 = 2+j, must be unaffected.
    vector_div_c32(a.data(), b.data(), d.data(), 2);
    EXPECT_TRUE(std::isnan(d[0].real()));
    EXPECT_TRUE(std::isnan(d[0].imag()));
    EXPECT_EQ(d[1], complex_f32(2, 1));
}

TEST(vector_math, real_and_complex_views) {
    const fvec re = {3, -1}, im = {4, 0};
    cvec c(2);
    // Separate real and imaginary arrays are interleaved into complex values, and the next calls
    // split them back out.
    vector_real_to_complex_f32(re.data(), im.data(), c.data(), 2);
    EXPECT_EQ(c, (cvec{{3, 4}, {-1, 0}}));
    fvec r(2), i(2), m(2), p(2);
    vector_complex_to_real_c32(c.data(), r.data(), i.data(), 2);
    EXPECT_EQ(r, re);
    EXPECT_EQ(i, im);
    vector_real_part_c32(c.data(), r.data(), 2);
    vector_imag_part_c32(c.data(), i.data(), 2);
    EXPECT_EQ(r, re);
    EXPECT_EQ(i, im);
    vector_magnitude_c32(c.data(), m.data(), 2);
    EXPECT_EQ(m, (fvec{5, 1}));
    vector_magnitude_f32(re.data(), im.data(), m.data(), 2);
    EXPECT_EQ(m, (fvec{5, 1}));
    vector_phase_c32(c.data(), p.data(), 2);
    // The phase of -1+0j is atan2(0, -1), which is pi.
    EXPECT_EQ(p, (fvec{std::atan2(4.0f, 3.0f), static_cast<float>(M_PI)}));
    // Squares beyond the float range still give the right magnitude.
    const cvec big = {{3e20f, 4e20f}};
    // 3e20 squared is 9e40, past the float maximum of about 3.4e38. A plain float sqrt(re^2 +
    // im^2) would give infinity instead of 5e20.
    vector_magnitude_c32(big.data(), m.data(), 1);
    EXPECT_FLOAT_EQ(m[0], 5e20f);
}

// ---- Decibels and spectral composites --------------------------------------------------------

TEST(vector_math, decibel_conversions) {
    struct db_case {
        const char* name;
        std::function<void(const fvec&, fvec&)> op;
        fvec in, expected;
    };
    // Amplitude forms use 20*log10 and power forms use 10*log10. For example, |-10| gives 20 dB,
    // power 100 gives 20 dB, and -10 dB gives power 0.1.
    const std::vector<db_case> cases = {
        {"abs_to_db",
         [](const fvec& s, fvec& d) { vector_abs_to_db_f32(s.data(), d.data(), 3); },
         {-10, 0.1f, 0},
         {20, -20, -inf}},
        {"amplitude_to_db",
         [](const fvec& s, fvec& d) { vector_amplitude_to_db_f32(s.data(), d.data(), 3); },
         {10, 100, 0},
         {20, 40, -inf}},
        {"power_to_db",
         [](const fvec& s, fvec& d) {
             d = s;
             vector_power_to_db_inplace_f32(d.data(), 3);
         },
         {10, 100, 0},
         {10, 20, -inf}},
        {"db_to_amplitude",
         [](const fvec& s, fvec& d) { vector_db_to_amplitude_f32(s.data(), d.data(), 3); },
         {20, -40, 0},
         {10, 0.01f, 1}},
        {"db_to_amplitude_inplace",
         [](const fvec& s, fvec& d) {
             d = s;
             vector_db_to_amplitude_inplace_f32(d.data(), 3);
         },
         {20, -40, 0},
         {10, 0.01f, 1}},
        {"db_to_power",
         [](const fvec& s, fvec& d) {
             d = s;
             vector_db_to_power_inplace_f32(d.data(), 3);
         },
         {20, -10, 0},
         {100, 0.1f, 1}},
    };
    for (const auto& c : cases) {
        fvec d(3, -99.0f);
        c.op(c.in, d);
        for (int i = 0; i < 3; ++i) {
            // Infinite expectations are compared exactly, because a relative tolerance of 2e-6
            // times infinity makes EXPECT_NEAR fail.
            if (std::isinf(c.expected[i])) {
                EXPECT_EQ(d[i], c.expected[i]) << c.name << " " << i;
            } else {
                EXPECT_NEAR(d[i], c.expected[i], 2e-6f * std::fabs(c.expected[i]))
                    << c.name << " " << i;
            }
        }
    }
    // Negative amplitudes have no logarithm; the absolute-value form takes their size.
    const fvec neg = {-1.0f};
    fvec d(1);
    vector_amplitude_to_db_f32(neg.data(), d.data(), 1);
    // Without the absolute value, -1 must come out as NaN.
    EXPECT_TRUE(std::isnan(d[0]));

    const cvec c = {{3, 4}, {0, 0}};
    fvec m(2);
    // |3+4j| = 5, so the first value is 20*log10(5). A zero value gives -inf.
    vector_magnitude_to_db_c32(c.data(), m.data(), 2);
    EXPECT_NEAR(m[0], 20.0f * std::log10(5.0f), 1e-5f);
    EXPECT_EQ(m[1], -inf);
}

TEST(vector_math, db_composites_follow_their_steps_exactly) {
    // dst = powf(10, src * (1/20 as a float)) and x = powf(10, x * (1/10 as a float)).
    const fvec db = {-60.3f, -0.2f, 3.7f, 12.0f};
    fvec amp(4);
    vector_db_to_amplitude_f32(db.data(), amp.data(), 4);
    fvec pow_ = db;
    vector_db_to_power_inplace_f32(pow_.data(), 4);
    for (int i = 0; i < 4; ++i) {
        // Exact comparison means the routine must multiply by the float reciprocal and then call
        // powf. Dividing by 20 instead could differ in the last bit.
        EXPECT_EQ(amp[i], std::pow(10.0f, db[i] * (1.0f / 20.0f)));
        EXPECT_EQ(pow_[i], std::pow(10.0f, db[i] * (1.0f / 10.0f)));
    }
}

TEST(vector_math, power_spectrum_db) {
    const cvec two = {{2, 0}, {0, 0}};
    fvec d(2);
    // The result is consistent with 10*log10(|X|^2 / n^2): |2|^2 / 2^2 = 1, which is 0 dB.
    vector_power_spectrum_db_c32(two.data(), d.data(), 2);
    EXPECT_EQ(d, (fvec{0, -inf}));
    // n*n beyond 32 bits: the normalisation stays positive and finite.
    const int32_t n = 50000;
    cvec big(n, complex_f32(static_cast<float>(n), 0));
    fvec out(n);
    vector_power_spectrum_db_c32(big.data(), out.data(), n);
    // Each bin has |n|^2 / n^2 = 1, so both ends should be 0 dB.
    EXPECT_NEAR(out[0], 0.0f, 1e-5f);
    EXPECT_NEAR(out[n - 1], 0.0f, 1e-5f);
}

TEST(vector_math, scalar_decibel_helpers) {
    EXPECT_EQ(amplitude_to_db(1.0f), 0.0f);
    // The scalar helper must match this exact float expression built from a natural log and a
    // constant, not just the right value.
    EXPECT_EQ(amplitude_to_db(10.0f), std::log(10.0f) * 8.685889f);
    EXPECT_EQ(db_to_amplitude(-0.2f), std::exp(-0.2f * 0.115129255f));
    // Up to rounding, this is the decibel definition: -0.2 dB is 10^(-0.2/20) = 10^-0.01 in
    // amplitude.
    EXPECT_NEAR(db_to_amplitude(-0.2f), std::pow(10.0, -0.01), 1e-7);
    // -0.2 dB must come out below 0.98 in amplitude.
    EXPECT_LT(db_to_amplitude(-0.2f), 0.98f);
    EXPECT_EQ(db_to_amplitude(0.0f), 1.0f);
}

TEST(vector_math, replace_zeros) {
    cvec x = {{0, 0}, {-0.0f, 0}, {0, -0.0f}, {0, 1e-9f}, {nan_f, 0}, {2, 3}};
    // Only values whose two parts are both zero, including negative zeros, become (1e-7, 0). A
    // tiny nonzero imaginary part and a NaN are left alone.
    replace_zeros_c32(x.data(), static_cast<int32_t>(x.size()));
    EXPECT_EQ(x[0], complex_f32(1e-7f, 0));
    EXPECT_EQ(x[1], complex_f32(1e-7f, 0));
    EXPECT_EQ(x[2], complex_f32(1e-7f, 0));
    EXPECT_EQ(x[3], complex_f32(0, 1e-9f));
    EXPECT_TRUE(std::isnan(x[4].real()));
    EXPECT_EQ(x[5], complex_f32(2, 3));
}

TEST(vector_math, shift_left) {
    struct shift_case {
        int32_t shift;
        fvec expected;
    };
    // Elements move toward index 0 and the tail is zero-filled. A shift of n or more clears
    // everything, and a negative shift is a no-op.
    const std::vector<shift_case> cases = {
        {0, {1, 2, 3, 4}}, {1, {2, 3, 4, 0}}, {3, {4, 0, 0, 0}},
        {4, {0, 0, 0, 0}}, {9, {0, 0, 0, 0}}, {-1, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        fvec f = {1, 2, 3, 4};
        vector_shift_left_f32(f.data(), c.shift, 4);
        EXPECT_EQ(f, c.expected) << c.shift;
        cvec z = {{1, -1}, {2, -2}, {3, -3}, {4, -4}};
        vector_shift_left_c32(z.data(), c.shift, 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(z[i], complex_f32(c.expected[i], -c.expected[i])) << c.shift;
    }
}

TEST(vector_math, mirror_half_spectrum_completes_conjugate_symmetry) {
    // N = 8: bins 0..4 filled, bins 5..7 become conj of 3..1.
    cvec x = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 0}, {-9, -9}, {-9, -9}, {-9, -9}};
    // The 5 filled bins imply N = 2*(5-1) = 8, and each bin N-k becomes the conjugate of bin k:
    // x[5] = conj(x[3]) = (4,-3).
    mirror_half_spectrum_c32(x.data(), 5);
    EXPECT_EQ(x, (cvec{{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 0}, {4, -3}, {3, -2}, {2, -1}}));
    cvec small = {{1, 1}, {2, 2}, {-9, -9}};  // N = 2: nothing to mirror
    mirror_half_spectrum_c32(small.data(), 2);
    // A half of 2 implies N = 2, which leaves nothing to mirror, so the element after it keeps its
    // sentinel.
    EXPECT_EQ(small[2], complex_f32(-9, -9));
}

// ---- Powers of two and frame counts ----------------------------------------------------------

TEST(vector_math, next_power_of_two_around_every_power) {
    // The double-precision formula, valid up to 2^28.
    auto formula = [](int32_t n) {
        return static_cast<int32_t>(std::pow(2.0, std::ceil(std::log(n) / std::log(2.0))));
    };
    for (int k = 0; k <= 30; ++k) {
        const int32_t p = int32_t{1} << k;
        for (int32_t n : {p - 1, p, p + 1}) {
            // At k = 0, p - 1 is 0, which has no power of two and is checked separately.
            if (n <= 0) continue;
            int64_t smallest = 1;
            while (smallest < n) smallest *= 2;
            // The result is the smallest power of two that is at least n, or 0 once that power
            // would exceed 2^30. So at k = 30, n = 2^30 + 1 gives 0.
            EXPECT_EQ(next_power_of_two(n), smallest <= (int64_t{1} << 30) ? smallest : 0)
                << "n=" << n;
            if (k <= 28) {
                // Up to 2^28 the result must also agree with the floating-point log formula.
                EXPECT_EQ(next_power_of_two(n), formula(n)) << "n=" << n;
            }
        }
    }
    EXPECT_EQ(next_power_of_two(1), 1);
    EXPECT_EQ(next_power_of_two(480), 512);
    EXPECT_EQ(next_power_of_two(683), 1024);
    EXPECT_EQ(next_power_of_two(960), 1024);
    EXPECT_EQ(next_power_of_two(1025), 2048);
    EXPECT_EQ(next_power_of_two(0), 0);
    EXPECT_EQ(next_power_of_two(-5), 0);
    EXPECT_EQ(next_power_of_two(std::numeric_limits<int32_t>::min()), 0);
    // The next power above the int32 maximum, 2^31, cannot be represented, so 0 is expected.
    EXPECT_EQ(next_power_of_two(std::numeric_limits<int32_t>::max()), 0);
}

TEST(vector_math, is_power_of_two) {
    // The most negative int32 has a single bit set in two's complement, yet it must not count as a
    // power of two.
    const std::vector<std::pair<int32_t, bool>> cases = {
        {0, false},
        {1, true},
        {2, true},
        {3, false},
        {1024, true},
        {1023, false},
        {int32_t{1} << 30, true},
        {-2, false},
        {std::numeric_limits<int32_t>::min(), false},
    };
    for (auto [n, expected] : cases) EXPECT_EQ(is_power_of_two(n), expected) << n;
}

TEST(vector_math, frames_divide_evenly) {
    struct case_ {
        int32_t a, b, c;
        bool expected;
    };
    // The cases agree with a*c being a multiple of b: 16000*480 = 7,680,000 = 160*48000, while
    // 32000*683 = 21,856,000 leaves a remainder of 16,000. A b of 0 gives false.
    const std::vector<case_> cases = {
        {16000, 48000, 480, true},      {32000, 48000, 683, false},
        {44100, 48000, 480, true},      {44100, 48000, 100, false},
        {48000, 48000, 1, true},        {1, 0, 480, false},  // no divisor
        {192000, 48000, 1000000, true},                      // product beyond 32 bits
        {2000000000, 7, 3, false},                           // 6e9 = 7 * 857142857 + 1
        {2000000000, 3, 3, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frames_divide_evenly(c.a, c.b, c.c), c.expected)
            << c.a << " " << c.b << " " << c.c;
    }
}

}  // namespace
}  // namespace velmora
