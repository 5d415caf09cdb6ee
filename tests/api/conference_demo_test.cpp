// Runs the velmora-conference demo host on a short scene of two generated talkers and checks the
// listeners' WAV files it writes.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One decoded file: channels stays 0 and samples empty when the file could not be opened.
struct sound {
    int rate_hz = 0;
    int channels = 0;
    int format = 0;
    std::vector<float> samples;  // interleaved
    sf_count_t frames() const { return static_cast<sf_count_t>(samples.size()) / channels; }
};

// Writes a 16-bit PCM WAV sine at amplitude 0.25, the same on every channel. Frames are seconds x
// rate truncated: 0.5 s at 16000 Hz gives 8000. The ASSERT ends only this function, so the caller
// goes on.
void write_tone(const fs::path& path, int rate_hz, int channels, double seconds,
                double frequency_hz) {
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_count_t frames = static_cast<sf_count_t>(seconds * rate_hz);
    std::vector<float> samples(static_cast<size_t>(frames * channels));
    for (sf_count_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            samples[i * channels + c] =
                0.25f * static_cast<float>(std::sin(2.0 * M_PI * frequency_hz * i / rate_hz));
        }
    }
    EXPECT_EQ(sf_writef_float(file, samples.data(), frames), frames);
    sf_close(file);
}

// A file that cannot be opened gives the empty sound, so the callers' checks on rate and channels
// fail instead of reading garbage.
sound read_sound(const fs::path& path) {
    sound result;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return result;
    result.rate_hz = info.samplerate;
    result.channels = info.channels;
    result.format = info.format;
    result.samples.resize(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, result.samples.data(), info.frames);
    sf_close(file);
    return result;
}

// Largest absolute sample over all channels in [from_s, to_s). Seconds become interleaved indices:
// 0.4 to 0.75 s at 48 kHz stereo scans 38400 to 72000. The end is clamped to the file's length.
float peak(const sound& s, double from_s, double to_s) {
    size_t first = static_cast<size_t>(from_s * s.rate_hz) * s.channels;
    size_t last = std::min(s.samples.size(), static_cast<size_t>(to_s * s.rate_hz) * s.channels);
    float result = 0.0f;
    for (size_t i = first; i < last; ++i) result = std::max(result, std::fabs(s.samples[i]));
    return result;
}

class conference_demo : public ::testing::Test {
protected:
    // The folder name holds the process id and the test's name so that concurrent runs never share
    // files; remove_all first clears what a crashed run left.
    void SetUp() override {
        folder_ = fs::path(::testing::TempDir()) /
                  ("velmora_conference_" + std::to_string(getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // A mono talker at the library's rate and a stereo one that needs resampling.
        write_tone(folder_ / "alto.wav", 48000, 1, 0.6, 440.0);
        write_tone(folder_ / "bass.wav", 16000, 2, 0.5, 220.0);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Both talkers, the output folder and the extra arguments go on one shell line, with stdout
    // and stderr captured in log.txt. Returns the program's exit code, or -1 when it did not exit
    // normally.
    int run_demo(const std::string& arguments) {
        std::string command = std::string(VELMORA_CONFERENCE_PROGRAM) + " --quiet --talker " +
                              (folder_ / "alto.wav").string() + " --talker " +
                              (folder_ / "bass.wav").string() + " --output " +
                              (folder_ / "out").string() + " " + arguments + " > " +
                              (folder_ / "log.txt").string() + " 2>&1";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path folder_;
};

struct scene_case {
    const char* arguments;
    int rate_hz;
    int channels;
};

// The bass talker starts 0.3 s after the alto one and the scene ends 0.2 s after the last clip.
TEST_F(conference_demo, writes_one_file_per_listener_in_the_output_format) {
    // Each case gives the output rate and channels it expects; without --rate and --channels the
    // demo writes 48 kHz stereo.
    const scene_case cases[] = {
        {"--stagger 0.3 --tail 0.2", 48000, 2},
        {"--stagger 0.3 --tail 0.2 --samples short --no-3d", 48000, 2},
        {"--stagger 0.3 --tail 0.2 --samples double --rate 16000 --frames 160 --channels 1", 16000,
         1},
    };
    for (const scene_case& c : cases) {
        SCOPED_TRACE(c.arguments);
        fs::remove_all(folder_ / "out");
        ASSERT_EQ(run_demo(c.arguments), 0);
        // The bass starts at 0.3 s and lasts 0.5 s, the alto's 0.6 s ends earlier, and 0.2 s of
        // tail follows: 1.0 s, so 48000 frames at 48 kHz and 16000 at 16 kHz.
        const double scene_s = 0.3 + 0.5 + 0.2;
        // Every case expects 16-bit PCM WAV, whatever --samples says.
        for (const char* name : {"01-alto.wav", "02-bass.wav", "03-Listener.wav"}) {
            SCOPED_TRACE(name);
            sound s = read_sound(folder_ / "out" / name);
            ASSERT_EQ(s.rate_hz, c.rate_hz);
            ASSERT_EQ(s.channels, c.channels);
            EXPECT_EQ(s.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            EXPECT_EQ(s.frames(), static_cast<sf_count_t>(scene_s * c.rate_hz));
        }
        sound alto = read_sound(folder_ / "out" / "01-alto.wav");
        sound bass = read_sound(folder_ / "out" / "02-bass.wav");
        sound listener = read_sound(folder_ / "out" / "03-Listener.wav");
        // Nobody hears themselves: until the bass starts, the alto's file is silent.
        EXPECT_EQ(peak(alto, 0.0, 0.25), 0.0f);
        // 0.4 to 0.75 s lies inside the bass's clip, 0.3 to 0.8 s.
        EXPECT_GT(peak(alto, 0.4, 0.75), 0.02f);
        // The bass hears the alto, who talks from the start to 0.6 s.
        EXPECT_GT(peak(bass, 0.05, 0.25), 0.02f);
        EXPECT_GT(peak(listener, 0.05, 0.25), 0.02f);
        EXPECT_GT(peak(listener, 0.4, 0.75), 0.02f);
    }
}

// Mean square in dB over [from_s, to_s). An empty window divides by 1, and the 1e-20 keeps silence
// at a finite -200 dB.
double mean_square_db(const sound& s, double from_s, double to_s) {
    size_t first = static_cast<size_t>(from_s * s.rate_hz) * s.channels;
    size_t last = std::min(s.samples.size(), static_cast<size_t>(to_s * s.rate_hz) * s.channels);
    double sum = 0.0;
    for (size_t i = first; i < last; ++i) sum += static_cast<double>(s.samples[i]) * s.samples[i];
    return 10.0 * std::log10(sum / static_cast<double>(std::max<size_t>(last - first, 1)) + 1e-20);
}

// Noise on every microphone, at the clips' own level: the bass hears only the alto (48 kHz), and
// after both clips only the alto's noise. The voice options switch its processing on.
TEST_F(conference_demo, voice_options_clean_a_noisy_talker) {
    // The unprocessed run gives the reference level. 1.2 to 1.8 s falls after both clips and
    // inside the 1.0 s tail, which ends at 1.8 s.
    ASSERT_EQ(run_demo("--stagger 0.3 --tail 1.0 --noise white --snr 0"), 0);
    const double noisy_db = mean_square_db(read_sound(folder_ / "out" / "02-bass.wav"), 1.2, 1.8);
    for (const char* processing : {"--suppression standard", "--suppression high --agc --eq"}) {
        SCOPED_TRACE(processing);
        fs::remove_all(folder_ / "out");
        ASSERT_EQ(
            run_demo(std::string("--stagger 0.3 --tail 1.0 --noise white --snr 0 ") + processing),
            0);
        const double cleaned_db =
            mean_square_db(read_sound(folder_ / "out" / "02-bass.wav"), 1.2, 1.8);
        // Each processing chain must lower that level by more than 20 dB.
        EXPECT_LT(cleaned_db, noisy_db - 20.0) << noisy_db;
    }
    // The bass's input is resampled: the demo names it instead of asking for the equaliser.
    std::ifstream log(folder_ / "log.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("no equaliser for bass"), std::string::npos) << text;
}

TEST_F(conference_demo, help_lists_the_voice_options) {
    const std::string command =
        std::string(VELMORA_CONFERENCE_PROGRAM) + " --help > " + (folder_ / "help.txt").string();
    // --help must exit with 0 and name every voice option.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream help(folder_ / "help.txt");
    const std::string text((std::istreambuf_iterator<char>(help)),
                           std::istreambuf_iterator<char>());
    for (const char* option : {"--suppression", "--agc", "--eq", "--noise", "--snr"}) {
        EXPECT_NE(text.find(option), std::string::npos) << option;
    }
}

TEST_F(conference_demo, a_missing_talker_file_fails_cleanly) {
    fs::remove(folder_ / "bass.wav");
    // With a talker missing the demo exits with 1 before it creates the output folder.
    EXPECT_EQ(run_demo(""), 1);
    EXPECT_FALSE(fs::exists(folder_ / "out"));
}

TEST_F(conference_demo, a_refused_output_format_fails_cleanly) {
    // The test expects 1 for a rate or quality the demo refuses and for a noise file it cannot
    // open, and 2 for an unknown value of --samples or --suppression.
    EXPECT_EQ(run_demo("--rate 44100"), 1);
    EXPECT_EQ(run_demo("--quality 9"), 1);
    EXPECT_EQ(run_demo("--samples half"), 2);
    EXPECT_EQ(run_demo("--suppression loud"), 2);
    EXPECT_EQ(run_demo("--noise " + (folder_ / "missing.wav").string()), 1);
}

}  // namespace
