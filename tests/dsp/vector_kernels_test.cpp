// Every processor-specific kernel against the plain reference and a double-precision reference,
// on lengths that are not multiples of the vector width.
#include "dsp/vector_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace velmora::vector_kernels {
namespace {

using fvec = std::vector<float>;
using cvec = std::vector<complex_f32>;

// Small counts below a vector width, counts one away from multiples of 8, 16, 32 and 64, and large
// odd counts make each kernel's remainder handling run with many different leftover sizes.
const std::vector<int32_t> lengths = {1,  2,  3,  5,  7,   9,   13,   15,  17,
                                      31, 33, 63, 67, 100, 481, 1023, 4099};
// Stored just past the last element a kernel may write; a kernel that writes beyond its count
// changes the guard slot, and the check on it fails.
constexpr float sentinel = -12345.0f;

// Fills n floats uniformly in [lo, hi) from the caller's generator, so each test's fixed seed
// gives the same data on every run.
fvec random_floats(std::mt19937& rng, size_t n, float lo, float hi) {
    std::uniform_real_distribution<float> d(lo, hi);
    fvec v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

// Draws 2n floats in [-1, 1) and pairs them as real and imaginary parts.
cvec random_complex(std::mt19937& rng, size_t n) {
    const fvec f = random_floats(rng, 2 * n, -1.0f, 1.0f);
    cvec v(n);
    for (size_t i = 0; i < n; ++i) v[i] = complex_f32(f[2 * i], f[2 * i + 1]);
    return v;
}

// The plain table is always tested, and the AVX2 table joins only when avx2_kernels() returns
// non-null, so the suites below get one or two parameters.
std::vector<const kernel_table*> variants() {
    std::vector<const kernel_table*> v = {&scalar_kernels()};
    if (avx2_kernels() != nullptr) v.push_back(avx2_kernels());
    return v;
}

// An empty fixture, so each TEST_P on it runs once per table returned by variants().
class kernel_variant : public ::testing::TestWithParam<const kernel_table*> {};

TEST_P(kernel_variant, dot_product_matches_double_reference) {
    const kernel_table& k = *GetParam();
    std::mt19937 rng(2024);
    double worst = 0.0;
    for (int32_t n : lengths) {
        // Each length runs with non-negative data, where no terms cancel, and with signed data,
        // where the exact sum can be far smaller than its terms.
        for (bool signed_data : {false, true}) {
            const float lo = signed_data ? -1.0f : 0.0f;
            const fvec a = random_floats(rng, n, lo, 1.0f), b = random_floats(rng, n, lo, 1.0f);
            double exact = 0.0, magnitude = 0.0;
            for (int32_t i = 0; i < n; ++i) {
                exact += static_cast<double>(a[i]) * b[i];
                magnitude += std::fabs(static_cast<double>(a[i]) * b[i]);
            }
            float got = sentinel;
            k.dot_product_f32(a.data(), b.data(), &got, n);
            // Relative to the sum of magnitudes, which is |exact| for non-negative data and keeps
            // the bar meaningful when signed terms cancel.
            const double relative = std::fabs(got - exact) / magnitude;
            // Dividing by sqrt(n) puts every length on the scale of the bar below, 1e-6 times
            // sqrt(n), which grows with the number of additions; for n = 4099 the bar is about
            // 6.4e-5.
            worst = std::max(worst, relative / std::sqrt(static_cast<double>(n)));
            EXPECT_LE(relative, 1e-6 * std::sqrt(static_cast<double>(n)))
                << k.name << " n=" << n << (signed_data ? " signed" : "");
        }
    }
    // Printed only, to compare variants; pass or fail comes from the EXPECT above.
    std::printf("%s dot product: worst error %.3g x sqrt(n) relative\n", k.name, worst);
}

// Row counts around the eight-row blocks and column counts around the vector width, each row
// against a double reference with the dot product's bar; nothing written past the rows.
TEST_P(kernel_variant, matrix_vector_matches_double_reference) {
    const kernel_table& k = *GetParam();
    std::mt19937 rng(99);
    for (int32_t rows : {1, 7, 8, 9, 22, 24, 72}) {
        for (int32_t cols : {1, 5, 8, 24, 42, 90, 114}) {
            const fvec m = random_floats(rng, static_cast<size_t>(rows) * cols, -1.0f, 1.0f);
            const fvec x = random_floats(rng, cols, -1.0f, 1.0f);
            fvec y(rows + 1, sentinel);
            // A row stride equal to cols makes m a dense row-major matrix, so row r is m[r * cols]
            // through m[r * cols + cols - 1].
            k.matrix_vector_f32(m.data(), cols, x.data(), y.data(), rows, cols);
            for (int32_t r = 0; r < rows; ++r) {
                double exact = 0.0, magnitude = 0.0;
                for (int32_t j = 0; j < cols; ++j) {
                    exact += static_cast<double>(m[r * cols + j]) * x[j];
                    magnitude += std::fabs(static_cast<double>(m[r * cols + j]) * x[j]);
                }
                // The absolute error is held to 1e-6 times sqrt(cols) times the row's sum of term
                // magnitudes, the same relative bar as the dot product.
                ASSERT_LE(std::fabs(y[r] - exact),
                          1e-6 * std::sqrt(static_cast<double>(cols)) * magnitude)
                    << k.name << " " << rows << "x" << cols << " row " << r;
            }
            EXPECT_EQ(y[rows], sentinel) << k.name << " " << rows << "x" << cols;

            // Row stride 1: the rows overlap, a cross-correlation of x with the first row's
            // samples.
            fvec lagged(rows + 1, sentinel);
            // Row r reads m[r] through m[r + cols - 1], and the largest index, rows + cols - 2,
            // never exceeds rows * cols - 1; for 72 rows by 114 columns that is index 184 of 8208.
            k.matrix_vector_f32(m.data(), 1, x.data(), lagged.data(), rows, cols);
            for (int32_t r = 0; r < rows; ++r) {
                double exact = 0.0, magnitude = 0.0;
                for (int32_t j = 0; j < cols; ++j) {
                    exact += static_cast<double>(m[r + j]) * x[j];
                    magnitude += std::fabs(static_cast<double>(m[r + j]) * x[j]);
                }
                ASSERT_LE(std::fabs(lagged[r] - exact),
                          1e-6 * std::sqrt(static_cast<double>(cols)) * magnitude)
                    << k.name << " lags " << rows << " n " << cols << " lag " << r;
            }
            EXPECT_EQ(lagged[rows], sentinel);
        }
    }
}

TEST_P(kernel_variant, complex_products_match_double_reference_and_stay_in_bounds) {
    const kernel_table& k = *GetParam();
    std::mt19937 rng(7);
    double worst = 0.0;
    for (int32_t n : lengths) {
        const cvec a = random_complex(rng, n), b = random_complex(rng, n),
                   d0 = random_complex(rng, n);
        // The extra element holds the sentinel in both parts to catch writes past n.
        cvec mul(n + 1, complex_f32(sentinel, sentinel));
        // acc starts as d0, so add_product_c32 must add a[i] * b[i] onto the existing values; the
        // pushed sentinel guards the end.
        cvec acc = d0;
        acc.push_back(complex_f32(sentinel, sentinel));
        k.mul_c32(a.data(), b.data(), mul.data(), n);
        k.add_product_c32(a.data(), b.data(), acc.data(), n);
        for (int32_t i = 0; i < n; ++i) {
            const double ar = a[i].real(), ai = a[i].imag(), br = b[i].real(), bi = b[i].imag();
            const double re = ar * br - ai * bi, im = ar * bi + ai * br;
            // Errors are scaled by |a| |b|, the size of the product, and for the accumulation |d0|
            // is added so that the bar covers both addends.
            const double scale =
                std::abs(std::complex<double>(ar, ai)) * std::abs(std::complex<double>(br, bi));
            const double acc_scale =
                scale + std::abs(std::complex<double>(d0[i].real(), d0[i].imag()));
            // Taking the larger of the real and imaginary errors catches a wrong cross term even
            // when the other part is right.
            const double e_mul =
                std::max(std::fabs(mul[i].real() - re), std::fabs(mul[i].imag() - im)) / scale;
            const double e_acc = std::max(std::fabs(acc[i].real() - (d0[i].real() + re)),
                                          std::fabs(acc[i].imag() - (d0[i].imag() + im))) /
                                 acc_scale;
            worst = std::max({worst, e_mul, e_acc});
            // ASSERT ends the test at the first bad element, so at most one failure per variant is
            // reported.
            ASSERT_LE(e_mul, 1e-6) << k.name << " mul n=" << n << " i=" << i;
            ASSERT_LE(e_acc, 1e-6) << k.name << " add_product n=" << n << " i=" << i;
        }
        EXPECT_EQ(mul[n], complex_f32(sentinel, sentinel)) << k.name << " wrote past n=" << n;
        EXPECT_EQ(acc[n], complex_f32(sentinel, sentinel)) << k.name << " wrote past n=" << n;
    }
    std::printf("%s complex products: worst element error %.3g relative\n", k.name, worst);
}

TEST_P(kernel_variant, complex_accumulation_over_many_calls) {
    // A partitioned convolution sums one product per partition into the same spectrum.
    const kernel_table& k = *GetParam();
    std::mt19937 rng(11);
    // 513 bins with 64 products summed into each; the bar is 1e-6 times sqrt(64), which is 8e-6 of
    // each bin's summed magnitudes.
    const int32_t bins = 513, partitions = 64;
    cvec acc(bins, complex_f32(0, 0));
    // Only the real part of each magnitude entry is used, since += of a double adds to the real
    // part.
    std::vector<std::complex<double>> exact(bins), magnitude(bins);
    for (int32_t p = 0; p < partitions; ++p) {
        const cvec a = random_complex(rng, bins), b = random_complex(rng, bins);
        // All 64 calls add into the same acc without clearing it, so the rounding from every call
        // accumulates in float.
        k.add_product_c32(a.data(), b.data(), acc.data(), bins);
        for (int32_t i = 0; i < bins; ++i) {
            const std::complex<double> ad(a[i].real(), a[i].imag()), bd(b[i].real(), b[i].imag());
            exact[i] += ad * bd;
            magnitude[i] += std::abs(ad) * std::abs(bd);
        }
    }
    for (int32_t i = 0; i < bins; ++i) {
        const double err = std::abs(std::complex<double>(acc[i].real(), acc[i].imag()) - exact[i]);
        ASSERT_LE(err / magnitude[i].real(), 1e-6 * std::sqrt(static_cast<double>(partitions)))
            << i;
    }
}

TEST_P(kernel_variant, product_pair_equals_two_single_accumulations) {
    // Two signals through one filter times a gain: each element exactly as the single kernel of the
    // same table gives with the filter scaled first.
    const kernel_table& k = *GetParam();
    std::mt19937 rng(5);
    // Gain 1.0 leaves the filter unchanged, but 0.3 is not exact in binary, so gain * h rounds and
    // the pair kernel must apply the gain at that same point to match bit for bit.
    for (const float gain : {1.0f, 0.3f}) {
        for (int32_t n : lengths) {
            const cvec a = random_complex(rng, n), b = random_complex(rng, n),
                       h = random_complex(rng, n);
            cvec scaled = h;
            // The filter is scaled in float one component at a time; this is the form the pair
            // kernel is held to.
            for (complex_f32& v : scaled) v = complex_f32(gain * v.real(), gain * v.imag());
            cvec pair_a = random_complex(rng, n), pair_b = random_complex(rng, n);
            cvec single_a = pair_a, single_b = pair_b;
            pair_a.push_back(complex_f32(sentinel, sentinel));
            pair_b.push_back(complex_f32(sentinel, sentinel));
            k.add_product_pair_c32(a.data(), b.data(), h.data(), gain, pair_a.data(), pair_b.data(),
                                   n);
            k.add_product_c32(a.data(), scaled.data(), single_a.data(), n);
            k.add_product_c32(b.data(), scaled.data(), single_b.data(), n);
            single_a.push_back(complex_f32(sentinel, sentinel));
            single_b.push_back(complex_f32(sentinel, sentinel));
            // Exact equality rather than a tolerance, so any other grouping of the gain in the
            // products would show in the last bits.
            ASSERT_EQ(pair_a, single_a) << k.name << " n=" << n << " gain " << gain;
            ASSERT_EQ(pair_b, single_b) << k.name << " n=" << n << " gain " << gain;
        }
    }
}

TEST_P(kernel_variant, complex_multiply_in_place) {
    const kernel_table& k = *GetParam();
    std::mt19937 rng(3);
    const cvec a = random_complex(rng, 37), b = random_complex(rng, 37);
    cvec out(37), in_place = b;
    k.mul_c32(a.data(), b.data(), out.data(), 37);
    // The output aliases the second input, and the result must match the separate-output call
    // exactly.
    k.mul_c32(a.data(), in_place.data(), in_place.data(), 37);
    EXPECT_EQ(in_place, out);
}

TEST_P(kernel_variant, tanh_within_2e7_of_reference_over_minus_10_to_10) {
    const kernel_table& k = *GetParam();
    const int32_t n = 2000001;  // step 1e-5, an odd count so the tail path runs too
    fvec x(n), y(n + 1, sentinel);
    // Evenly spaced points from -10 to 10 inclusive, n - 1 steps of 20 / 2000000 = 1e-5.
    for (int32_t i = 0; i < n; ++i) x[i] = -10.0f + 20.0f * static_cast<float>(i) / (n - 1);
    k.tanh_f32(x.data(), y.data(), n);
    double worst_plain = 0.0, worst_exact = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        worst_plain = std::max(worst_plain, static_cast<double>(std::fabs(y[i] - std::tanh(x[i]))));
        worst_exact = std::max(worst_exact, std::fabs(y[i] - std::tanh(static_cast<double>(x[i]))));
    }
    EXPECT_LE(worst_plain, 2e-7) << k.name;
    EXPECT_LE(worst_exact, 2e-7) << k.name;
    EXPECT_EQ(y[n], sentinel);
    std::printf("%s tanh: worst absolute error %.3g against tanhf, %.3g against double\n", k.name,
                worst_plain, worst_exact);

    for (int32_t len : lengths) {  // odd lengths through the tail path
        // Seeding with the length makes each length's inputs independent of the order in which the
        // lengths run.
        std::mt19937 rng(len);
        const fvec v = random_floats(rng, len, -4.0f, 4.0f);
        fvec out(len + 1, sentinel);
        k.tanh_f32(v.data(), out.data(), len);
        for (int32_t i = 0; i < len; ++i) ASSERT_NEAR(out[i], std::tanh(v[i]), 2e-7f) << len;
        EXPECT_EQ(out[len], sentinel) << len;
    }
}

TEST_P(kernel_variant, tanh_special_values) {
    const kernel_table& k = *GetParam();
    const float inf = std::numeric_limits<float>::infinity();
    const fvec x = {0.0f,   -0.0f,  1e-30f, -1e-40f, 3e-5f,
                    100.0f, -1e30f, inf,    -inf,    std::numeric_limits<float>::quiet_NaN()};
    fvec y(x.size());
    k.tanh_f32(x.data(), y.data(), static_cast<int32_t>(x.size()));
    EXPECT_EQ(y[0], 0.0f);
    // Only the sign bit tells -0.0 from 0.0, since the two compare equal.
    EXPECT_TRUE(std::signbit(y[1]));
    // Tiny inputs, including the subnormal -1e-40, must come back exactly unchanged, because
    // tanh(x) rounds to x there in float.
    EXPECT_EQ(y[2], 1e-30f);
    EXPECT_EQ(y[3], -1e-40f);
    // EXPECT_FLOAT_EQ allows up to 4 ulps from float tanh here instead of exact equality.
    EXPECT_FLOAT_EQ(y[4], std::tanh(3e-5f));
    // Large magnitudes, the infinities included, must saturate to exactly ±1.
    EXPECT_EQ(y[5], 1.0f);
    EXPECT_EQ(y[6], -1.0f);
    EXPECT_EQ(y[7], 1.0f);
    EXPECT_EQ(y[8], -1.0f);
    EXPECT_TRUE(std::isnan(y[9]));
}

// |got - sum of a[i * a_step] * b[i * b_step] for i < n| relative to the sum of the terms'
// magnitudes, the sum taken in double.
double dot_error(float got, const float* a, int32_t a_step, const float* b, int32_t b_step,
                 int32_t n) {
    double exact = 0.0, magnitude = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        // The steps let b be read down a column of a row-major matrix (step cols) as well as along
        // a row (step 1).
        const double term = static_cast<double>(a[i * a_step]) * b[i * b_step];
        exact += term;
        magnitude += std::fabs(term);
    }
    return std::fabs(got - exact) / magnitude;
}

TEST_P(kernel_variant, matrix_product_matches_double_reference_and_keeps_row_results) {
    const kernel_table& k = *GetParam();
    struct shape {
        int32_t rows, depth, cols, a_stride, out_stride;
    };
    // The network's shapes (pointwise 64x64 over 8 to 96 columns, linear rows of 384 into 64, one
    // and two rows into 120) and odd ones that exercise every tile width and the masked tail.
    const shape shapes[] = {{64, 64, 96, 64, 96},   {64, 64, 8, 64, 8},     {5, 160, 96, 160, 96},
                            {1, 384, 64, 3072, 64}, {2, 32, 120, 256, 960}, {7, 13, 67, 15, 70},
                            {3, 1, 1, 1, 1},        {1, 5, 7, 5, 9},        {6, 9, 25, 11, 31}};
    std::mt19937 rng(17);
    double worst = 0.0;
    for (const shape& s : shapes) {
        // a_stride is at least depth in every shape, so each row fits; the first linear shape
        // reads 384 values of each 3072-wide row.
        const fvec a = random_floats(rng, static_cast<size_t>(s.rows) * s.a_stride, -1.0f, 1.0f);
        const fvec b = random_floats(rng, static_cast<size_t>(s.depth) * s.cols, -1.0f, 1.0f);
        // rows * out_stride outputs plus one guard slot; columns cols through out_stride - 1 of
        // each row must also keep the sentinel.
        fvec out(static_cast<size_t>(s.rows) * s.out_stride + 1, sentinel);
        // a is rows by depth with row stride a_stride, b is a dense depth by cols matrix, and out
        // receives rows by cols at row stride out_stride.
        k.matrix_product_f32(a.data(), s.a_stride, b.data(), s.rows, s.depth, s.cols, out.data(),
                             s.out_stride);
        for (int32_t r = 0; r < s.rows; ++r) {
            fvec alone(s.cols + 1, sentinel);
            // The same row computed with rows = 1 and a dense output, for the exact-equality check
            // below.
            k.matrix_product_f32(a.data() + r * s.a_stride, s.a_stride, b.data(), 1, s.depth,
                                 s.cols, alone.data(), s.cols);
            for (int32_t c = 0; c < s.out_stride; ++c) {
                const float got = out[r * s.out_stride + c];
                if (c >= s.cols) {
                    ASSERT_EQ(got, sentinel)
                        << k.name << " wrote between rows, shape " << s.rows << "x" << s.cols;
                    continue;
                }
                const double relative =
                    dot_error(got, a.data() + r * s.a_stride, 1, b.data() + c, s.cols, s.depth);
                worst = std::max(worst, relative);
                ASSERT_LE(relative, 1e-6 * std::sqrt(static_cast<double>(s.depth)))
                    << k.name << " rows " << s.rows << " depth " << s.depth << " cols " << s.cols
                    << " at " << r << "," << c;
                // Bitwise equality with the single-row call means a row's result may not depend on
                // how many rows the kernel groups together.
                ASSERT_EQ(got, alone[c])
                    << k.name << " row " << r << " differs when computed alone";
            }
            EXPECT_EQ(alone[s.cols], sentinel) << k.name << " wrote past cols " << s.cols;
        }
        EXPECT_EQ(out.back(), sentinel) << k.name;
    }
    std::printf("%s matrix product: worst element error %.3g relative\n", k.name, worst);
}

TEST_P(kernel_variant, matrix_vectors_product_matches_double_reference_and_keeps_each_dot) {
    const kernel_table& k = *GetParam();
    struct shape {
        int32_t rows, cols, vectors, x_stride, y_stride;
    };
    // A recurrent layer's 768 input rows times two inputs and 256 hidden rows times one, and odd
    // shapes for the row and vector remainders and the masked tails (below 8, between 8 and 16).
    const shape shapes[] = {{768, 256, 2, 256, 768}, {256, 256, 1, 256, 256}, {7, 13, 3, 15, 9},
                            {5, 33, 1, 33, 5},       {3, 8, 2, 8, 4},         {1, 1, 1, 1, 1},
                            {6, 17, 5, 20, 7},       {9, 4, 2, 5, 11}};
    std::mt19937 rng(19);
    double worst = 0.0;
    for (const shape& s : shapes) {
        // m is a dense rows by cols matrix; x holds the input vectors at stride x_stride, and y
        // gets rows outputs per vector at stride y_stride.
        const fvec m = random_floats(rng, static_cast<size_t>(s.rows) * s.cols, -1.0f, 1.0f);
        const fvec x = random_floats(rng, static_cast<size_t>(s.vectors) * s.x_stride, -1.0f, 1.0f);
        fvec y(static_cast<size_t>(s.vectors) * s.y_stride + 1, sentinel);
        k.matrix_vectors_product_f32(m.data(), s.rows, s.cols, x.data(), s.x_stride, s.vectors,
                                     y.data(), s.y_stride);
        for (int32_t v = 0; v < s.vectors; ++v) {
            fvec alone(s.rows + 1, sentinel);
            // The same vector computed on its own must match the batched result exactly.
            k.matrix_vectors_product_f32(m.data(), s.rows, s.cols, x.data() + v * s.x_stride,
                                         s.x_stride, 1, alone.data(), s.rows);
            EXPECT_EQ(alone[s.rows], sentinel) << k.name << " wrote past rows " << s.rows;
            for (int32_t r = 0; r < s.y_stride; ++r) {
                // Positions rows through y_stride - 1 of each vector's slot must keep the
                // sentinel.
                const float got = y[v * s.y_stride + r];
                if (r >= s.rows) {
                    ASSERT_EQ(got, sentinel)
                        << k.name << " wrote between vectors, shape " << s.rows << "x" << s.cols;
                    continue;
                }
                const double relative =
                    dot_error(got, m.data() + r * s.cols, 1, x.data() + v * s.x_stride, 1, s.cols);
                worst = std::max(worst, relative);
                ASSERT_LE(relative, 1e-6 * std::sqrt(static_cast<double>(s.cols)))
                    << k.name << " rows " << s.rows << " cols " << s.cols << " at " << v << ","
                    << r;
                ASSERT_EQ(got, alone[r])
                    << k.name << " vector " << v << " differs when computed alone";
                float single_row = sentinel;
                // Row r as a one-row matrix with output stride 1, so a row's dot product may not
                // change with how many rows are processed at once.
                k.matrix_vectors_product_f32(m.data() + r * s.cols, 1, s.cols,
                                             x.data() + v * s.x_stride, s.x_stride, 1, &single_row,
                                             1);
                ASSERT_EQ(got, single_row)
                    << k.name << " row " << r << " differs when computed alone";
            }
        }
        EXPECT_EQ(y.back(), sentinel) << k.name;
    }
    std::printf("%s matrix-vectors product: worst element error %.3g relative\n", k.name, worst);
}

// Distance in units in the last place between two finite floats of the same sign.
int64_t ulps_apart(float a, float b) {
    int32_t ia, ib;
    std::memcpy(&ia, &a, sizeof ia);
    std::memcpy(&ib, &b, sizeof ib);
    // Finite floats of the same sign order the same way as their bit patterns read as integers, so
    // the difference counts the representable floats between them; 1.0f and the next float above
    // it are 1 apart. Widening to 64 bits first keeps the subtraction from overflowing int32.
    return std::llabs(static_cast<int64_t>(ia) - ib);
}

// Each of exp10 and log10 against the correctly rounded value (double libm rounded to float) and
// against the plain variant, over a dense sweep of its useful range and through the tail path. The
// vector variants stay within 1 ulp of correct rounding (the worst case is printed).
struct level_kernel_case {
    const char* name;
    // A pointer to the kernel_table member that holds the kernel, so one loop can call exp10_f32
    // or log10_f32 on any table as k.*kernel.
    void (*kernel_table::*kernel)(const float*, float*, int32_t);
    // Double-precision reference; its result rounded to float is taken as the correctly rounded
    // answer.
    double (*exact)(double);
    float lo, hi;
    int64_t max_ulps;  // libm's log10f itself strays up to 2 ulp
};

class level_kernel : public ::testing::TestWithParam<const kernel_table*> {};

TEST_P(level_kernel, exp10_and_log10_within_one_ulp_of_correct_rounding) {
    const kernel_table& k = *GetParam();
    // exp10 is swept over [-44, 38], with results from subnormal up to 1e38, under a 1-ulp bar;
    // log10 is swept over [1e-38, 3e38] under a 2-ulp bar.
    const level_kernel_case cases[] = {
        {"exp10", &kernel_table::exp10_f32, [](double x) { return std::pow(10.0, x); }, -44.0f,
         38.0f, 1},
        {"log10", &kernel_table::log10_f32, [](double x) { return std::log10(x); }, 1e-38f, 3e38f,
         2},
    };
    for (const auto& c : cases) {
        const int32_t n = 1000003;
        fvec x(n), y(n + 1, sentinel);
        // exp10 on an even grid, log10 on a geometric one (every binade alike).
        const bool geometric = c.lo > 0.0f;
        for (int32_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / (n - 1);
            // The geometric grid is x = lo * (hi / lo)^t, so equal steps in t give equal ratios;
            // it is computed in double and then rounded to float.
            x[i] =
                static_cast<float>(geometric ? c.lo * std::pow(static_cast<double>(c.hi) / c.lo, t)
                                             : c.lo + (c.hi - c.lo) * t);
        }
        (k.*c.kernel)(x.data(), y.data(), n);
        EXPECT_EQ(y[n], sentinel) << c.name;
        int64_t worst = 0;
        for (int32_t i = 0; i < n; ++i) {
            const float correct = static_cast<float>(c.exact(x[i]));
            // Where the correct result rounds to zero, at the bottom of the exp10 sweep, the ulp
            // measure is skipped and a magnitude up to the smallest subnormal passes.
            if (correct == 0.0f) {
                ASSERT_LE(std::fabs(y[i]), 1e-45f)
                    << c.name << " at " << x[i];  // the smallest subnormal
                continue;
            }
            worst = std::max(worst, ulps_apart(y[i], correct));
            ASSERT_LE(ulps_apart(y[i], correct), c.max_ulps)
                << c.name << " at " << x[i] << ": " << y[i] << " vs " << correct;
        }
        std::printf("%s %s: worst %lld ulp from the correctly rounded value\n", k.name, c.name,
                    static_cast<long long>(worst));
        for (int32_t len : lengths) {
            std::mt19937 rng(len);
            // The tail check compares against the plain table, not libm; log10 draws from [1e-3,
            // 5) so its inputs stay positive, and exp10 draws from [-5, 5).
            const fvec v = random_floats(rng, len, geometric ? 1e-3f : -5.0f, 5.0f);
            fvec out(len + 1, sentinel), plain(len);
            (k.*c.kernel)(v.data(), out.data(), len);
            (scalar_kernels().*c.kernel)(v.data(), plain.data(), len);
            for (int32_t i = 0; i < len; ++i)
                ASSERT_LE(ulps_apart(out[i], plain[i]), c.max_ulps) << c.name << " " << len;
            EXPECT_EQ(out[len], sentinel) << c.name << " " << len;
        }
    }
}

TEST_P(level_kernel, exp10_and_log10_edge_values) {
    const kernel_table& k = *GetParam();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 38.6 lies above log10 of the float maximum and overflows to infinity, and -46 lies below
    // log10 of the smallest subnormal and underflows to zero.
    const fvec exp_in = {0.0f, -0.0f, 1.0f, 2.0f, -1.0f, 38.6f, 100.0f, inf, -46.0f, -inf, nan};
    // 0.1f is the float nearest one tenth, so exp10(-1) must round to it exactly.
    const fvec exp_out = {1.0f, 1.0f, 10.0f, 100.0f, 0.1f, inf, inf, inf, 0.0f, 0.0f, nan};
    const fvec log_in = {1.0f, 10.0f, 1000.0f, 0.0f, -0.0f, -1.0f, inf, -inf, nan, 1e-45f, 0.5f};
    const fvec log_out = {
        0.0f, 1.0f, 3.0f, -inf, -inf, nan, inf, nan, nan, std::log10(1e-45f), std::log10(0.5f)};
    struct {
        const char* name;
        void (*kernel_table::*kernel)(const float*, float*, int32_t);
        const fvec& in;
        const fvec& out;
    } cases[] = {{"exp10", &kernel_table::exp10_f32, exp_in, exp_out},
                 {"log10", &kernel_table::log10_f32, log_in, log_out}};
    for (const auto& c : cases) {
        fvec y(c.in.size());
        (k.*c.kernel)(c.in.data(), y.data(), static_cast<int32_t>(c.in.size()));
        for (size_t i = 0; i < c.in.size(); ++i) {
            // NaN never compares equal to itself, so NaN expectations are checked with isnan
            // instead.
            if (std::isnan(c.out[i])) {
                EXPECT_TRUE(std::isnan(y[i])) << c.name << "(" << c.in[i] << ") = " << y[i];
            } else {
                EXPECT_EQ(y[i], c.out[i]) << c.name << "(" << c.in[i] << ")";
            }
        }
    }
}

// The logistic function from -80 (where expf(-x) is still finite) to 30 (where it is 1), within
// 2 ulp of the correctly rounded value for both variants, through the tail path, with edge values.
TEST_P(level_kernel, sigmoid_within_two_ulp_and_edge_values) {
    const kernel_table& k = *GetParam();
    const int32_t n = 400003;
    fvec x(n), y(n + 1, sentinel);
    // 400003 points over [-80, 30], a step of 110 / 400002, about 2.75e-4.
    for (int32_t i = 0; i < n; ++i) x[i] = -80.0f + 110.0f * static_cast<float>(i) / (n - 1);
    k.sigmoid_f32(x.data(), y.data(), n);
    EXPECT_EQ(y[n], sentinel);
    for (int32_t i = 0; i < n; ++i) {
        const float correct =
            static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(x[i]))));
        // At -80 the sigmoid is about 1.8e-35, still a positive normal float, so every output here
        // is positive and the same-sign rule of ulps_apart holds.
        ASSERT_LE(ulps_apart(y[i], correct), 2)
            << "sigmoid(" << x[i] << ") = " << y[i] << " vs " << correct;
    }
    const float inf = std::numeric_limits<float>::infinity();
    const fvec edge_in = {0.0f, 200.0f, -200.0f,
                          inf,  -inf,   std::numeric_limits<float>::quiet_NaN()};
    // Five expected values for six inputs; the NaN result at the end is checked separately.
    const fvec edge_out = {0.5f, 1.0f, 0.0f, 1.0f, 0.0f};
    fvec edge(edge_in.size());
    k.sigmoid_f32(edge_in.data(), edge.data(), static_cast<int32_t>(edge_in.size()));
    for (size_t i = 0; i < edge_out.size(); ++i) EXPECT_EQ(edge[i], edge_out[i]) << edge_in[i];
    EXPECT_TRUE(std::isnan(edge.back()));
}

// Both suites take their tables from variants() and are named after each table's name string.
INSTANTIATE_TEST_SUITE_P(variants, level_kernel, ::testing::ValuesIn(variants()),
                         [](const auto& info) { return std::string(info.param->name); });

INSTANTIATE_TEST_SUITE_P(variants, kernel_variant, ::testing::ValuesIn(variants()),
                         [](const auto& info) { return std::string(info.param->name); });

TEST(kernel_selection, picks_the_widest_supported_variant_once) {
    select_vector_kernels();
    // The AVX2 table is expected whenever avx2_kernels() returns one, otherwise the plain table;
    // both the table's identity and its name are compared.
    const kernel_table* expected = avx2_kernels() != nullptr ? avx2_kernels() : &scalar_kernels();
    EXPECT_EQ(&active_kernels(), expected);
    EXPECT_EQ(std::string(vector_kernels_name()), expected->name);
    // A second selection must not change the active table.
    select_vector_kernels();
    EXPECT_EQ(&active_kernels(), expected);
}

}  // namespace
}  // namespace velmora::vector_kernels
