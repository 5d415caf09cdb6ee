// The demo's command line: which talkers, which room layout, which output format.
#pragma once

#include <string>
#include <vector>

enum class host_sample_type { int16, float32, float64 };
enum class noise_suppression { off, standard, high_quality };

struct scene_options {
    std::string layout_path;  // empty: the library's built-in layout
    int layout_id = 0;        // 0: the document's default layout
    std::string output_folder = "conference-output";
    std::vector<std::string> talker_paths;  // empty: the default scene's clips
    double stagger_s = 1.5;                 // between one talker's start and the next one's
    double tail_s = 1.0;                    // audio run after the last talker has finished
    int listener_only_count = 1;
    bool talkers_listen = true;  // talkers are regular participants (false: source only)
    bool mixing_3d = true;
    int spatial_quality = 1;
    int output_rate_hz = 48000;
    int output_frames = 480;
    int output_channels = 2;
    host_sample_type samples = host_sample_type::float32;
    int radius = 100;  // of the talkers' circle in an open layout, layout units
    bool quiet = false;
    // The talkers' voice processing.
    noise_suppression suppression = noise_suppression::off;
    bool gain_control = false;
    bool equaliser = false;
    // Noise added to every talker's microphone, all along: "white", "pink" or a sound file.
    std::string noise;
    double snr_db = 10.0;  // the clip's RMS against the noise's RMS
};

// The eight spoken clips of Debian's alsa-utils package, one talker each.
std::vector<std::string> default_talker_paths();

// Reads argv into options. Returns 0 to run, 1 after printing the help text (run nothing), or
// 2 after printing a usage error to standard error.
int parse_scene_options(int argc, char** argv, scene_options& options);
