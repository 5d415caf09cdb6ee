// The binaural renderer, driven as the listener engine drives it: corners and weights, distance
// gain, the partitioned two-stream convolution against a time-domain model, the stereo source
// rule, latency and pauses.
#include "spatial/hrtf_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "prepared_hrtf_setup.h"
#include "spatial/hrir_tables.h"
#include "spatial/listener_engine.h"
#include "spatial/talker_spectra.h"

namespace velmora {
namespace {

using testing::prepared_hrtf_setup;
using testing::synthetic_hrir_tables;

TEST(hrtf_corners, rows_and_weights_of_the_example_directions) {
    struct corner_case {
        int32_t azimuth, elevation, distance;
        // The expected corners with weight; the others must weigh (about) nothing.
        std::vector<std::pair<int32_t, float>> heavy;
    };
    const std::vector<corner_case> cases = {
        // +90 is column 6, -90 (270 after the wrap) column 18; layer 1 alone at distance 100.
        {90, 0, 100, {{hrir_row(6, 3, 1), 1.0f}}},
        {-90, 0, 100, {{hrir_row(18, 3, 1), 1.0f}}},
        // 350 degrees: between column 23 (345) with 2/3 and column 0 with 1/3.
        {-10, 0, 100, {{hrir_row(23, 3, 1), 0.6666666f}, {hrir_row(0, 3, 1), 0.3333334f}}},
        // The pole: e_lo = 6, and the e_hi corners (row 7 beyond the table) weigh 0.
        {0, 90, 100, {{hrir_row(0, 6, 1), 1.0f}}},
        // Distance 150: layers 1 and 2 with 0.5 each; 300: layer 3 alone.
        {0, 0, 150, {{hrir_row(0, 3, 1), 0.5f}, {hrir_row(0, 3, 2), 0.5f}}},
        {0, 0, 300, {{hrir_row(0, 3, 3), 1.0f}}},
        {-180, -90, 0, {{hrir_row(12, 0, 0), 1.0f}}},
    };
    for (const corner_case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.azimuth << " deg, " << c.elevation << " deg, " << c.distance);
        const hrtf_corners corners = compute_hrtf_corners(c.azimuth, c.elevation, c.distance);
        float total = 0.0f;
        for (int k = 0; k < 8; ++k) {
            total += corners.weight[k];
            const auto heavy = std::find_if(c.heavy.begin(), c.heavy.end(), [&](const auto& h) {
                return h.first == corners.row[k];
            });
            if (heavy == c.heavy.end() || corners.weight[k] < hrtf_renderer::min_corner_weight) {
                EXPECT_LT(corners.weight[k], hrtf_renderer::min_corner_weight) << "corner " << k;
            } else {
                EXPECT_FLOAT_EQ(corners.weight[k], heavy->second) << "corner " << k;
            }
        }
        EXPECT_NEAR(total, 1.0f, 1e-6f);
    }
    // The t weight of 350 degrees is the float 1 - 5 x 0.06666667.
    EXPECT_EQ(compute_hrtf_corners(-10, 0, 100).weight[0], 0.6666666f);
}

TEST(hrtf_corners, azimuth_and_elevation_corners_of_an_off_grid_direction) {
    const hrtf_corners corners = compute_hrtf_corners(100, 10, 250);  // a = 100, v = 100
    // a_lo = 6, a_hi = 7; e_lo = 3, e_hi = 4; l_lo = 2, l_hi = 3.
    EXPECT_EQ(corners.row[0], hrir_row(6, 3, 2));
    EXPECT_EQ(corners.row[3], hrir_row(6, 4, 3));
    EXPECT_EQ(corners.row[5], hrir_row(7, 3, 3));
    EXPECT_EQ(corners.row[6], hrir_row(7, 4, 2));
    const float t = 1.0f - 10 * 0.06666667f, u = 1.0f - 10 * 0.033333335f, w = 0.5f;
    EXPECT_EQ(corners.weight[0], t * u * (1.0f - w));
    EXPECT_EQ(corners.weight[7], (1.0f - t) * (1.0f - u) * w);
}

TEST(distance_gain, values_of_the_attenuation_controls) {
    struct gain_case {
        int32_t attenuation_db, max_distance, distance, excess;
        float gain;
    };
    const std::vector<gain_case> cases = {
        {6, 300, 100, 0, std::pow(10.0f, -6.0f / 20.0f)},
        {6, 300, 300, 150, std::pow(10.0f, -18.0f / 20.0f)},  // limited to 300
        {6, 1000, 300, 150, std::pow(10.0f, -27.0f / 20.0f)},
        {0, 300, 200, 0, 1.0f},                       // no attenuation
        {6, 300, 0, 0, 1.0f},                         // no distance
        {40, 0, 100, 0, 1.0f},                        // limited to nothing
        {40, INT32_MAX, 300, INT32_MAX - 300, 0.0f},  // would overflow as ints
    };
    for (const gain_case& c : cases) {
        const float gain = distance_gain(c.attenuation_db, c.max_distance, c.distance, c.excess);
        EXPECT_NEAR(gain, c.gain, 2e-6f * std::max(c.gain, 1.0f))
            << c.attenuation_db << " dB, max " << c.max_distance << ", " << c.distance << " + "
            << c.excess;
        EXPECT_TRUE(std::isfinite(gain));
    }
}

// A listener engine with 3D mixing on, over a setup prepared from synthetic tables.
class binaural_listener {
public:
    binaural_listener(
        const synthetic_hrir_tables& tables, int32_t frames, int32_t quality,
        hrtf_renderer::crossfade crossfade = hrtf_renderer::crossfade::on_filter_change)
        : prepared_(tables, frames, quality), frames_(frames) {
        params_.mixing_3d = true;
        params_.attenuation_db = 0;
        params_.reverb = false;
        engine_ = std::make_unique<listener_engine>(&prepared_.setup, frames, crossfade);
    }
    void add(int32_t id, int32_t channels, int32_t azimuth, int32_t elevation, int32_t distance) {
        engine_->add_source(id, channels);
        engine_->set_source_azimuth(id, azimuth);
        engine_->set_source_elevation(id, elevation);
        engine_->set_source_distance(id, distance);
    }
    void push(int32_t id, const std::vector<float>& block, float gain = 1.0f,
              block_spectra* spectra = nullptr) {
        engine_->push_frame(id, block.data(), gain, spectra);
    }
    // One output block (left then right); an empty vector when nothing was delivered.
    std::vector<float> mix() {
        std::vector<float> out(2 * frames_);
        if (engine_->mix(out.data(), params_) == 0) return {};
        return out;
    }

    listener_params params_;
    prepared_hrtf_setup prepared_;
    int32_t frames_;
    std::unique_ptr<listener_engine> engine_;
};

std::vector<float> noise_block(int32_t n, std::mt19937& rng) {
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> block(n);
    for (float& v : block) v = d(rng);
    return block;
}

std::vector<float> hann(int32_t n) {
    std::vector<float> w(n);
    for (int32_t k = 0; k < n; ++k) w[k] = 0.5f - 0.5f * std::cos(2.0 * M_PI * k / (n - 1));
    return w;
}

// The renderer's output for blocks x[0..K) delivered at consecutive renders, computed in the time
// domain: the direct convolution of the delivered stream with h, one block late. Stream A renders
// it per block of F, stream B half a block later; each is windowed per block of F and B is heard
// half a block late, so the output is that convolution times the two windows' sum; all of it
// x 1.07.
std::vector<float> reference_ear(const std::vector<std::vector<float>>& x,
                                 const std::vector<double>& h, int32_t frames) {
    const int32_t blocks = static_cast<int32_t>(x.size());
    const int32_t half = frames / 2;
    const int64_t length = static_cast<int64_t>(blocks) * frames;
    const int64_t taps = static_cast<int64_t>(h.size());
    std::vector<double> y(length, 0.0);  // y[t]: the convolution heard at output sample t
    for (int64_t m = 0; m + frames < length; ++m) {
        const double sample = x[m / frames][m % frames];
        if (sample == 0.0) continue;  // bursts in silence: only the samples that sound cost time
        for (int64_t t = 0; t < taps && m + frames + t < length; ++t) {
            y[m + frames + t] += sample * h[t];
        }
    }
    const std::vector<float> w = hann(frames);
    std::vector<float> out(length);
    for (int64_t t = 0; t < length; ++t) {
        const double gain = w[t % frames] + (t >= half ? w[(t - half) % frames] : 0.0);
        out[t] = static_cast<float>(y[t] * gain * 1.07);
    }
    return out;
}

// The largest difference from the reference, wherever it is, within 2e-5 of the reference's peak.
void expect_rendering(const std::vector<std::vector<float>>& rendered,
                      const std::vector<float>& reference, int32_t frames, int ear) {
    float peak = 0.0f;
    for (float v : reference) peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 0.0f);
    float worst = 0.0f;
    std::size_t worst_at = 0;
    for (std::size_t k = 0; k < rendered.size(); ++k) {
        ASSERT_EQ(rendered[k].size(), static_cast<std::size_t>(2 * frames)) << "block " << k;
        for (int32_t i = 0; i < frames; ++i) {
            const float error =
                std::fabs(rendered[k][ear * frames + i] - reference[k * frames + i]);
            // The negated test also takes a NaN.
            if (!(error <= worst)) {
                worst = error;
                worst_at = k * frames + i;
            }
        }
    }
    EXPECT_LE(worst, 2e-5f * peak)
        << "ear " << ear << ": block " << worst_at / frames << " sample " << worst_at % frames
        << " is off by " << worst << " against a peak of " << peak;
}

// Quality 2: a 1024-tap filter in two partitions, at a block length that is the partition length
// and at one that is not.
TEST(hrtf_renderer, streams_match_the_time_domain_model) {
    const synthetic_hrir_tables tables(1024);
    for (int32_t frames : {512, 480}) {
        for (bool impulse : {true, false}) {
            SCOPED_TRACE(::testing::Message()
                         << frames << " frames, " << (impulse ? "impulse" : "noise"));
            binaural_listener listener(tables, frames, 2);
            listener.add(1, 1, 90, 0, 100);  // row 246 alone, weight 1
            std::mt19937 rng(7);
            std::vector<std::vector<float>> input, output;
            for (int k = 0; k < 6; ++k) {
                std::vector<float> block =
                    impulse ? std::vector<float>(frames, 0.0f) : noise_block(frames, rng);
                if (impulse && k == 0) block[37] = 1.0f;
                input.push_back(block);
                listener.push(1, block);
                output.push_back(listener.mix());
                ASSERT_EQ(output.back().size(), static_cast<std::size_t>(2 * frames));
            }
            const int row = hrir_row(6, 3, 1);
            const std::vector<double> left(tables.row_left(row), tables.row_left(row) + 1024);
            const std::vector<double> right(tables.row_right(row), tables.row_right(row) + 1024);
            expect_rendering(output, reference_ear(input, left, frames), frames, 0);
            expect_rendering(output, reference_ear(input, right, frames), frames, 1);
        }
    }
}

// Every spatial quality at every block length the renderer runs at (other output rates reach it
// resampled to these): an impulse and, once its response has died away, a noise burst across a
// block boundary, heard through the whole filter. A partition heard at another delay than its first
// tap's (such as one of B taps heard a whole number of 480- or 960-frame blocks late) shows as an
// overlap or a gap where it starts and as a response that ends early or late.
TEST(hrtf_renderer, every_quality_and_block_length_is_the_direct_convolution) {
    const synthetic_hrir_tables tables(8192);
    const int row = hrir_row(6, 3, 1);  // azimuth 90, elevation 0, layer 1: weight 1 alone
    std::mt19937 rng(17);
    for (int32_t frames : {480, 512, 960, 1024}) {
        for (int32_t quality = 1; quality <= 5; ++quality) {
            SCOPED_TRACE(::testing::Message() << frames << " frames, quality " << quality);
            binaural_listener listener(tables, frames, quality);
            listener.add(1, 1, 90, 0, 100);
            const int32_t taps = listener.prepared_.setup.hrtf_length;
            // The impulse's response, then the burst's: each taps long, plus a block of latency.
            const int32_t burst_start = (taps / frames + 2) * frames - 40;
            const int32_t blocks = (burst_start + 80 + taps) / frames + 2;
            std::vector<std::vector<float>> input(blocks, std::vector<float>(frames, 0.0f));
            input[0][37] = 1.0f;
            std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
            for (int32_t i = burst_start; i < burst_start + 80; ++i) {
                input[i / frames][i % frames] = noise(rng);
            }
            std::vector<std::vector<float>> output;
            for (const std::vector<float>& block : input) {
                listener.push(1, block);
                output.push_back(listener.mix());
                ASSERT_EQ(output.back().size(), static_cast<std::size_t>(2 * frames));
            }
            const std::vector<double> left(tables.row_left(row), tables.row_left(row) + taps);
            const std::vector<double> right(tables.row_right(row), tables.row_right(row) + taps);
            expect_rendering(output, reference_ear(input, left, frames), frames, 0);
            expect_rendering(output, reference_ear(input, right, frames), frames, 1);
        }
    }
}

// An off-grid direction with reverb on: the filter is the weighted sum of the corner rows.
TEST(hrtf_renderer, interpolated_filter_is_the_weighted_sum_of_the_corner_rows) {
    const synthetic_hrir_tables tables(1024);
    binaural_listener listener(tables, 480, 2);
    listener.params_.reverb = true;
    listener.add(1, 1, -100, 20, 250);
    std::mt19937 rng(11);
    std::vector<std::vector<float>> input, output;
    for (int k = 0; k < 5; ++k) {
        input.push_back(noise_block(480, rng));
        listener.push(1, input.back());
        output.push_back(listener.mix());
    }
    const hrtf_corners corners = compute_hrtf_corners(-100, 20, 250);
    std::vector<double> left(1024, 0.0), right(1024, 0.0);
    int used = 0;
    for (int k = 0; k < 8; ++k) {
        if (corners.weight[k] < hrtf_renderer::min_corner_weight) continue;
        ++used;
        for (int t = 0; t < 1024; ++t) {
            left[t] += corners.weight[k] * tables.row_left(corners.row[k])[t];
            right[t] += corners.weight[k] * tables.row_right(corners.row[k])[t];
        }
    }
    EXPECT_EQ(used, 8);
    expect_rendering(output, reference_ear(input, left, 480), 480, 0);
    expect_rendering(output, reference_ear(input, right, 480), 480, 1);
}

// A stereo source is heard as its first channel x sqrt(2), whatever its second channel holds.
TEST(hrtf_renderer, a_stereo_source_is_its_first_channel_times_root_two) {
    const synthetic_hrir_tables tables(512);
    binaural_listener stereo(tables, 480, 1), mono(tables, 480, 1);
    stereo.add(1, 2, 45, 0, 100);
    mono.add(1, 1, 45, 0, 100);
    std::mt19937 rng(3);
    for (int k = 0; k < 4; ++k) {
        std::vector<float> both = noise_block(2 * 480, rng);
        std::vector<float> first(both.begin(), both.begin() + 480);
        for (float& v : first) v *= 1.4142135f;
        stereo.push(1, both);
        mono.push(1, first);
        EXPECT_EQ(stereo.mix(), mono.mix()) << "block " << k;
    }
}

// Render 0 of a new source is silent; a period in which a source delivers nothing is rendered as
// if it had delivered silence (its tails play on time, its next block follows silence), and once
// they have played out the mix costs nothing.
TEST(hrtf_renderer, one_block_of_latency_and_pauses_render_as_silence) {
    const synthetic_hrir_tables tables(512);
    binaural_listener steady(tables, 480, 1), pausing(tables, 480, 1);
    steady.add(1, 1, -90, 0, 100);
    pausing.add(1, 1, -90, 0, 100);
    std::mt19937 rng(5);
    const std::vector<float> silence(480, 0.0f);
    for (int k = 0; k < 4; ++k) {
        const std::vector<float> block = noise_block(480, rng);
        steady.push(1, block);
        pausing.push(1, block);
        const std::vector<float> out = steady.mix();
        if (k == 0) {
            // Stream B's half of the new block lands in the carry; what reaches the output is
            // transform rounding only (-114 dBFS), weighted by the two windows' sum.
            for (float v : out) ASSERT_LT(std::fabs(v), 2e-6f);
        } else {
            EXPECT_GT(*std::max_element(out.begin(), out.end()), 1e-2f);
        }
        EXPECT_EQ(pausing.mix(), out) << "block " << k;
        steady.push(1, silence);
        EXPECT_EQ(pausing.mix(), steady.mix()) << "gap after block " << k;
    }
    int rendered = 0;
    for (std::vector<float> out = pausing.mix(); !out.empty(); out = pausing.mix()) {
        steady.push(1, silence);
        ASSERT_EQ(out, steady.mix()) << "tail block " << rendered;
        ASSERT_LT(++rendered, 16);
    }
    EXPECT_GT(rendered, 0);
}

// The distance gain scales what the source contributes; pair values outside the table's range
// give rows that are skipped, not read.
TEST(hrtf_renderer, distance_gain_and_out_of_range_pairs) {
    const synthetic_hrir_tables tables(512);
    binaural_listener near(tables, 480, 1), attenuated(tables, 480, 1);
    attenuated.params_.attenuation_db = 6;
    near.add(1, 1, 30, 0, 100);
    attenuated.add(1, 1, 30, 0, 100);
    std::mt19937 rng(13);
    const float gain = std::pow(10.0f, -6.0f / 20.0f);
    for (int k = 0; k < 3; ++k) {
        const std::vector<float> block = noise_block(480, rng);
        near.push(1, block);
        attenuated.push(1, block);
        const std::vector<float> plain = near.mix(), scaled = attenuated.mix();
        for (std::size_t i = 0; i < plain.size(); ++i) {
            ASSERT_NEAR(scaled[i], gain * plain[i], 1e-5f) << "block " << k << " sample " << i;
        }
    }

    struct pair_case {
        int32_t azimuth, elevation, distance;
    };
    for (const pair_case c : {pair_case{0, -150, 100}, pair_case{0, 200, 100},
                              pair_case{-700, 0, 100}, pair_case{900, 45, 250}}) {
        SCOPED_TRACE(::testing::Message() << c.azimuth << " deg, " << c.elevation << " deg");
        binaural_listener listener(tables, 480, 1);
        listener.params_.reverb = true;
        listener.add(1, 1, c.azimuth, c.elevation, c.distance);
        for (int k = 0; k < 2; ++k) {
            listener.push(1, noise_block(480, rng));
            for (float v : listener.mix()) ASSERT_TRUE(std::isfinite(v));
        }
    }
}

// Each case drives two listeners with the same blocks and expects the same output: one listener
// reaches its state by the path under test, the other by a plain one.
TEST(hrtf_renderer, equivalent_listener_states_render_alike) {
    const synthetic_hrir_tables tables(512);
    using step = std::function<void(binaural_listener&, bool reference)>;
    struct equivalence_case {
        const char* what;
        step before;   // before the first block
        step between;  // after the second block
    };
    const equivalence_case cases[] = {
        {"a pair beyond the outermost layer is heard as on it, with the distance gain limited",
         [](binaural_listener& l, bool reference) {
             l.params_.reverb = true;
             l.params_.attenuation_db = 6;
             l.add(1, 1, 30, 0, reference ? 300 : 450);
         },
         [](binaural_listener&, bool) {}},
        {"a reverb switch alone rebuilds the filters as a move does",
         [](binaural_listener& l, bool) {
             l.params_.reverb = true;
             l.add(1, 1, 30, 0, 250);
         },
         [](binaural_listener& l, bool reference) {
             l.params_.reverb = false;
             if (reference) l.engine_->set_source_azimuth(1, 30);
         }},
        {"bypass with 3D on is the plain sum, without the binaural gain",
         [](binaural_listener& l, bool reference) {
             if (reference) {
                 l.params_.mixing_3d = false;
             } else {
                 l.params_.stereo_bypass = true;
             }
             l.add(1, 1, 30, 0, 100);
         },
         [](binaural_listener&, bool) {}},
    };
    for (const equivalence_case& c : cases) {
        SCOPED_TRACE(c.what);
        binaural_listener subject(tables, 480, 1), reference(tables, 480, 1);
        c.before(subject, false);
        c.before(reference, true);
        std::mt19937 rng(31);
        float loudest = 0.0f;
        for (int k = 0; k < 5; ++k) {
            if (k == 2) {
                c.between(subject, false);
                c.between(reference, true);
            }
            const std::vector<float> block = noise_block(480, rng);
            subject.push(1, block);
            reference.push(1, block);
            const std::vector<float> heard = subject.mix();
            ASSERT_EQ(heard, reference.mix()) << "block " << k;
            for (float v : heard) loudest = std::max(loudest, std::fabs(v));
        }
        EXPECT_GT(loudest, 1e-2f) << "the source is heard";
    }
}

// One mix of each listener: the reference's peak and the largest difference, kept over the blocks.
void mix_and_compare(binaural_listener& subject, binaural_listener& reference, int block,
                     float& peak, float& worst) {
    const std::vector<float> heard = subject.mix(), expected = reference.mix();
    ASSERT_EQ(heard.size(), expected.size()) << "block " << block;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        peak = std::max(peak, std::fabs(expected[i]));
        worst = std::max(worst, std::fabs(heard[i] - expected[i]));
    }
}

// A listener handed the talker's spectra renders what one transforming its own samples renders,
// within float rounding, through every change that breaks the talker's sequence or the gain: a
// block the listener did not get, a gain change between blocks, a gap, blocks the talker had no
// slot for, a move, a far-behind queue.
TEST(hrtf_renderer, the_talkers_spectra_render_as_the_listeners_own_transforms) {
    const synthetic_hrir_tables tables(1024);
    binaural_listener shared(tables, 480, 2), own(tables, 480, 2);
    for (binaural_listener* l : {&shared, &own}) {
        l->params_.attenuation_db = 6;
        l->params_.reverb = true;
        l->add(1, 1, 60, 0, 150);
        l->add(2, 2, -30, 0, 250);
    }
    talker_spectra mono(480, shared.prepared_.setup.fft_size);
    talker_spectra stereo(480, shared.prepared_.setup.fft_size);
    std::mt19937 rng(41);
    float peak = 0.0f;
    float worst = 0.0f;
    int shared_blocks = 0;
    std::vector<block_spectra*> kept;  // slots held from outside, to run the talker out of them
    for (int k = 0; k < 24; ++k) {
        const bool pushed_once = k == 9;  // a gap for the mono source
        const float gain = k < 6 ? 1.0f : (k < 12 ? 0.25f : 1.0f);
        if (k == 14) {
            // A block without spectra: the talker has no free slot.
            while (block_spectra* held = mono.share_block(noise_block(480, rng).data()))
                kept.push_back(held);
        }
        if (k == 16) {
            for (block_spectra* held : kept) release_block_spectra(held);
            kept.clear();
        }
        if (k == 18) shared.engine_->set_source_distance(2, 280);
        if (k == 18) own.engine_->set_source_distance(2, 280);
        if (k == 4) {
            // A block of the talker this listener never gets: the next does not follow the last.
            release_block_spectra(mono.share_block(noise_block(480, rng).data()));
        }
        const std::vector<float> voice = noise_block(480, rng);
        const std::vector<float> pair = noise_block(2 * 480, rng);
        block_spectra* voice_spectra = mono.share_block(voice.data());
        block_spectra* pair_spectra = stereo.share_block(pair.data());
        if (!pushed_once) {
            shared.push(1, voice, gain, voice_spectra);
            own.push(1, voice, gain);
        }
        shared.push(2, pair, 1.0f, pair_spectra);
        own.push(2, pair, 1.0f);
        if (k == 20) {
            // Far behind: the queue runs deeper than the talker shares with, then drains.
            for (int extra = 0; extra < talker_spectra::max_shared_depth + 2; ++extra) {
                const std::vector<float> more = noise_block(480, rng);
                block_spectra* more_spectra = mono.share_block(more.data());
                shared.push(1, more, gain, more_spectra);
                own.push(1, more, gain);
                release_block_spectra(more_spectra);
            }
        }
        shared_blocks += voice_spectra != nullptr;
        release_block_spectra(voice_spectra);
        release_block_spectra(pair_spectra);
        mix_and_compare(shared, own, k, peak, worst);
    }
    EXPECT_GT(shared_blocks, 10);
    EXPECT_GT(peak, 1e-2f);
    EXPECT_LE(worst, 1e-5f * peak);
}

// The single stream with stream A only where a filter changes renders what both streams on every
// block render, at every quality, through moves (one, several in a row, one while paused; placed
// whole, with the filters built in the call, or value by value, built at the next mix), reverb
// switches, a gain change, a pause and the talker's shared spectra beside the listener's own
// transforms: within 1e-6 of full scale.
TEST(hrtf_renderer, one_stream_renders_as_both_crossfaded_streams) {
    const synthetic_hrir_tables tables(8192);
    for (int32_t quality = 1; quality <= 5; ++quality) {
        SCOPED_TRACE(::testing::Message() << "quality " << quality);
        binaural_listener subject(tables, 480, quality);
        binaural_listener reference(tables, 480, quality, hrtf_renderer::crossfade::every_block);
        for (binaural_listener* l : {&subject, &reference}) {
            l->params_.attenuation_db = 6;
            l->params_.reverb = true;
            l->add(1, 1, 60, 0, 150);
            l->add(2, 2, -30, 10, 250);
            l->add(3, 1, 120, 30, 80);
        }
        talker_spectra voice(480, subject.prepared_.setup.fft_size);
        std::mt19937 rng(53);
        float peak = 0.0f, worst = 0.0f;
        for (int k = 0; k < 28; ++k) {
            for (binaural_listener* l : {&subject, &reference}) {
                listener_engine& engine = *l->engine_;
                if (k == 3 || (k >= 15 && k <= 18) || k == 20) {
                    // Built in the call, with the stream A correction taken there.
                    engine.set_source_position(1, 10 * k - 180, 0, 150);
                    EXPECT_TRUE(engine.filters_prepared(1));
                }
                if (k == 5 || k == 8 || k == 20) l->params_.reverb = !l->params_.reverb;
                if (k == 6) engine.set_source_distance(2, 40);
                if (k == 11) engine.set_source_azimuth(3, -75);
            }
            std::vector<float> one = noise_block(480, rng), two = noise_block(2 * 480, rng),
                               three = noise_block(480, rng);
            for (std::vector<float>* block : {&one, &two, &three}) {
                for (float& v : *block) v *= 0.015f;
            }
            block_spectra* spectra = voice.share_block(one.data());
            const float gain = k < 13 ? 1.0f : 0.5f;
            for (binaural_listener* l : {&subject, &reference}) {
                l->push(1, one, gain, spectra);
                l->push(2, two);
                if (k < 9 || k > 12) l->push(3, three);
            }
            release_block_spectra(spectra);
            mix_and_compare(subject, reference, k, peak, worst);
        }
        // Loud enough that 1e-6 is rounding, not a quiet rendering's whole error.
        EXPECT_GT(peak, 0.25f);
        EXPECT_LE(worst, 1e-6f) << "against a peak of " << peak;
    }
}

// Driven directly, as the engine does: a paused source keeps its previous block, and a move
// rebuilds its filters at the next render although it has nothing to render.
TEST(hrtf_renderer, a_paused_source_keeps_its_history_and_picks_up_moves) {
    const synthetic_hrir_tables tables(512);
    prepared_hrtf_setup prepared(tables, 480, 1);
    const spatial_setup& setup = prepared.setup;
    const listener_params params;  // reverb on
    hrtf_renderer renderer(&setup, 480);
    source_entry paused(1, 1, 480, setup.fft_size, setup.partition_count);
    source_entry talking(2, 1, 480, setup.fft_size, setup.partition_count);
    const std::vector<source_entry*> sources = {&paused, &talking};
    std::mt19937 rng(9);
    const std::vector<float> block = noise_block(480, rng);
    std::vector<float> mix(2 * 480);

    for (source_entry* entry : sources) {
        entry->active = true;
        std::copy(block.begin(), block.end(), entry->block.get());
    }
    renderer.render(mix.data(), sources, params);
    paused.active = false;  // its queue ran dry
    paused.azimuth = 60;
    paused.position_changed = true;
    std::copy(block.begin(), block.end(), talking.block.get());
    renderer.render(mix.data(), sources, params);

    EXPECT_FALSE(paused.position_changed);
    EXPECT_EQ(paused.channels[0].corner_row[0], hrir_row(4, 3, 0));  // reverb on, distance 0
    EXPECT_TRUE(std::equal(block.begin(), block.end(), paused.previous_frame.get()));
}

// With the compiled-in tables, a noise source at +90 degrees is louder on the right and one at
// -90 louder on the left, by more than 3 dB once the first two blocks have passed.
TEST(hrtf_renderer, lateral_sources_are_louder_on_their_side) {
    listener_params params;
    params.mixing_3d = true;
    const prepared_hrtf_setup prepared(480, 1);
    for (int32_t azimuth : {90, -90}) {
        SCOPED_TRACE(azimuth);
        listener_engine engine(&prepared.setup, 480);
        engine.add_source(1, 1);
        engine.set_source_azimuth(1, azimuth);
        engine.set_source_elevation(1, 0);
        engine.set_source_distance(1, 100);
        std::mt19937 rng(2026);
        double left = 0.0, right = 0.0;
        std::vector<float> out(2 * 480);
        for (int k = 0; k < 12; ++k) {
            const std::vector<float> block = noise_block(480, rng);
            engine.push_frame(1, block.data(), 1.0f);
            ASSERT_EQ(engine.mix(out.data(), params), 480);
            if (k < 2) continue;
            for (int i = 0; i < 480; ++i) {
                left += static_cast<double>(out[i]) * out[i];
                right += static_cast<double>(out[480 + i]) * out[480 + i];
            }
        }
        const double louder_db = 10.0 * std::log10(azimuth > 0 ? right / left : left / right);
        EXPECT_GT(louder_db, 3.0);
        RecordProperty(azimuth > 0 ? "right_over_left_db" : "left_over_right_db",
                       std::to_string(louder_db));
    }
}

}  // namespace
}  // namespace velmora
