// velmora-conference: a conference host that drives libvelmora.so through its public header.
// Talkers come from WAV files and join one room; every period each talker's next block goes in
// through vlm_input_audio_* and each listener's mix comes out through vlm_output_audio_* into
// its own WAV file. At the end the time spent inside those library calls is set against the
// length of the audio: the real-time factor.
#include <velmora.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "scene_options.h"
#include "talker_noise.h"
#include "wav_files.h"

namespace {

// Every call goes to this one room; run_scene creates it and all participants join it.
constexpr int room_id = 1;

// The input_audio and output_audio overloads pick the library entry point that matches the host
// sample type, so run_scene<T> calls the right one without branching; frames counts frames, not
// samples, of an interleaved block.
int input_audio(vlm_handle library, int participant_id, const int16_t* block, int frames) {
    return vlm_input_audio_short(library, room_id, participant_id, block, frames);
}
int input_audio(vlm_handle library, int participant_id, const float* block, int frames) {
    return vlm_input_audio_float(library, room_id, participant_id, block, frames);
}
int input_audio(vlm_handle library, int participant_id, const double* block, int frames) {
    return vlm_input_audio_double(library, room_id, participant_id, block, frames);
}
// run_scene passes a block of output_frames times output_channels samples, one period of a
// listener's mix.
int output_audio(vlm_handle library, int participant_id, int16_t* block) {
    return vlm_output_audio_short(library, room_id, participant_id, block);
}
int output_audio(vlm_handle library, int participant_id, float* block) {
    return vlm_output_audio_float(library, room_id, participant_id, block);
}
int output_audio(vlm_handle library, int participant_id, double* block) {
    return vlm_output_audio_double(library, room_id, participant_id, block);
}

float to_float(int16_t sample) { return static_cast<float>(sample) / 32768.0f; }
float to_float(float sample) { return sample; }
float to_float(double sample) { return static_cast<float>(sample); }

// A sample plus noise (full scale 1.0), in the host's sample type; 16-bit samples clip.
int16_t plus_noise(int16_t sample, float noise) {
    // Noise is scaled to 16-bit full scale, rounded, then clamped: sample 30000 plus noise 0.1
    // gives 33276.8, rounded to 33277, clamped to 32767.
    const long sum = std::lround(sample + 32768.0f * noise);
    return static_cast<int16_t>(std::clamp(sum, -32768L, 32767L));
}
float plus_noise(float sample, float noise) { return sample + noise; }
double plus_noise(double sample, float noise) { return sample + noise; }

// Absolute value on the same full scale as to_float, for the listeners' peak levels.
float magnitude(int16_t sample) { return std::fabs(static_cast<float>(sample)) / 32768.0f; }
float magnitude(float sample) { return std::fabs(sample); }
float magnitude(double sample) { return static_cast<float>(std::fabs(sample)); }

// A library call that failed: the message names the call and the library's code.
std::runtime_error library_failure(const std::string& call, int code) {
    return std::runtime_error(call + " failed: " + vlm_error_code_to_string(code) + " (" +
                              std::to_string(code) + ")");
}

// Turns any code other than VLM_ERROR_NONE into an exception, which main catches and turns into
// exit status 1.
void require(int code, const std::string& call) {
    if (code != VLM_ERROR_NONE) throw library_failure(call, code);
}

// Owns the library handle so vlm_destroy_library runs once when run_scene leaves, by return or by
// exception; copying is deleted so no second owner destroys it again.
class library_handle {
public:
    explicit library_handle(vlm_handle handle) : handle_(handle) {}
    ~library_handle() { vlm_destroy_library(handle_); }
    library_handle(const library_handle&) = delete;
    library_handle& operator=(const library_handle&) = delete;
    vlm_handle get() const { return handle_; }

private:
    vlm_handle handle_;
};

// A talker's clip and schedule: it sends one block of input_frames frames each period, its clip
// covering periods start_period to start_period + period_count - 1.
template <typename T>
struct talker {
    int id = 0;
    std::string name;
    wav_format format;
    std::vector<T> clip;   // interleaved, as the library is told (interleaved = true)
    // Example: a 16000 Hz clip with 480 output frames at 48000 Hz sends 16000 × 480 / 48000 = 160
    // frames per period.
    int input_frames = 0;  // per period, at the clip's own rate
    int64_t start_period = 0;
    // Rounded up: 16000 frames at 160 per period last 100 periods, 16001 frames last 101.
    int64_t period_count = 0;  // periods the clip lasts, the last one padded with silence
    // Holds period_total × input_frames frames, covering the whole run and not just the clip, so
    // it is indexed by absolute period.
    std::vector<float> noise;  // added to every block it pushes (--noise), interleaved

    // A half-open range: with start 450 and 100 periods, periods 450 to 549 count as talking.
    bool talking(int64_t period) const {
        return period >= start_period && period < start_period + period_count;
    }
};

// One participant whose mix is written to its own WAV file; talkers that listen and listener-only
// participants both get one.
struct listener {
    int id = 0;
    std::string name;
    std::unique_ptr<wav_writer> file;
    // Largest absolute sample over the whole run on full scale 1.0, reported in dBFS at the end.
    float peak = 0.0f;
    int64_t silent_periods = 0;  // periods answered VLM_ERROR_NO_INPUT_AUDIO
};

// A path without a stem gets the name talker, so a participant name is never empty.
std::string file_stem(const std::string& path) {
    std::string stem = std::filesystem::path(path).stem().string();
    return stem.empty() ? "talker" : stem;
}

// Builds a file name per participant: id 3 and name Front Left give 03-Front_Left.wav; the id
// prefix keeps two talkers with the same name apart.
std::string file_name_for(int id, const std::string& name) {
    std::string safe;
    // Each byte outside ASCII letters, digits, hyphen and underscore becomes one underscore, so a
    // multibyte character turns into several.
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_';
        safe += plain ? c : '_';
    }
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02d-", id);
    return prefix + safe + ".wav";
}

// Any count other than 1 is printed as stereo.
const char* channel_name(int channels) { return channels == 1 ? "mono" : "stereo"; }

// off and any value outside the three named ones fall through to the final return.
const char* suppression_name(noise_suppression suppression) {
    switch (suppression) {
        case noise_suppression::standard: return "standard";
        case noise_suppression::high_quality: return "high-quality";
        case noise_suppression::off: break;
    }
    return "off";
}

// The voice processing the options ask for, on one talker.
void set_voice_processing(vlm_handle library, const scene_options& options, int participant_id,
                          const std::string& name, bool resampled) {
    // With suppression off no control is sent at all; otherwise the kind (high quality or
    // standard) is set before suppression is enabled.
    if (options.suppression != noise_suppression::off) {
        const int high = options.suppression == noise_suppression::high_quality ? 1 : 0;
        require(
            vlm_set_participant_state(library, room_id, participant_id, VLM_CONTROL_ANC_HIGH, high),
            "vlm_set_participant_state (suppression kind)");
        require(
            vlm_set_participant_state(library, room_id, participant_id, VLM_CONTROL_ANC_ENABLE, 1),
            "vlm_set_participant_state (suppression)");
    }
    if (options.gain_control) {
        require(
            vlm_set_participant_state(library, room_id, participant_id, VLM_CONTROL_AGC_ENABLE, 1),
            "vlm_set_participant_state (gain control)");
    }
    if (options.equaliser) {
        // The equaliser works on input at the library's own rate only.
        if (resampled) {
            std::printf("  (no equaliser for %s: its input is resampled)\n", name.c_str());
        } else {
            require(vlm_set_participant_state(library, room_id, participant_id,
                                              VLM_CONTROL_AUTO_EQ_ENABLE, 1),
                    "vlm_set_participant_state (equaliser)");
        }
    }
}

// The noise of every talker's microphone, for the whole scene, at the asked ratio to its clip.
template <typename T>
void add_noise(std::vector<talker<T>>& talkers, const scene_options& options,
               int64_t period_total) {
    // With no --noise every talker's noise stays empty, which run_scene takes as nothing to add.
    if (options.noise.empty()) return;
    for (talker<T>& t : talkers) {
        // The clip goes to float first so its RMS is on the same full scale as the noise.
        std::vector<float> clip(t.clip.size());
        std::transform(t.clip.begin(), t.clip.end(), clip.begin(),
                       [](T sample) { return to_float(sample); });
        t.noise = make_noise(options.noise, t.format.rate_hz, t.format.channels,
                             period_total * t.input_frames, static_cast<unsigned>(t.id));
        const double noise_level = root_mean_square(t.noise);
        // Gain brings the noise to the clip's RMS less snr_db: clip RMS 0.1, noise RMS 0.05 and 10
        // dB give 0.1 / 0.05 × 0.316 = 0.632, leaving noise RMS 0.0316. Silent noise gets gain 0
        // instead of a division by zero.
        const double gain = noise_level > 0.0 ? root_mean_square(clip) / noise_level *
                                                    std::pow(10.0, -options.snr_db / 20.0)
                                              : 0.0;
        for (float& sample : t.noise) sample = static_cast<float>(sample * gain);
    }
}

// The speaker directions the alsa-utils clips announce, as azimuths (0 ahead, +90 right).
struct named_direction {
    const char* name;
    double azimuth_deg;
};
// Names match the stems of the default clips, which is how circle_azimuth_deg recognises them.
constexpr named_direction announced_directions[] = {
    {"Front_Center", 0.0}, {"Front_Left", -30.0}, {"Front_Right", 30.0}, {"Side_Left", -90.0},
    {"Side_Right", 90.0},  {"Rear_Left", -150.0}, {"Rear_Right", 150.0}, {"Rear_Center", 180.0}};

// Where talker i of n sits on a circle around the origin, for rooms whose layout places
// participants by position: a clip that announces a direction comes from there; any other
// talker gets its share of the front 270 degrees.
double circle_azimuth_deg(const std::string& name, int i, int n) {
    for (const named_direction& d : announced_directions) {
        if (name == d.name) return d.azimuth_deg;
    }
    // Other talkers spread evenly from -135 to +135 by index among all talkers: with 8 the step is
    // 270 / 7, about 38.6 degrees; a lone talker sits ahead at 0.
    return n > 1 ? -135.0 + 270.0 * i / (n - 1) : 0.0;
}

// Seats a talker on the circle, facing its centre.
void place_on_circle(vlm_handle library, int participant_id, double azimuth_deg, int radius) {
    // x takes the sine and z the cosine: azimuth 0 at radius 100 gives (0, 0, 100), azimuth +90
    // gives (100, 0, 0).
    double azimuth_rad = azimuth_deg * M_PI / 180.0;
    position where = {static_cast<int32_t>(std::lround(radius * std::sin(azimuth_rad))), 0,
                      static_cast<int32_t>(std::lround(radius * std::cos(azimuth_rad)))};
    // Facing is the azimuth turned round by 180 and wrapped into -179 to 180: azimuth 30 gives
    // 210, then -150; azimuth -90 gives 90.
    int facing_deg = static_cast<int>(std::lround(azimuth_deg)) + 180;
    if (facing_deg > 180) facing_deg -= 360;
    heading facing = {facing_deg, 0};
    require(vlm_set_participant_position(library, room_id, participant_id, where, facing),
            "vlm_set_participant_position");
}

// A seat_id of -1 means a free position with no seat, and the text then says position instead of
// seat.
std::string describe_place(vlm_handle library, int participant_id) {
    seat place{};
    require(vlm_get_participant_seat(library, room_id, participant_id, &place),
            "vlm_get_participant_seat");
    char text[128];
    if (place.seat_id == -1) {
        std::snprintf(text, sizeof text, "position (%d, %d, %d) facing %d deg", place.x, place.y,
                      place.z, place.azimuth_heading);
    } else {
        std::snprintf(text, sizeof text, "seat %d (%d, %d, %d) facing %d deg", place.seat_id,
                      place.x, place.y, place.z, place.azimuth_heading);
    }
    return text;
}

template <typename T>
std::vector<talker<T>> load_talkers(const scene_options& options) {
    std::vector<talker<T>> talkers;
    // Example: 48000 Hz with 480 frames per period gives 100 periods per second.
    double periods_per_second = static_cast<double>(options.output_rate_hz) / options.output_frames;
    for (size_t i = 0; i < options.talker_paths.size(); ++i) {
        const std::string& path = options.talker_paths[i];
        talker<T> t;
        t.id = static_cast<int>(i) + 1;
        t.name = file_stem(path);
        t.clip = read_sound_file<T>(path, t.format);
        int64_t scaled = static_cast<int64_t>(t.format.rate_hz) * options.output_frames;
        // input_frames must be whole: at 44100 Hz, 44100 × 480 / 48000 = 441 passes, while 22050
        // Hz gives 220.5 and is refused.
        if (t.format.rate_hz <= 0 || scaled % options.output_rate_hz != 0) {
            throw std::runtime_error(path + ": at " + std::to_string(t.format.rate_hz) +
                                     " Hz a period holds no whole number of frames");
        }
        t.input_frames = static_cast<int>(scaled / options.output_rate_hz);
        // Talker i starts i × stagger later, in whole periods: the fourth talker (i = 3) with 1.5
        // s and 100 periods per second starts at period 450.
        t.start_period =
            std::llround(static_cast<double>(i) * options.stagger_s * periods_per_second);
        t.period_count = (t.format.frames + t.input_frames - 1) / t.input_frames;
        talkers.push_back(std::move(t));
    }
    return talkers;
}

vlm_handle create_library(const scene_options& options) {
    // interleaved is true, matching how the talkers' clips and the output blocks are laid out.
    library_configuration output = {options.output_rate_hz, options.output_frames,
                                    options.output_channels, true, options.spatial_quality};
    int error = VLM_ERROR_NONE;
    vlm_handle library;
    if (options.layout_path.empty()) {
        // With the built-in layout and no websocket server there is nothing worth reading in the
        // creation's log (only the note that the websocket server is off); a failure is reported
        // through its code.
        vlm_enable_logging(false);
        library = vlm_initialize_library(nullptr, nullptr, &output, &error);
        vlm_enable_logging(true);
    } else {
        library = vlm_initialize_library(options.layout_path.c_str(), nullptr, &output, &error);
    }
    // A null handle means creation failed; the code it wrote to error goes into the exception.
    if (library == nullptr) throw library_failure("vlm_initialize_library", error);
    return library;
}

// Runs one scene for host sample type T: talkers are read before the library exists, then the room
// and participants are set up, output files opened, noise made once the run's length is known, and
// every period pushes each talker's block before pulling each listener's mix.
template <typename T>
int run_scene(const scene_options& options) {
    std::vector<talker<T>> talkers = load_talkers<T>(options);
    // From here the handle is owned, so an exception anywhere below still destroys the library.
    library_handle library(create_library(options));
    vlm_handle handle = library.get();

    require(vlm_create_room(handle, room_id), "vlm_create_room");
    // Layout id 0 leaves the room on the layout it was created with.
    if (options.layout_id != 0) {
        require(vlm_set_room_layout(handle, room_id, options.layout_id), "vlm_set_room_layout");
    }
    // Read back so the printed layout is the one the room actually uses.
    int layout_id = 0;
    require(vlm_get_room_layout(handle, room_id, &layout_id), "vlm_get_room_layout");
    std::printf("velmora %s, output %d Hz, %d frames, %s, spatial quality %d, room layout %d\n",
                vlm_get_version(), options.output_rate_hz, options.output_frames,
                channel_name(options.output_channels), options.spatial_quality, layout_id);

    std::vector<listener> listeners;
    for (size_t i = 0; i < talkers.size(); ++i) {
        talker<T>& t = talkers[i];
        // Each talker joins at its clip's own rate and channel count; with --source-only it only
        // sends audio.
        participant_configuration configuration = {
            t.format.rate_hz, t.format.channels,
            options.talkers_listen ? VLM_PARTICIPANT_REGULAR : VLM_PARTICIPANT_SOURCE_ONLY};
        require(vlm_add_participant(handle, room_id, t.id, t.name.c_str(), configuration),
                "vlm_add_participant (" + t.name + ")");
        seat place{};
        require(vlm_get_participant_seat(handle, room_id, t.id, &place),
                "vlm_get_participant_seat");
        if (place.seat_id == -1) {  // an open layout: no seat until a position is set
            double azimuth_deg =
                circle_azimuth_deg(t.name, static_cast<int>(i), static_cast<int>(talkers.size()));
            place_on_circle(handle, t.id, azimuth_deg, options.radius);
        }
        // The start is shown in seconds: period 450 × 480 / 48000 = 4.50 s.
        std::printf(
            "  talker   %2d %-14s %5d Hz %-6s from %5.2f s, %5.2f s long, %s\n", t.id,
            t.name.c_str(), t.format.rate_hz, channel_name(t.format.channels),
            static_cast<double>(t.start_period) * options.output_frames / options.output_rate_hz,
            static_cast<double>(t.format.frames) / t.format.rate_hz,
            describe_place(handle, t.id).c_str());
        set_voice_processing(handle, options, t.id, t.name,
                             t.format.rate_hz != options.output_rate_hz);
        if (options.talkers_listen) listeners.push_back({t.id, t.name, nullptr, 0.0f, 0});
    }
    for (int i = 0; i < options.listener_only_count; ++i) {
        // Listener ids continue after the talkers': with 8 talkers and 2 listeners they are 9 and
        // 10.
        int id = static_cast<int>(talkers.size()) + i + 1;
        std::string name =
            options.listener_only_count == 1 ? "Listener" : "Listener_" + std::to_string(i + 1);
        // Listener-only participants never get input_audio calls below; each is added with the
        // same 48000 Hz mono configuration.
        participant_configuration configuration = {48000, 1, VLM_PARTICIPANT_LISTENER_ONLY};
        require(vlm_add_participant(handle, room_id, id, name.c_str(), configuration),
                "vlm_add_participant (" + name + ")");
        std::printf("  listener %2d %-14s %s\n", id, name.c_str(),
                    describe_place(handle, id).c_str());
        listeners.push_back({id, name, nullptr, 0.0f, 0});
    }

    // Creates the folder and any missing parents; a failure throws, and main reports it.
    std::filesystem::create_directories(options.output_folder);
    for (listener& l : listeners) {
        if (options.mixing_3d) {
            require(
                vlm_set_participant_state(handle, room_id, l.id, VLM_CONTROL_MIXING_3D_ENABLE, 1),
                "vlm_set_participant_state (3D mixing)");
        }
        std::string path =
            (std::filesystem::path(options.output_folder) / file_name_for(l.id, l.name)).string();
        l.file =
            std::make_unique<wav_writer>(path, options.output_rate_hz, options.output_channels);
    }

    // The first period after the last talker has finished.
    int64_t last_period = 0;
    for (const talker<T>& t : talkers)
        last_period = std::max(last_period, t.start_period + t.period_count);
    const double period_s = static_cast<double>(options.output_frames) / options.output_rate_hz;
    // The tail is rounded to whole periods: 1.0 s at 10 ms per period adds 100.
    const int64_t period_total = last_period + std::llround(options.tail_s / period_s);
    std::printf(
        "%zu talkers, %zu listeners, %.2f s of audio in %lld periods of %.1f ms, 3D mixing %s\n",
        talkers.size(), listeners.size(), period_total * period_s,
        static_cast<long long>(period_total), period_s * 1000.0, options.mixing_3d ? "on" : "off");
    // Only now, with period_total known, can each talker's noise cover the whole run.
    add_noise(talkers, options, period_total);
    std::printf("Talkers' voice: noise suppression %s, gain control %s, equaliser %s",
                suppression_name(options.suppression), options.gain_control ? "on" : "off",
                options.equaliser ? "on" : "off");
    if (!options.noise.empty()) {
        std::printf(", %s noise added at %.1f dB SNR", options.noise.c_str(), options.snr_db);
    }
    std::printf("\n");

    // One input buffer, sized for the talker with the most samples per block, is reused for every
    // talker.
    size_t largest_input = 0;
    for (const talker<T>& t : talkers) {
        largest_input =
            std::max(largest_input, static_cast<size_t>(t.input_frames) * t.format.channels);
    }
    std::vector<T> input_block(largest_input);
    std::vector<T> output_block(static_cast<size_t>(options.output_frames) *
                                options.output_channels);

    using clock = std::chrono::steady_clock;
    clock::duration input_time{}, output_time{};
    int64_t reported_second = -1;
    for (int64_t period = 0; period < period_total; ++period) {
        for (const talker<T>& t : talkers) {
            // Every talker's microphone runs all along: silence before and after its clip.
            size_t block_samples = static_cast<size_t>(t.input_frames) * t.format.channels;
            // Only this talker's block_samples are cleared and filled; the rest of the buffer may
            // still hold another talker's samples.
            std::fill(input_block.begin(), input_block.begin() + block_samples, T{});
            if (t.talking(period)) {
                // The last period may run short of clip: a 16001-frame mono clip at 160 frames per
                // period copies one sample in its 101st period and leaves 159 of silence.
                size_t first = static_cast<size_t>(period - t.start_period) * block_samples;
                size_t count = std::min(block_samples, t.clip.size() - first);
                std::copy_n(t.clip.begin() + first, count, input_block.begin());
            }
            if (!t.noise.empty()) {
                // Noise is indexed by absolute period, so it also runs in the silence before and
                // after the clip.
                const float* noise = t.noise.data() + static_cast<size_t>(period) * block_samples;
                for (size_t j = 0; j < block_samples; ++j) {
                    input_block[j] = plus_noise(input_block[j], noise[j]);
                }
            }
            // Only the library call is timed; file reading, noise mixing and WAV writing stay out
            // of the real-time factor.
            clock::time_point start = clock::now();
            int code = input_audio(handle, t.id, input_block.data(), t.input_frames);
            input_time += clock::now() - start;
            if (code != VLM_ERROR_NONE)
                throw library_failure("vlm_input_audio (" + t.name + ")", code);
        }
        for (listener& l : listeners) {
            clock::time_point start = clock::now();
            int code = output_audio(handle, l.id, output_block.data());
            output_time += clock::now() - start;
            // No input audio is counted per listener rather than treated as failure; the block is
            // still scanned for its peak and written.
            if (code == VLM_ERROR_NO_INPUT_AUDIO) {
                ++l.silent_periods;
            } else if (code != VLM_ERROR_NONE) {
                throw library_failure("vlm_output_audio (" + l.name + ")", code);
            }
            for (T sample : output_block) l.peak = std::max(l.peak, magnitude(sample));
            l.file->write(output_block.data(), options.output_frames);
        }
        // Progress prints once per whole second of audio; reported_second starts at -1 so period 0
        // prints.
        int64_t second = static_cast<int64_t>(period * period_s);
        if (!options.quiet && second != reported_second) {
            reported_second = second;
            std::string talking;
            for (const talker<T>& t : talkers) {
                if (t.talking(period)) talking += (talking.empty() ? "" : ", ") + t.name;
            }
            std::printf("  %5.1f s  talking: %s\n", period * period_s,
                        talking.empty() ? "nobody" : talking.c_str());
            // Flushed so progress appears at once when stdout is a pipe or file.
            std::fflush(stdout);
        }
    }

    const double audio_s = period_total * period_s;
    const double input_s = std::chrono::duration<double>(input_time).count();
    const double output_s = std::chrono::duration<double>(output_time).count();
    std::printf("Wrote %zu files to %s:\n", listeners.size(), options.output_folder.c_str());
    for (const listener& l : listeners) {
        // A listener that never rose above zero gets -infinity dBFS.
        double peak_db = l.peak > 0.0f ? 20.0 * std::log10(l.peak) : -INFINITY;
        std::printf("  %s  peak %6.1f dBFS, %lld silent periods\n", l.file->path().c_str(), peak_db,
                    static_cast<long long>(l.silent_periods));
    }
    // Real-time factor is call time over audio time: 0.5 s of calls for 20 s of audio gives 0.025;
    // the per-period divisor is kept at least 1.
    std::printf(
        "Library calls: %.3f s input + %.3f s output for %.2f s of audio: "
        "real-time factor %.4f (%.1f us per period)\n",
        input_s, output_s, audio_s, (input_s + output_s) / audio_s,
        (input_s + output_s) * 1e6 / static_cast<double>(std::max<int64_t>(period_total, 1)));
    return 0;
}

}  // namespace

// parse_scene_options returns 1 after printing help, giving exit 0, and any other nonzero value
// for a bad command line, giving exit 2; a failed scene exits 1.
int main(int argc, char** argv) {
    scene_options options;
    int parsed = parse_scene_options(argc, argv, options);
    if (parsed != 0) return parsed == 1 ? 0 : 2;
    try {
        // The sample type picks which run_scene instantiation, and with it which input and output
        // overloads, runs.
        switch (options.samples) {
            case host_sample_type::int16: return run_scene<int16_t>(options);
            case host_sample_type::float32: return run_scene<float>(options);
            case host_sample_type::float64: return run_scene<double>(options);
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "velmora-conference: %s\n", failure.what());
    }
    return 1;
}
