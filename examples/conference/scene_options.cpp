/*
 * Turns the command line into a scene_options with getopt_long, checking each value as it is read,
 * and fills in the eight alsa-utils speech clips when no --talker was given. parse_scene_options
 * returns 0 to run, 1 after printing help and 2 after reporting a bad command line on stderr.
 * Range checks here cover only what the command line alone can settle.
 */
#include "scene_options.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr const char* alsa_sounds_folder = "/usr/share/sounds/alsa/";
// Listed in this order they also start in this order, one stagger apart.
constexpr const char* alsa_speech_clips[] = {"Front_Center", "Front_Left", "Front_Right",
                                             "Rear_Center",  "Rear_Left",  "Rear_Right",
                                             "Side_Left",    "Side_Right"};

const char* help_text =
    "Usage: velmora-conference [options]\n"
    "Seats talkers read from WAV files in a velmora room, runs every period through the\n"
    "library and writes what each listener hears to one WAV file per listener.\n"
    "Without --talker: the eight speech clips of alsa-utils (/usr/share/sounds/alsa), one\n"
    "starting every 1.5 s, and one listener-only participant.\n"
    "\n"
    "  -t, --talker FILE     a talker (repeatable, in order of their start); mono or stereo,\n"
    "                        at most 48000 Hz, a whole number of frames per period\n"
    "  -s, --stagger SEC     time between two talkers' starts (1.5)\n"
    "      --tail SEC        time run after the last talker has finished (1.0)\n"
    "  -n, --listeners N     listener-only participants (1)\n"
    "      --source-only     talkers only talk, so only listener-only participants get files\n"
    "  -l, --layout FILE     room-layout JSON document (default: the built-in open layout)\n"
    "  -L, --layout-id N     switch the room to this layout of the document\n"
    "  -o, --output DIR      folder for the listeners' WAV files (conference-output)\n"
    "  -r, --rate HZ         output sampling rate: 8000, 16000, 24000, 32000, 48000 (48000)\n"
    "  -f, --frames N        output frames per period (480)\n"
    "  -c, --channels N      output channels, 1 or 2 (2)\n"
    "  -q, --quality N       spatial quality 1 to 5 (1)\n"
    "      --samples TYPE    host sample type: short, float or double (float)\n"
    "      --no-3d           plain mix instead of binaural 3D mixing\n"
    "      --radius UNITS    radius of the talkers' circle in an open layout (100)\n"
    "      --quiet           no progress lines\n"
    "  -h, --help            this text\n"
    "\n"
    "The talkers' voice processing (each talker's microphone, before the room hears it):\n"
    "      --suppression KIND  noise suppression: off, standard (recurrent denoiser) or high\n"
    "                        (neural speech enhancer) (off)\n"
    "      --agc             automatic gain control\n"
    "      --eq              automatic equaliser (talkers at 48000 Hz; the others are named)\n"
    "      --noise NOISE     add noise to every talker's microphone all along: white, pink,\n"
    "                        or a sound file at the talker's rate (looped)\n"
    "      --snr DB          the talker's clip over the noise, RMS against RMS, in dB (10)\n";

// Accepts only a whole decimal integer with nothing after it: 480 passes, while 4.8, 48k and an
// empty string fail. The ±1,000,000,000 bound keeps the cast to int from overflowing; value is
// left untouched on failure.
bool read_int(const char* text, int& value) {
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < -1000000000L || parsed > 1000000000L) return false;
    value = static_cast<int>(parsed);
    return true;
}

// !(parsed >= 0.0) refuses negatives and NaN alike; infinity fails the 3600 bound. strtod also
// takes forms such as 1e1, read as 10 seconds.
bool read_seconds(const char* text, double& value) {
    char* end = nullptr;
    double parsed = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(parsed >= 0.0) || parsed > 3600.0) return false;
    value = parsed;
    return true;
}

// A command-line word paired with the value it selects.
template <typename T>
using named = std::pair<const char*, T>;
constexpr named<host_sample_type> sample_types[] = {{"short", host_sample_type::int16},
                                                    {"float", host_sample_type::float32},
                                                    {"double", host_sample_type::float64}};
constexpr named<noise_suppression> suppressions[] = {{"off", noise_suppression::off},
                                                     {"standard", noise_suppression::standard},
                                                     {"high", noise_suppression::high_quality}};

// One of a few named values.
template <typename T, size_t count>
bool read_choice(const char* text, const named<T> (&choices)[count], T& value) {
    // Exact, case-sensitive match against each name in turn; value changes only on a match, so a
    // miss keeps the default.
    for (const auto& [name, choice] : choices) {
        if (std::strcmp(text, name) == 0) {
            value = choice;
            return true;
        }
    }
    return false;
}

// The same strict parse as read_seconds, bounded to -60 to 120 dB; the negated range test also
// refuses NaN.
bool read_decibels(const char* text, double& value) {
    char* end = nullptr;
    double parsed = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(parsed >= -60.0 && parsed <= 120.0)) return false;
    value = parsed;
    return true;
}

}  // namespace

// Each clip name becomes a full path, so Front_Left becomes /usr/share/sounds/alsa/Front_Left.wav.
std::vector<std::string> default_talker_paths() {
    std::vector<std::string> paths;
    for (const char* clip : alsa_speech_clips) {
        paths.push_back(std::string(alsa_sounds_folder) + clip + ".wav");
    }
    return paths;
}

int parse_scene_options(int argc, char** argv, scene_options& options) {
    // Long-only options get codes from 256 up, beyond any single-byte short option letter, so
    // getopt_long's return values never collide.
    enum long_only {
        tail = 256,
        source_only,
        samples,
        no_3d,
        radius,
        quiet,
        suppression,
        agc,
        eq,
        noise,
        snr
    };
    static const option long_options[] = {{"talker", required_argument, nullptr, 't'},
                                          {"stagger", required_argument, nullptr, 's'},
                                          {"tail", required_argument, nullptr, tail},
                                          {"listeners", required_argument, nullptr, 'n'},
                                          {"source-only", no_argument, nullptr, source_only},
                                          {"layout", required_argument, nullptr, 'l'},
                                          {"layout-id", required_argument, nullptr, 'L'},
                                          {"output", required_argument, nullptr, 'o'},
                                          {"rate", required_argument, nullptr, 'r'},
                                          {"frames", required_argument, nullptr, 'f'},
                                          {"channels", required_argument, nullptr, 'c'},
                                          {"quality", required_argument, nullptr, 'q'},
                                          {"samples", required_argument, nullptr, samples},
                                          {"no-3d", no_argument, nullptr, no_3d},
                                          {"radius", required_argument, nullptr, radius},
                                          {"quiet", no_argument, nullptr, quiet},
                                          {"suppression", required_argument, nullptr, suppression},
                                          {"agc", no_argument, nullptr, agc},
                                          {"eq", no_argument, nullptr, eq},
                                          {"noise", required_argument, nullptr, noise},
                                          {"snr", required_argument, nullptr, snr},
                                          {"help", no_argument, nullptr, 'h'},
                                          {nullptr, 0, nullptr, 0}};

    // Resetting optind lets the parse run again in the same process, starting after the program
    // name.
    optind = 1;
    int choice;
    // A letter followed by a colon takes an argument; long-only options have no letter here.
    while ((choice = getopt_long(argc, argv, "t:s:n:l:L:o:r:f:c:q:h", long_options, nullptr)) !=
           -1) {
        bool valid = true;
        switch (choice) {
            // Each --talker is appended, so the talkers start in command-line order.
            case 't': options.talker_paths.emplace_back(optarg); break;
            case 's': valid = read_seconds(optarg, options.stagger_s); break;
            case tail: valid = read_seconds(optarg, options.tail_s); break;
            case 'n':
                // The count is stored before the sign check, but a negative one ends the parse
                // with status 2 anyway.
                valid = read_int(optarg, options.listener_only_count) &&
                        options.listener_only_count >= 0;
                break;
            case source_only: options.talkers_listen = false; break;
            case 'l': options.layout_path = optarg; break;
            case 'L': valid = read_int(optarg, options.layout_id); break;
            case 'o': options.output_folder = optarg; break;
            // The library judges the output format itself and names what it refuses.
            case 'r': valid = read_int(optarg, options.output_rate_hz); break;
            case 'f': valid = read_int(optarg, options.output_frames); break;
            case 'c': valid = read_int(optarg, options.output_channels); break;
            case 'q': valid = read_int(optarg, options.spatial_quality); break;
            case samples: valid = read_choice(optarg, sample_types, options.samples); break;
            case no_3d: options.mixing_3d = false; break;
            // A negative radius is refused; 0 puts every talker at the origin.
            case radius: valid = read_int(optarg, options.radius) && options.radius >= 0; break;
            case quiet: options.quiet = true; break;
            case suppression: valid = read_choice(optarg, suppressions, options.suppression); break;
            case agc: options.gain_control = true; break;
            case eq: options.equaliser = true; break;
            case noise: options.noise = optarg; break;
            case snr: valid = read_decibels(optarg, options.snr_db); break;
            // Help returns 1 at once, ignoring later options; main turns that into exit status 0.
            case 'h': std::fputs(help_text, stdout); return 1;
            // getopt_long returns '?' for an unknown option or a missing argument, after printing
            // its own message, which ends the parse here.
            default: std::fputs("Try 'velmora-conference --help'.\n", stderr); return 2;
        }
        // Only options with an argument can set valid to false, so optarg names the refused text.
        if (!valid) {
            std::fprintf(stderr, "velmora-conference: invalid value '%s'\n", optarg);
            return 2;
        }
    }
    // Bare words left after the options are refused, reporting the first.
    if (optind < argc) {
        std::fprintf(stderr, "velmora-conference: unexpected argument '%s'\n", argv[optind]);
        return 2;
    }
    // With talkers only talking and no listener-only participants nobody would get a file, so the
    // scene is refused.
    if (!options.talkers_listen && options.listener_only_count == 0) {
        std::fputs("velmora-conference: --source-only needs at least one listener\n", stderr);
        return 2;
    }
    // The defaults apply only when no --talker was given at all.
    if (options.talker_paths.empty()) options.talker_paths = default_talker_paths();
    return 0;
}
