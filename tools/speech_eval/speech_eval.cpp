/*
 * Scores a speech processor on each clean clip mixed with pink noise or multi-language babble at 5
 * dB SNR, after one second of noise alone. read_mono_48k loads every recording as 48 kHz mono.
 * active_frames marks the clip's speech frames (10 ms each), and these labels are shared by three
 * steps: scaling the noise, measuring levels and scoring the processor's voice decisions. run
 * shifts the processor's output back by its latency so that sample indices match the input.
 * evaluate then records SI-SDR gain, voice accuracy at two thresholds and the level change on
 * clean input, and averages them. format_summary prints all of it as a table.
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
// 480 samples is 10 ms at 48 kHz. It is the unit of every energy frame, label and voice decision.
constexpr int frame = 480;
constexpr int lead_in = rate;  // 1 s of noise alone
constexpr double snr_db = 5.0;
constexpr double active_range_db = 40.0;

std::vector<float> resample_to_48k(const std::vector<float>& in, int in_rate) {
  if (in_rate == rate) return in;
  // Windowed-sinc interpolation, cut-off at the lower Nyquist frequency, 32 zero crossings a side.
  const double ratio = static_cast<double>(in_rate) / rate;
  const double cutoff = std::min(1.0, 1.0 / ratio);
  const int half_width = 32;
  const auto out_n = static_cast<std::size_t>(in.size() / ratio);
  std::vector<float> out(out_n);
  for (std::size_t i = 0; i < out_n; ++i) {
    // t is the output sample's position on the input's time axis, so centre is the input sample
    // just at or before it.
    const double t = i * ratio;
    const auto centre = static_cast<long>(t);
    double sum = 0.0;
    const long reach = static_cast<long>(half_width / cutoff);
    for (long k = centre - reach + 1; k <= centre + reach; ++k) {
      if (k < 0 || k >= static_cast<long>(in.size())) continue;
      const double x = (t - k) * cutoff;
      const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      const double w = 0.5 + 0.5 * std::cos(std::numbers::pi * x / half_width);
      // Multiplying by cutoff keeps the DC gain at 1 when the sinc is widened. The Hann-shaped w
      // goes to zero at ±half_width zero crossings, and taps beyond that are dropped.
      if (std::abs(x) < half_width) sum += in[k] * cutoff * sinc * w;
    }
    out[i] = static_cast<float>(sum);
  }
  return out;
}

// Mean square per whole frame. A trailing partial frame is ignored, so 1000 samples give 2 frames.
std::vector<double> frame_energy(const std::vector<float>& x) {
  std::vector<double> e(x.size() / frame);
  for (std::size_t f = 0; f < e.size(); ++f) {
    double sum = 0.0;
    for (int i = 0; i < frame; ++i) sum += static_cast<double>(x[f * frame + i]) * x[f * frame + i];
    e[f] = sum / frame;
  }
  return e;
}

double active_power(const std::vector<float>& x, const std::vector<bool>& active) {
  const std::vector<double> e = frame_energy(x);
  double sum = 0.0;
  int count = 0;
  // Only frames present in both the signal and the labels count. With no active frame the power is
  // 0.
  for (std::size_t f = 0; f < e.size() && f < active.size(); ++f) {
    if (active[f]) {
      sum += e[f];
      ++count;
    }
  }
  return count ? sum / count : 0.0;
}

// For each language, the recordings are concatenated from a seed-chosen starting file, cycling
// through the files until n samples are filled. Each voice is normalised to unit RMS before it is
// added, so every language enters the mix at the same power. A silent voice gets gain 0 and adds
// nothing.
std::vector<float> babble(const sources& s, int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<float> mix(n, 0.0f);
  for (const std::string& language : s.babble_languages) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(s.babble_dir + "/" + language)) {
      if (entry.path().extension() == ".ogg") files.push_back(entry.path().string());
    }
    if (files.empty()) throw std::runtime_error("no babble recordings for " + language);
    // Sorting fixes the file order, so the same seed always picks and chains the same recordings
    // whatever order the directory walk returns.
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
    const double gain = power > 0.0 ? 1.0 / std::sqrt(power / n) : 0.0;
    for (int i = 0; i < n; ++i) mix[i] += static_cast<float>(voice[i] * gain);
  }
  return mix;
}

struct processed {
  std::vector<float> out;  // aligned: out[i] belongs to input sample i
  std::vector<float> voice;
};

processed run(const processor& p, const std::vector<float>& in) {
  processed r;
  std::vector<float> raw;
  p.run(in, raw, r.voice);
  r.out.assign(in.size(), 0.0f);
  // raw[i + latency] is moved to i. Input samples whose delayed output lies past the end of raw
  // stay 0.
  for (std::size_t i = 0; i + p.latency_samples < raw.size() && i < in.size(); ++i) r.out[i] = raw[i + p.latency_samples];
  return r;
}

// Label f belongs to clip frame f, and the clip starts lead_in / frame = 100 frames into the
// processed signal, so it is compared with voice[100 + f]. Frames past the end of voice count as
// no voice. A processor that reports no voice values gets NaN instead of a score.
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

std::vector<float> read_mono_48k(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) throw std::runtime_error("cannot read " + path);
  std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * info.channels);
  const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  // got may be fewer than info.frames if the read stops early. Only the frames actually read are
  // averaged across channels.
  std::vector<float> mono(static_cast<std::size_t>(got));
  for (sf_count_t i = 0; i < got; ++i) {
    float sum = 0.0f;
    for (int c = 0; c < info.channels; ++c) sum += interleaved[i * info.channels + c];
    mono[i] = sum / static_cast<float>(info.channels);
  }
  return resample_to_48k(mono, info.samplerate);
}

// The estimate is projected onto the reference: alpha·reference is the target and the rest is the
// error. Any gain on the estimate therefore cancels out. For example, estimate = reference plus an
// orthogonal signal of equal energy gives alpha 1, target equal to error, and 0 dB. The 1e-20
// terms keep the log finite when either energy is zero.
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

std::vector<float> pink_noise(int n, unsigned seed) {
  // Paul Kellet's refined pink filter over Gaussian white noise (within 0.05 dB of 1/f above 9 Hz).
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
    out[i] = static_cast<float>(b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362);
    // b[6] is set after the output is formed, so each sample carries the previous sample's white
    // value through this term.
    b[6] = w * 0.115926;
  }
  return out;
}

std::vector<bool> active_frames(const std::vector<float>& clean) {
  const std::vector<double> e = frame_energy(clean);
  const double loudest = e.empty() ? 0.0 : *std::max_element(e.begin(), e.end());
  // 40 dB below the loudest frame. With a loudest frame energy of 0.01, frames at 1e-6 or above
  // count as speech. An all-silent clip marks nothing active.
  const double floor = loudest * std::pow(10.0, -active_range_db / 10.0);
  std::vector<bool> active(e.size());
  for (std::size_t f = 0; f < e.size(); ++f) active[f] = loudest > 0.0 && e[f] >= floor;
  return active;
}

bool sources_available(const sources& s) {
  for (const std::string& clip : s.clips) {
    if (!std::filesystem::exists(s.clip_dir + "/" + clip + ".wav")) return false;
  }
  for (const std::string& language : s.babble_languages) {
    if (!std::filesystem::is_directory(s.babble_dir + "/" + language)) return false;
  }
  return true;
}

summary evaluate(const processor& p, const sources& s) {
  summary result;
  // The processed run covers 100 ms more than the processor's latency after the clip, so the
  // shifted output still reaches the clip's last sample.
  const int tail = p.latency_samples + rate / 10;
  for (std::size_t c = 0; c < s.clips.size(); ++c) {
    std::vector<float> clip = read_mono_48k(s.clip_dir + "/" + s.clips[c] + ".wav");
    clip.resize(clip.size() / frame * frame);  // whole frames, so labels and decisions line up
    const int clip_n = static_cast<int>(clip.size());
    const int total = lead_in + clip_n + tail;
    const std::vector<bool> active = active_frames(clip);
    const double speech_power = active_power(clip, active);
    std::vector<float> clean(total, 0.0f);
    std::copy(clip.begin(), clip.end(), clean.begin() + lead_in);

    for (int kind = 0; kind < 2; ++kind) {
      // Each clip and noise kind gets a fixed seed. Clip 2 in babble uses 1021, so reruns see
      // identical noise.
      const unsigned seed = 1000u + 10u * static_cast<unsigned>(c) + static_cast<unsigned>(kind);
      std::vector<float> noise = kind == 0 ? pink_noise(total, seed) : babble(s, total, seed);
      // Noise power over the clip's active frames, where the SNR is measured.
      const std::vector<float> noise_in_clip(noise.begin() + lead_in, noise.begin() + lead_in + clip_n);
      const double noise_power = active_power(noise_in_clip, active);
      // The gain scales noise amplitude so that its active-frame power is speech_power /
      // 10^(5/10). For example, speech power 1e-2 and noise power 1e-2 give a gain of about 0.562.
      const double gain = std::sqrt(speech_power / (noise_power * std::pow(10.0, snr_db / 10.0)));
      std::vector<float> noisy(total);
      for (int i = 0; i < total; ++i) noisy[i] = clean[i] + static_cast<float>(gain * noise[i]);

      const processed r = run(p, noisy);
      noisy_result row;
      row.clip = s.clips[c];
      row.noise = kind == 0 ? "pink" : "babble";
      // Both SI-SDRs cover only the clip span after the lead-in, so gain_db is the improvement
      // over the unprocessed mix on the same samples.
      row.noisy_si_sdr_db = si_sdr_db(noisy.data() + lead_in, clip.data(), clip_n);
      row.processed_si_sdr_db = si_sdr_db(r.out.data() + lead_in, clip.data(), clip_n);
      row.gain_db = row.processed_si_sdr_db - row.noisy_si_sdr_db;
      row.voice_accuracy_050 = accuracy(r.voice, active, 0.5);
      row.voice_accuracy_085 = accuracy(r.voice, active, 0.85);
      result.noisy.push_back(row);
    }

    // The clip alone, without noise, is processed to measure how much the processor changes the
    // level of clean speech. 0 dB means unchanged, and negative values mean attenuation.
    const processed r = run(p, clean);
    const std::vector<float> out_clip(r.out.begin() + lead_in, r.out.begin() + lead_in + clip_n);
    level_result level;
    level.clip = s.clips[c];
    level.level_db = 10.0 * std::log10(active_power(out_clip, active) / speech_power);
    result.clean.push_back(level);
  }

  int pink = 0;
  int bab = 0;
  for (const noisy_result& row : result.noisy) {
    if (row.noise == "pink") {
      result.pink_gain_db += row.gain_db;
      result.pink_accuracy += row.voice_accuracy_050;
      result.pink_accuracy_085 += row.voice_accuracy_085;
      ++pink;
    } else {
      result.babble_gain_db += row.gain_db;
      result.babble_accuracy += row.voice_accuracy_050;
      result.babble_accuracy_085 += row.voice_accuracy_085;
      ++bab;
    }
  }
  result.pink_gain_db /= pink;
  result.pink_accuracy /= pink;
  result.pink_accuracy_085 /= pink;
  result.babble_gain_db /= bab;
  result.babble_accuracy /= bab;
  result.babble_accuracy_085 /= bab;
  for (const level_result& l : result.clean) {
    result.clean_level_db += l.level_db;
    // worst keeps the signed level with the largest magnitude, so both a boost and a cut can be
    // reported.
    if (std::abs(l.level_db) > std::abs(result.clean_level_worst_db)) result.clean_level_worst_db = l.level_db;
  }
  result.clean_level_db /= static_cast<double>(result.clean.size());
  return result;
}

std::string format_summary(const std::string& title, const summary& s) {
  std::string text = title + "\n";
  // snprintf truncates any row longer than 255 characters instead of overflowing line.
  char line[256];
  std::snprintf(line, sizeof line, "%-14s %-7s %10s %10s %8s %8s %8s\n", "clip", "noise", "noisy dB", "out dB",
                "gain dB", "acc@0.5", "acc@.85");
  text += line;
  for (const noisy_result& r : s.noisy) {
    std::snprintf(line, sizeof line, "%-14s %-7s %10.2f %10.2f %8.2f %7.1f%% %7.1f%%\n", r.clip.c_str(),
                  r.noise.c_str(), r.noisy_si_sdr_db, r.processed_si_sdr_db, r.gain_db, 100.0 * r.voice_accuracy_050,
                  100.0 * r.voice_accuracy_085);
    text += line;
  }
  for (const level_result& l : s.clean) {
    std::snprintf(line, sizeof line, "%-14s clean level %+.2f dB\n", l.clip.c_str(), l.level_db);
    text += line;
  }
  std::snprintf(line, sizeof line,
                "mean: pink gain %.2f dB, accuracy %.1f%% (%.1f%% at 0.85); babble gain %.2f dB, accuracy %.1f%% "
                "(%.1f%% at 0.85); clean level %+.2f dB (worst %+.2f dB)\n",
                s.pink_gain_db, 100.0 * s.pink_accuracy, 100.0 * s.pink_accuracy_085, s.babble_gain_db,
                100.0 * s.babble_accuracy, 100.0 * s.babble_accuracy_085, s.clean_level_db, s.clean_level_worst_db);
  text += line;
  return text;
}

}  // namespace velmora::speech_eval
