/*
 * Tests a cascade that filters one block of fft_size samples at a time by multiplying its spectrum
 * with a response built from the added filters' coefficients. The tests check several cases. An
 * empty cascade or unit filters leave the block unchanged. A block is filtered as one period of a
 * circular signal. A short block is zero-padded whatever came before. The output matches two
 * direct-form filters run to their steady state. Bad filters are refused and leave the response
 * unchanged.
 */
#include "dsp/fft_filter_cascade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "dsp/dsp_reference.h"

namespace velmora {
namespace {

using fvec = std::vector<float>;
// Every call below passes a whole block of this length, except the 480-sample short block.
constexpr int32_t n = fft_filter_cascade::fft_size;

fvec random_block(uint32_t seed) { return reference::random_signal(n, seed); }

// The first argument is the number of coefficients in each of the two arrays, here 11 and 3. The
// reference run below applies the yule filter first and then the butter filter.
void add_weighting(fft_filter_cascade& cascade) {
    cascade.add_filter(11, reference::yule_a, reference::yule_b);
    cascade.add_filter(3, reference::butter_a, reference::butter_b);
}

// With no filters the output must equal the input. With b = a = {1} the response is 1 at every
// bin, so one and then two such filters must still give the block back within float rounding.
TEST(fft_filter_cascade, passes_blocks_through_until_a_filter_changes_the_response) {
    const fvec x = random_block(1u);
    fvec y(n);
    fft_filter_cascade cascade;
    cascade.process(x.data(), y.data(), n);
    for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(y[i], x[i], 1e-6f) << "empty, " << i;

    const float one[1] = {1.0f};
    for (int filters = 1; filters <= 2; ++filters) {
        cascade.add_filter(1, one, one);
        cascade.process(x.data(), y.data(), n);
        for (int32_t i = 0; i < n; ++i)
            ASSERT_NEAR(y[i], x[i], 1e-6f) << filters << " filters, " << i;
    }
}

// b = {0.5, 0.5} over a = {1, 0} is a two-tap average. Because the block is treated as periodic,
// sample 0 averages with the last sample x[n-1] rather than with zero.
TEST(fft_filter_cascade, evaluates_each_block_as_a_circular_convolution) {
    fft_filter_cascade cascade;
    const float a[2] = {1.0f, 0.0f}, b[2] = {0.5f, 0.5f};
    cascade.add_filter(2, a, b);
    fvec x = random_block(2u);
    fvec y(n);
    cascade.process(x.data(), y.data(), n);
    EXPECT_NEAR(y[0], 0.5f * (x[0] + x[n - 1]), 1e-6f);  // the wrap
    for (int32_t i = 1; i < n; ++i) ASSERT_NEAR(y[i], 0.5f * (x[i] + x[i - 1]), 1e-6f) << i;

    // In place.
    cascade.process(x.data(), x.data(), n);
    // In-place processing must give bit-identical output to the separate-buffer call, hence
    // ASSERT_EQ rather than a tolerance.
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(x[i], y[i]) << i;
}

// The full block leaves data in the used cascade. The following 480-sample block must still come
// out exactly as from a fresh cascade. Only the first 480 outputs are compared.
TEST(fft_filter_cascade, shorter_blocks_are_zero_padded_whatever_came_before) {
    fft_filter_cascade fresh, used;
    add_weighting(fresh);
    add_weighting(used);
    const fvec long_block = random_block(3u);
    const fvec short_block = random_block(4u);
    fvec y(n), want(n);
    used.process(long_block.data(), y.data(), n);
    used.process(short_block.data(), y.data(), 480);
    fresh.process(short_block.data(), want.data(), 480);
    for (int32_t i = 0; i < 480; ++i) ASSERT_EQ(y[i], want[i]) << i;
}

TEST(fft_filter_cascade, matches_the_time_domain_filters_on_a_periodic_block) {
    fft_filter_cascade cascade;
    add_weighting(cascade);
    const fvec x = random_block(5u);
    fvec y(n);
    cascade.process(x.data(), y.data(), n);

    // The cascade's output is the steady state of the two filters driven by the block repeated
    // for ever: run them in double over enough periods for the start-up transient to die out.
    using reference::butter_a, reference::butter_b, reference::yule_a, reference::yule_b;
    reference::iir_direct yule({std::begin(yule_a), std::end(yule_a)},
                               {std::begin(yule_b), std::end(yule_b)});
    reference::iir_direct butter({std::begin(butter_a), std::end(butter_a)},
                                 {std::begin(butter_b), std::end(butter_b)});
    std::vector<double> period(n);
    // Sixty periods of n samples let both filters' transients decay. Only the last pass through
    // the loop is kept in period.
    for (int repeat = 0; repeat < 60; ++repeat) {
        for (int32_t i = 0; i < n; ++i) period[i] = butter.step(yule.step(x[i]));
    }
    double worst = 0.0, peak = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        worst = std::max(worst, std::abs(y[i] - period[i]));
        peak = std::max(peak, std::abs(period[i]));
    }
    // Relative bound: the worst error must stay below 1e-4 of the largest steady-state sample.
    EXPECT_LT(worst, 1e-4 * peak) << "peak " << peak;

    // A 3 kHz sine periodic in the block (bin 32 at 48 kHz) comes out at about 0.826.
    fvec sine(n);
    // Thirty-two whole cycles per block make the sine periodic in the block. The output's peak
    // therefore reads the cascade's gain at that bin.
    for (int32_t i = 0; i < n; ++i)
        sine[i] = static_cast<float>(std::sin(2.0 * M_PI * 32.0 * i / n));
    cascade.process(sine.data(), y.data(), n);
    float amplitude = 0.0f;
    for (float v : y) amplitude = std::max(amplitude, std::abs(v));
    EXPECT_NEAR(amplitude, 0.826f, 0.002f);
}

// Counts 0 and 513 are refused (c holds 600 values, so the arrays are long enough), as is a null
// pointer for either array. After the four failures nothing is counted, and every bin of the
// response is still exactly 1 + 0i.
TEST(fft_filter_cascade, refuses_bad_filters_and_keeps_its_response) {
    fft_filter_cascade cascade;
    const fvec c(600, 0.5f);
    EXPECT_THROW(cascade.add_filter(0, c.data(), c.data()), std::invalid_argument);
    EXPECT_THROW(cascade.add_filter(513, c.data(), c.data()), std::invalid_argument);
    EXPECT_THROW(cascade.add_filter(2, nullptr, c.data()), std::invalid_argument);
    EXPECT_THROW(cascade.add_filter(2, c.data(), nullptr), std::invalid_argument);
    EXPECT_EQ(cascade.filter_count(), 0);
    for (int32_t k = 0; k < n; ++k) ASSERT_EQ(cascade.response()[k], complex_f32(1.0f, 0.0f)) << k;
}

}  // namespace
}  // namespace velmora
