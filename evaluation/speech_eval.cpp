/*
 * Builds the test signals of the speech protocol and scores processors on them. For each clip,
 * evaluate loads and trims it to whole frames, labels its active frames and mixes it with pink and
 * then babble noise after a second of noise alone. It runs every processor on each mix and on the
 * clean clip, and run shifts each output back by the processor's latency. Each row records SI-SDR
 * gain, voice accuracy, lead-in attenuation, clean level and steady-gain share, and average then
 * folds the rows into means. Noise seeds depend only on clip index and noise kind, so processors
 * in one call see identical signals.
 */
#include "speech_eval.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>

namespace velmora::speech_eval {

namespace {

constexpr int rate = 48000;
constexpr int frame = 480;
constexpr int lead_in = rate;  // 1 s of noise alone
constexpr double snr_db = 5.0;
constexpr double active_range_db = 40.0;

// Output sample i sits at input time t = i * ratio. With 44100 Hz input, ratio is 0.91875 and
// cutoff 1. With 96000 Hz input, ratio is 2 and cutoff 0.5, which halves the passband so the
// result stays below the 24 kHz Nyquist frequency of the output.
std::vector<float> resample_to_48k(const std::vector<float>& in, int in_rate) {
    if (in_rate == rate) return in;
    // Windowed-sinc interpolation, cut-off at the lower Nyquist frequency, 32 zero crossings a
    // side.
    const double ratio = static_cast<double>(in_rate) / rate;
    const double cutoff = std::min(1.0, 1.0 / ratio);
    const int half_width = 32;
    // The length truncates, so 96000 samples at 96 kHz give 48000 output samples.
    const auto out_n = static_cast<std::size_t>(in.size() / ratio);
    std::vector<float> out(out_n);
    for (std::size_t i = 0; i < out_n; ++i) {
        const double t = i * ratio;
        const auto centre = static_cast<long>(t);
        double sum = 0.0;
        // Input samples on each side that span half_width zero crossings of the stretched sinc: 32
        // at cutoff 1, 64 at cutoff 0.5.
        const long reach = static_cast<long>(half_width / cutoff);
        for (long k = centre - reach + 1; k <= centre + reach; ++k) {
            // Samples past either end count as zero, which tapers the first and last outputs.
            if (k < 0 || k >= static_cast<long>(in.size())) continue;
            const double x = (t - k) * cutoff;
            const double sinc =
                x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            // A raised-cosine window that falls to zero at |x| = half_width. The guard below drops
            // taps beyond that point, and the cutoff factor keeps the DC gain at one when the sinc
            // is widened.
            const double w = 0.5 + 0.5 * std::cos(std::numbers::pi * x / half_width);
            if (std::abs(x) < half_width) sum += in[k] * cutoff * sinc * w;
        }
        out[i] = static_cast<float>(sum);
    }
    return out;
}

// Mean square of each whole 480-sample frame; a trailing partial frame gets no entry.
std::vector<double> frame_energy(const std::vector<float>& x) {
    std::vector<double> e(x.size() / frame);
    for (std::size_t f = 0; f < e.size(); ++f) {
        double sum = 0.0;
        for (int i = 0; i < frame; ++i)
            sum += static_cast<double>(x[f * frame + i]) * x[f * frame + i];
        e[f] = sum / frame;
    }
    return e;
}

// Mean frame energy over the frames marked active, ignoring frames past the end of either vector;
// 0 when no frame is active.
double active_power(const std::vector<float>& x, const std::vector<bool>& active) {
    const std::vector<double> e = frame_energy(x);
    double sum = 0.0;
    int count = 0;
    for (std::size_t f = 0; f < e.size() && f < active.size(); ++f) {
        if (active[f]) {
            sum += e[f];
            ++count;
        }
    }
    return count ? sum / count : 0.0;
}

// Each language adds one stream, built from its .ogg files found recursively. The files are sorted
// so the seed alone picks the start file, and consecutive files, wrapping at the end, are appended
// until n samples are reached. Each stream is scaled to unit RMS before summing, so every language
// weighs the same.
std::vector<float> babble(const sources& s, int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<float> mix(n, 0.0f);
    for (const std::string& language : s.babble_languages) {
        std::vector<std::string> files;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(s.babble_dir + "/" + language)) {
            if (entry.path().extension() == ".ogg") files.push_back(entry.path().string());
        }
        if (files.empty()) throw std::runtime_error("no babble recordings for " + language);
        std::sort(files.begin(), files.end());
        std::vector<float> voice;
        std::size_t next = std::uniform_int_distribution<std::size_t>(0, files.size() - 1)(rng);
        while (static_cast<int>(voice.size()) < n) {
            const std::vector<float> u = read_mono_48k(files[next % files.size()]);
            voice.insert(voice.end(), u.begin(), u.end());
            next += 1;
        }
        voice.resize(n);
        double power = 0.0;
        for (float v : voice) power += static_cast<double>(v) * v;
        // For example, a stream with mean square 0.01 gets gain 10; an all-silent stream adds
        // nothing.
        const double gain = power > 0.0 ? 1.0 / std::sqrt(power / n) : 0.0;
        for (int i = 0; i < n; ++i) mix[i] += static_cast<float>(voice[i] * gain);
    }
    return mix;
}

// Output of one processor run: out is shifted by latency and has the input's length, and voice is
// passed through as the processor produced it.
struct processed {
    std::vector<float> out;  // aligned: out[i] belongs to input sample i
    std::vector<float> voice;
};

// Drops the first latency_samples of raw output, so with latency 720, out[0] = raw[720]. The last
// 720 entries of out stay zero, which is why evaluate's drain tail covers the longest latency.
processed run(const processor& p, const std::vector<float>& in) {
    processed r;
    std::vector<float> raw;
    p.run(in, raw, r.voice);
    r.out.assign(in.size(), 0.0f);
    for (std::size_t i = 0; i + p.latency_samples < raw.size() && i < in.size(); ++i)
        r.out[i] = raw[i + p.latency_samples];
    return r;
}

// Voice has one entry per 480-sample frame of the whole signal, and the clip starts at frame
// lead_in / frame = 100, so label f is compared with voice[100 + f]. A voice vector that ends
// early counts as "no voice" for the missing frames. An empty vector gives NaN, so a processor
// without a detector is marked as unscored.
double accuracy(const std::vector<float>& voice, const std::vector<bool>& label, double threshold) {
    if (voice.empty()) return std::numeric_limits<double>::quiet_NaN();
    int correct = 0;
    const int first = lead_in / frame;
    for (std::size_t f = 0; f < label.size(); ++f) {
        const std::size_t k = first + f;
        const bool decided = k < voice.size() && voice[k] > threshold;
        if (decided == label[f]) ++correct;
    }
    return static_cast<double>(correct) / static_cast<double>(label.size());
}

}  // namespace

// Reads every frame interleaved and averages the channels of each frame. Only the frames actually
// read are used. The path is thrown as a runtime_error when the file cannot be opened.
std::vector<float> read_mono_48k(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw std::runtime_error("cannot read " + path);
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    std::vector<float> mono(static_cast<std::size_t>(got));
    for (sf_count_t i = 0; i < got; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < info.channels; ++c) sum += interleaved[i * info.channels + c];
        mono[i] = sum / static_cast<float>(info.channels);
    }
    return resample_to_48k(mono, info.samplerate);
}

// Projects the estimate onto the reference with alpha = <e,r>/<r,r>, then compares the scaled
// reference (target) with what remains (error), in dB. An estimate of 2 * reference gives alpha 2
// and zero error, so the 1e-20 terms keep the logarithm finite at a very large value. A zero
// reference gives alpha 0.
double si_sdr_db(const float* estimate, const float* reference, int n) {
    double dot = 0.0;
    double ref_energy = 0.0;
    for (int i = 0; i < n; ++i) {
        dot += static_cast<double>(estimate[i]) * reference[i];
        ref_energy += static_cast<double>(reference[i]) * reference[i];
    }
    const double alpha = ref_energy > 0.0 ? dot / ref_energy : 0.0;
    double target = 0.0;
    double error = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = alpha * reference[i];
        target += t * t;
        error += (estimate[i] - t) * (estimate[i] - t);
    }
    return 10.0 * std::log10((target + 1e-20) / (error + 1e-20));
}

// Deterministic for a seed. The first samples do not depend on n, because each sample uses only
// earlier draws.
std::vector<float> pink_noise(int n, unsigned seed) {
    // Paul Kellet's refined pink filter over Gaussian white noise (within 0.05 dB of 1/f above 9
    // Hz).
    std::mt19937 rng(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    double b[7] = {0, 0, 0, 0, 0, 0, 0};
    std::vector<float> out(n);
    for (int i = 0; i < n; ++i) {
        const double w = white(rng);
        b[0] = 0.99886 * b[0] + w * 0.0555179;
        b[1] = 0.99332 * b[1] + w * 0.0750759;
        b[2] = 0.96900 * b[2] + w * 0.1538520;
        b[3] = 0.86650 * b[3] + w * 0.3104856;
        b[4] = 0.55000 * b[4] + w * 0.5329522;
        b[5] = -0.7616 * b[5] - w * 0.0168980;
        // b[6] is added before it is updated, so it carries the previous sample's white term.
        out[i] = static_cast<float>(b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362);
        b[6] = w * 0.115926;
    }
    return out;
}

// A frame is active when its energy is at least the loudest frame's energy times 10^-4 (40 dB
// down). An all-silent clip marks every frame inactive.
std::vector<bool> active_frames(const std::vector<float>& clean) {
    const std::vector<double> e = frame_energy(clean);
    const double loudest = e.empty() ? 0.0 : *std::max_element(e.begin(), e.end());
    const double floor = loudest * std::pow(10.0, -active_range_db / 10.0);
    std::vector<bool> active(e.size());
    for (std::size_t f = 0; f < e.size(); ++f) active[f] = loudest > 0.0 && e[f] >= floor;
    return active;
}

// Checks only that the paths exist; an unreadable file still throws later in evaluate.
bool sources_available(const sources& s) {
    for (const std::string& clip : s.clips) {
        if (!std::filesystem::exists(s.clip_dir + "/" + clip + ".wav")) return false;
    }
    for (const std::string& language : s.babble_languages) {
        if (!std::filesystem::is_directory(s.babble_dir + "/" + language)) return false;
    }
    return true;
}

namespace {

// One loaded clip with its per-frame speech labels and its mean energy over those frames, shared
// by the pink mix, the babble mix and the clean run.
struct clip_source {
    std::vector<float> clip;  // whole 480-sample frames
    std::vector<bool> active;
    double speech_power = 0.0;
};

clip_source load_clip(const sources& s, std::size_t c) {
    clip_source r;
    r.clip = read_mono_48k(s.clip_dir + "/" + s.clips[c] + ".wav");
    r.clip.resize(r.clip.size() / frame * frame);  // whole frames, so labels and decisions line up
    r.active = active_frames(r.clip);
    r.speech_power = active_power(r.clip, r.active);
    return r;
}

// The seed is 1000 + 10 * c + kind, so clip 2 with babble uses 1021. The noise covers the whole
// signal, lead-in and tail included. The clean clip occupies samples lead_in to lead_in + clip_n,
// which requires total to be at least that long.
std::vector<float> mix(const sources& s, std::size_t c, const clip_source& src, int kind,
                       int total) {
    const int clip_n = static_cast<int>(src.clip.size());
    const unsigned seed = 1000u + 10u * static_cast<unsigned>(c) + static_cast<unsigned>(kind);
    const std::vector<float> noise = kind == 0 ? pink_noise(total, seed) : babble(s, total, seed);
    // Noise power over the clip's active frames, where the SNR is measured.
    const std::vector<float> noise_in_clip(noise.begin() + lead_in,
                                           noise.begin() + lead_in + clip_n);
    const double noise_power = active_power(noise_in_clip, src.active);
    // Chosen so that speech_power / (gain^2 * noise_power) = 10^(5/10), about 3.16, which gives 5
    // dB SNR over the active frames.
    const double gain = std::sqrt(src.speech_power / (noise_power * std::pow(10.0, snr_db / 10.0)));
    std::vector<float> noisy(total);
    for (int i = 0; i < total; ++i) {
        const float clean = i >= lead_in && i < lead_in + clip_n ? src.clip[i - lead_in] : 0.0f;
        noisy[i] = clean + static_cast<float>(gain * noise[i]);
    }
    return noisy;
}

// 0 for an empty list.
int longest_latency(const std::vector<processor>& ps) {
    int latency = 0;
    for (const processor& p : ps) latency = std::max(latency, p.latency_samples);
    return latency;
}

// Mean square of n samples; n must be positive.
double power(const float* x, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
    return sum / n;
}

// Accumulates onto fields that start at zero, so it must run exactly once per summary. Rows whose
// noise is not "pink" count as babble. A NaN accuracy carries into the mean.
void average(summary& result) {
    int pink = 0;
    int bab = 0;
    for (const noisy_result& row : result.noisy) {
        if (row.noise == "pink") {
            result.pink_gain_db += row.gain_db;
            result.pink_accuracy += row.voice_accuracy_050;
            result.pink_accuracy_085 += row.voice_accuracy_085;
            result.pink_lead_in_attenuation_db += row.lead_in_attenuation_db;
            ++pink;
        } else {
            result.babble_gain_db += row.gain_db;
            result.babble_accuracy += row.voice_accuracy_050;
            result.babble_accuracy_085 += row.voice_accuracy_085;
            result.babble_lead_in_attenuation_db += row.lead_in_attenuation_db;
            ++bab;
        }
    }
    result.pink_gain_db /= pink;
    result.pink_accuracy /= pink;
    result.pink_accuracy_085 /= pink;
    result.pink_lead_in_attenuation_db /= pink;
    result.babble_gain_db /= bab;
    result.babble_accuracy /= bab;
    result.babble_accuracy_085 /= bab;
    result.babble_lead_in_attenuation_db /= bab;
    // Starts at the largest possible share, so the minimum over the clean rows works.
    result.steady_gain_share_worst = 1.0;
    for (const level_result& l : result.clean) {
        result.clean_level_db += l.level_db;
        // Keeps the signed level with the largest magnitude: with -3 dB and +2 dB, the result is
        // -3 dB.
        if (std::abs(l.level_db) > std::abs(result.clean_level_worst_db))
            result.clean_level_worst_db = l.level_db;
        result.steady_gain_share_worst =
            std::min(result.steady_gain_share_worst, l.steady_gain_share);
    }
    result.clean_level_db /= static_cast<double>(result.clean.size());
}

}  // namespace

// Uses 4800-sample blocks, and only blocks whose input energy is at least loudest / 100 count. For
// gains of -1, 0, 0 and 5 dB, the median is 0 and three gains lie within 2 dB of it, giving 0.75.
// The loudest block always qualifies, so n is at least 1 once loudest is positive.
double steady_gain_share(const std::vector<float>& in, const std::vector<float>& out) {
    constexpr int block = rate / 10;
    constexpr double range_db = 20.0;
    constexpr double steady_db = 2.0;
    const std::size_t blocks = std::min(in.size(), out.size()) / block;
    std::vector<double> energy_in(blocks);
    for (std::size_t b = 0; b < blocks; ++b) energy_in[b] = power(in.data() + b * block, block);
    const double loudest = blocks ? *std::max_element(energy_in.begin(), energy_in.end()) : 0.0;
    if (loudest <= 0.0) return 0.0;
    std::vector<double> gains_db;
    for (std::size_t b = 0; b < blocks; ++b) {
        if (energy_in[b] < loudest * std::pow(10.0, -range_db / 10.0)) continue;
        // A silenced frame counts as a very low gain, not as a missing one.
        gains_db.push_back(
            10.0 * std::log10((power(out.data() + b * block, block) + 1e-30) / energy_in[b]));
    }
    // Sorted on a copy only to find the median; the count below is independent of order.
    std::vector<double> sorted = gains_db;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
    const auto steady = std::count_if(gains_db.begin(), gains_db.end(),
                                      [&](double g) { return std::abs(g - median) <= steady_db; });
    return static_cast<double>(steady) / static_cast<double>(n);
}

// The tail is latency plus 100 ms, the same length evaluate uses when this latency is the longest.
std::vector<float> noisy_signal(const sources& s, std::size_t clip, int kind, int latency_samples) {
    const clip_source src = load_clip(s, clip);
    return mix(s, clip, src, kind,
               lead_in + static_cast<int>(src.clip.size()) + latency_samples + rate / 10);
}

// Rows are appended per clip, pink before babble, and then the clean rows, in the same order for
// every processor. format_side_by_side relies on that order.
std::vector<summary> evaluate(const std::vector<processor>& ps, const sources& s) {
    std::vector<summary> results(ps.size());
    // Every processor gets the same signals, with a drain tail long enough for the slowest.
    const int tail = longest_latency(ps) + rate / 10;
    for (std::size_t c = 0; c < s.clips.size(); ++c) {
        const clip_source src = load_clip(s, c);
        const std::vector<float>& clip = src.clip;
        const int clip_n = static_cast<int>(clip.size());
        const int total = lead_in + clip_n + tail;

        for (int kind = 0; kind < 2; ++kind) {
            const std::vector<float> noisy = mix(s, c, src, kind, total);
            for (std::size_t k = 0; k < ps.size(); ++k) {
                const processed r = run(ps[k], noisy);
                noisy_result row;
                row.clip = s.clips[c];
                row.noise = kind == 0 ? "pink" : "babble";
                // The noisy SI-SDR is the same for every processor and is recomputed per row.
                row.noisy_si_sdr_db = si_sdr_db(noisy.data() + lead_in, clip.data(), clip_n);
                row.processed_si_sdr_db = si_sdr_db(r.out.data() + lead_in, clip.data(), clip_n);
                row.gain_db = row.processed_si_sdr_db - row.noisy_si_sdr_db;
                row.voice_accuracy_050 = accuracy(r.voice, src.active, 0.5);
                row.voice_accuracy_085 = accuracy(r.voice, src.active, 0.85);
                // Input power over aligned output power across the noise-only first second;
                // positive values mean the processor removed noise there.
                row.lead_in_attenuation_db =
                    10.0 * std::log10(power(noisy.data(), lead_in) /
                                      (power(r.out.data(), lead_in) + 1e-30));
                results[k].noisy.push_back(row);
            }
        }

        // The clean run keeps the same silent lead-in and tail, so the processor's timing matches
        // the noisy runs.
        std::vector<float> clean(total, 0.0f);
        std::copy(clip.begin(), clip.end(), clean.begin() + lead_in);
        for (std::size_t k = 0; k < ps.size(); ++k) {
            const processed r = run(ps[k], clean);
            const std::vector<float> out_clip(r.out.begin() + lead_in,
                                              r.out.begin() + lead_in + clip_n);
            level_result level;
            level.clip = s.clips[c];
            // 0 dB means the active-frame level came through unchanged; negative values mean the
            // processor lowered it.
            level.level_db =
                10.0 * std::log10(active_power(out_clip, src.active) / src.speech_power);
            level.steady_gain_share = steady_gain_share(clip, out_clip);
            results[k].clean.push_back(level);
        }
    }
    for (summary& r : results) average(r);
    return results;
}

// Single-processor form that returns the one summary.
summary evaluate(const processor& p, const sources& s) {
    return evaluate(std::vector<processor>{p}, s).front();
}

// Each line is formatted into a 256-byte buffer, where snprintf truncates anything longer.
// Accuracy fractions are printed as percentages, and a NaN prints as nan.
std::string format_summary(const std::string& title, const summary& s) {
    std::string text = title + "\n";
    char line[256];
    std::snprintf(line, sizeof line, "%-14s %-7s %10s %10s %8s %8s %8s %9s\n", "clip", "noise",
                  "noisy dB", "out dB", "gain dB", "acc@0.5", "acc@.85", "lead-in");
    text += line;
    for (const noisy_result& r : s.noisy) {
        std::snprintf(
            line, sizeof line, "%-14s %-7s %10.2f %10.2f %8.2f %7.1f%% %7.1f%% %6.2f dB\n",
            r.clip.c_str(), r.noise.c_str(), r.noisy_si_sdr_db, r.processed_si_sdr_db, r.gain_db,
            100.0 * r.voice_accuracy_050, 100.0 * r.voice_accuracy_085, r.lead_in_attenuation_db);
        text += line;
    }
    for (const level_result& l : s.clean) {
        std::snprintf(line, sizeof line,
                      "%-14s clean level %+.2f dB, steady gain on %.0f%% of loud frames\n",
                      l.clip.c_str(), l.level_db, 100.0 * l.steady_gain_share);
        text += line;
    }
    std::snprintf(
        line, sizeof line,
        "mean: pink gain %.2f dB, accuracy %.1f%% (%.1f%% at 0.85); babble gain %.2f dB, accuracy %.1f%% "
        "(%.1f%% at 0.85); clean level %+.2f dB (worst %+.2f dB)\n",
        s.pink_gain_db, 100.0 * s.pink_accuracy, 100.0 * s.pink_accuracy_085, s.babble_gain_db,
        100.0 * s.babble_accuracy, 100.0 * s.babble_accuracy_085, s.clean_level_db,
        s.clean_level_worst_db);
    text += line;
    std::snprintf(
        line, sizeof line,
        "mean lead-in attenuation: pink %.2f dB, babble %.2f dB; steady gain on at least %.0f%% of loud "
        "frames of every clean clip\n",
        s.pink_lead_in_attenuation_db, s.babble_lead_in_attenuation_db,
        100.0 * s.steady_gain_share_worst);
    text += line;
    return text;
}

// Uses a 32-wide label column and one 24-wide column per summary. Titles are cut to 24 characters,
// and a missing title leaves its column blank.
std::string format_side_by_side(const std::vector<std::string>& titles,
                                const std::vector<summary>& s) {
    std::string text;
    char cell[64];
    // Writes one table line: the label, then figure(x) right-aligned for each summary.
    const auto row = [&](const char* label, const auto& figure) {
        std::snprintf(cell, sizeof cell, "%-32s", label);
        text += cell;
        for (const summary& x : s) {
            std::snprintf(cell, sizeof cell, " %24s", figure(x).c_str());
            text += cell;
        }
        text += "\n";
    };
    // Formats a single double through a 32-byte buffer.
    const auto number = [](const char* format, double v) {
        char b[32];
        std::snprintf(b, sizeof b, format, v);
        return std::string(b);
    };
    std::snprintf(cell, sizeof cell, "%-32s", "");
    text += cell;
    for (std::size_t k = 0; k < s.size(); ++k) {
        std::snprintf(cell, sizeof cell, " %24.24s", k < titles.size() ? titles[k].c_str() : "");
        text += cell;
    }
    text += "\n";
    // Per-clip gains, then the means the bars are set on.
    for (std::size_t i = 0; !s.empty() && i < s.front().noisy.size(); ++i) {
        const std::string label =
            s.front().noisy[i].clip + " " + s.front().noisy[i].noise + " gain dB";
        row(label.c_str(), [&](const summary& x) { return number("%.2f", x.noisy[i].gain_db); });
    }
    for (std::size_t i = 0; !s.empty() && i < s.front().clean.size(); ++i) {
        const std::string label = s.front().clean[i].clip + " clean dB / steady";
        row(label.c_str(), [&](const summary& x) {
            return number("%+.2f", x.clean[i].level_db) +
                   number(" / %.0f%%", 100.0 * x.clean[i].steady_gain_share);
        });
    }
    row("mean pink gain dB", [&](const summary& x) { return number("%.2f", x.pink_gain_db); });
    row("mean babble gain dB", [&](const summary& x) { return number("%.2f", x.babble_gain_db); });
    row("mean pink lead-in attenuation dB",
        [&](const summary& x) { return number("%.2f", x.pink_lead_in_attenuation_db); });
    row("mean babble lead-in atten. dB",
        [&](const summary& x) { return number("%.2f", x.babble_lead_in_attenuation_db); });
    row("mean clean level dB", [&](const summary& x) { return number("%+.2f", x.clean_level_db); });
    row("worst clean level dB",
        [&](const summary& x) { return number("%+.2f", x.clean_level_worst_db); });
    row("lowest steady-gain share",
        [&](const summary& x) { return number("%.0f%%", 100.0 * x.steady_gain_share_worst); });
    row("pink voice accuracy 0.5/0.85", [&](const summary& x) {
        return number("%.1f%%", 100.0 * x.pink_accuracy) +
               number("/%.1f%%", 100.0 * x.pink_accuracy_085);
    });
    row("babble voice accuracy 0.5/0.85", [&](const summary& x) {
        return number("%.1f%%", 100.0 * x.babble_accuracy) +
               number("/%.1f%%", 100.0 * x.babble_accuracy_085);
    });
    return text;
}

}  // namespace velmora::speech_eval
