#include "denoise/pitch_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dsp/vector_math.h"

namespace velmora {

namespace {

float dot(const float* a, const float* b, int n) {
    float result = 0.0f;
    vector_dot_product_f32(a, b, &result, n);
    return result;
}

// The energy of y[i .. i + length) for each lag i < lag_count, plus 1 and never below 1, updated
// lag by lag. The floor only acts when a running value would fall below 1 (a near-silent window);
// without it the recursion is one addition a lag instead of an addition and a maximum, so it runs
// without the floor first and again with it only if a value fell below 1.
void lag_energies(const float* y, int length, int lag_count, double* energy) {
    double e = 1.0;
    for (int j = 0; j < length; ++j) e += static_cast<double>(y[j]) * y[j];
    const double first = e;
    bool floor_needed = false;  // also on a NaN, which the floor turns into 1
    for (int i = 0; i < lag_count; ++i) {
        energy[i] = e;
        floor_needed |= !(e >= 1.0);
        e += static_cast<double>(y[i + length]) * y[i + length] - static_cast<double>(y[i]) * y[i];
    }
    if (!floor_needed) return;
    e = first;
    for (int i = 0; i < lag_count; ++i) {
        energy[i] = e;
        e += static_cast<double>(y[i + length]) * y[i + length] - static_cast<double>(y[i]) * y[i];
        e = std::max(1.0, e);
    }
}

// The two lags with the largest normalised correlation xc^2 / energy (positive xc only).
// Double precision: correlations of 16-bit-range signals squared and cross-multiplied overflow
// single precision.
void find_best_two(const float* correlation, const float* y, int length, int lag_count,
                   double* energies, int* best) {
    double best_num[2] = {-1.0, -1.0};
    double best_den[2] = {0.0, 0.0};
    best[0] = 0;
    best[1] = 1;
    lag_energies(y, length, lag_count, energies);
    for (int i = 0; i < lag_count; ++i) {
        if (correlation[i] > 0.0f) {
            const double energy = energies[i];
            const double num = static_cast<double>(correlation[i]) * correlation[i];
            if (num * best_den[1] > best_num[1] * energy) {
                if (num * best_den[0] > best_num[0] * energy) {
                    best_num[1] = best_num[0];
                    best_den[1] = best_den[0];
                    best[1] = best[0];
                    best_num[0] = num;
                    best_den[0] = energy;
                    best[0] = i;
                } else {
                    best_num[1] = num;
                    best_den[1] = energy;
                    best[1] = i;
                }
            }
        }
    }
}

// Moves the peak by one lag towards the larger neighbour when that neighbour is close to it.
int parabolic_offset(float before, float at, float after) {
    if (after - before > 0.7f * (at - before)) return 1;
    if (before - after > 0.7f * (at - after)) return -1;
    return 0;
}

float pitch_gain(float xy, float xx, float yy) { return xy / std::sqrt(1.0f + xx * yy); }

}  // namespace

void pitch_search::downsample_and_whiten(const float* history) {
    // [0.25, 0.5, 0.25] low-pass and decimation by 2.
    low_[0] = 0.5f * history[0] + 0.25f * history[1];
    // With an even history every even sample has its right neighbour.
    static_assert(pitch_history_size % 2 == 0);
    for (int i = 1; i < half_history; ++i) {
        const int k = 2 * i;
        low_[i] = 0.25f * history[k - 1] + 0.5f * history[k] + 0.25f * history[k + 1];
    }

    // Order-4 LPC from the lag-windowed autocorrelation (Levinson-Durbin).
    constexpr int order = 4;
    float ac[order + 1];
    for (int lag = 0; lag <= order; ++lag)
        ac[lag] = dot(low_.data() + lag, low_.data(), half_history - lag);
    ac[0] *= 1.0001f;  // a -40 dB noise floor keeps the recursion stable
    for (int lag = 1; lag <= order; ++lag) {
        const float w = 0.008f * static_cast<float>(lag);
        ac[lag] -= ac[lag] * w * w;
    }
    float lpc[order] = {0.0f, 0.0f, 0.0f, 0.0f};  // A(z) = 1 + sum lpc[i] z^-(i+1)
    float error = ac[0];
    if (ac[0] > 1e-10f) {
        for (int i = 0; i < order; ++i) {
            float rr = ac[i + 1];
            for (int j = 0; j < i; ++j) rr += lpc[j] * ac[i - j];
            const float k = -rr / error;
            lpc[i] = k;
            for (int j = 0; j < (i + 1) / 2; ++j) {
                const float a = lpc[j];
                const float b = lpc[i - 1 - j];
                lpc[j] = a + k * b;
                lpc[i - 1 - j] = b + k * a;
            }
            error *= 1.0f - k * k;
            if (error < 0.001f * ac[0]) break;
        }
    }
    // Bandwidth expansion by 0.9 per order, then an extra zero at z = -0.8 (1 + 0.8 z^-1).
    float expand = 1.0f;
    for (float& a : lpc) {
        expand *= 0.9f;
        a *= expand;
    }
    const float fir[order + 1] = {lpc[0] + 0.8f, lpc[1] + 0.8f * lpc[0], lpc[2] + 0.8f * lpc[1],
                                  lpc[3] + 0.8f * lpc[2], 0.8f * lpc[3]};
    // In place from the end, so each output reads only unfiltered inputs; the first order + 1
    // samples lack part of their history.
    for (int i = half_history - 1; i > order; --i) {
        float sum = low_[i];
        for (int k = 0; k <= order; ++k) sum += fir[k] * low_[i - k - 1];
        low_[i] = sum;
    }
    for (int i = std::min(order, half_history - 1); i >= 0; --i) {
        float sum = low_[i];
        for (int k = 0; k <= order; ++k) {
            if (i - k - 1 >= 0) sum += fir[k] * low_[i - k - 1];
        }
        low_[i] = sum;
    }
}

int pitch_search::coarse_and_fine_lag() {
    const float* x = low_.data() + half_max_period;  // current frame at 24 kHz
    const int quarter_frame = half_frame / 2;
    const int quarter_lags = coarse_lag_count / 2;
    for (int j = 0; j < half_history / 2; ++j) quarter_[j] = low_[2 * j];
    const float* xq = quarter_.data() + half_max_period / 2;
    vector_cross_correlation_f32(xq, quarter_.data(), correlation_.data(), quarter_frame,
                                 quarter_lags);
    int best[2];
    find_best_two(correlation_.data(), quarter_.data(), quarter_frame, quarter_lags,
                  lag_energy_.data(), best);

    // Fine pass at 24 kHz around the two coarse candidates.
    for (int i = 0; i < coarse_lag_count; ++i) {
        correlation_[i] = 0.0f;
        if (std::abs(i - 2 * best[0]) > 2 && std::abs(i - 2 * best[1]) > 2) continue;
        correlation_[i] = std::max(-1.0f, dot(x, low_.data() + i, half_frame));
    }
    find_best_two(correlation_.data(), low_.data(), half_frame, coarse_lag_count,
                  lag_energy_.data(), best);
    int offset = 0;
    if (best[0] > 0 && best[0] < coarse_lag_count - 1) {
        offset = parabolic_offset(correlation_[best[0] - 1], correlation_[best[0]],
                                  correlation_[best[0] + 1]);
    }
    // Lag index at 48 kHz, counted from the oldest sample of the search window.
    return 2 * best[0] - offset;
}

int pitch_search::remove_doubling(int period) {
    constexpr int max_period = half_max_period;
    constexpr int min_period = pitch_min_period / 2;
    constexpr int n = half_frame;
    const float* x = low_.data() + max_period;

    int t0 = std::min(period / 2, max_period - 1);
    const int previous = last_period_ / 2;

    const float xx = dot(x, x, n);
    float energy = xx;
    energy_at_lag_[0] = xx;
    for (int i = 1; i <= max_period; ++i) {
        energy += x[-i] * x[-i] - x[n - i] * x[n - i];
        energy_at_lag_[i] = std::max(0.0f, energy);
    }
    float best_xy = dot(x, x - t0, n);
    float best_yy = energy_at_lag_[t0];
    const float g0 = pitch_gain(best_xy, xx, best_yy);
    float g = g0;
    int t = t0;

    // For k > 2 a second multiple of T0/k is checked as well.
    static constexpr int second_multiple[16] = {0, 0, 3, 2, 3, 2, 5, 2, 3, 2, 3, 2, 5, 2, 3, 2};
    for (int k = 2; k <= 15; ++k) {
        const int t1 = (2 * t0 + k) / (2 * k);
        if (t1 < min_period) break;
        int t1b;
        if (k == 2) {
            t1b = t1 + t0 > max_period ? t0 : t0 + t1;
        } else {
            t1b = (2 * second_multiple[k] * t0 + k) / (2 * k);
        }
        const float xy = 0.5f * (dot(x, x - t1, n) + dot(x, x - t1b, n));
        const float yy = 0.5f * (energy_at_lag_[t1] + energy_at_lag_[t1b]);
        const float g1 = pitch_gain(xy, xx, yy);
        float continuity = 0.0f;
        if (std::abs(t1 - previous) <= 1) {
            continuity = last_gain_;
        } else if (std::abs(t1 - previous) <= 2 && 5 * k * k < t0) {
            continuity = 0.5f * last_gain_;
        }
        // Short periods must be more convincing: they are the likeliest false sub-multiples.
        float threshold = std::max(0.3f, 0.7f * g0 - continuity);
        if (t1 < 2 * min_period) {
            threshold = std::max(0.5f, 0.9f * g0 - continuity);
        } else if (t1 < 3 * min_period) {
            threshold = std::max(0.4f, 0.85f * g0 - continuity);
        }
        if (g1 > threshold) {
            best_xy = xy;
            best_yy = yy;
            t = t1;
            g = g1;
        }
    }

    best_xy = std::max(0.0f, best_xy);
    float gain = best_yy <= best_xy ? 1.0f : best_xy / (best_yy + 1.0f);
    gain = std::min(gain, g);
    const float before = dot(x, x - (t - 1), n);
    const float at = dot(x, x - t, n);
    const float after = dot(x, x - (t + 1), n);
    const int refined = 2 * t + parabolic_offset(before, at, after);
    last_gain_ = gain;
    return std::max(pitch_min_period, refined);
}

int pitch_search::search(const float* history) {
    downsample_and_whiten(history);
    const int lag = coarse_and_fine_lag();
    last_period_ = remove_doubling(pitch_max_period - lag);
    return last_period_;
}

}  // namespace velmora
