// The demo participants' audio-file check: WAV headers and chunk sequences generated into temporary
// files against the participant's input format, and paths that must not be read (missing, FIFO,
// directory, NUL).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "control/wav_file_reader.h"
#include "library_server_fixture.h"
#include "velmora.h"

namespace velmora::testing {
namespace {

// The canonical 44-byte header of a 16-bit PCM file, truncated to `length` bytes.
std::string wav_header(uint16_t channels, uint32_t rate_hz, std::size_t length = 44) {
    std::string bytes(44, '\0');
    auto put = [&](std::size_t at, uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bytes.replace(0, 4, "RIFF");
    put(4, 36, 4);
    bytes.replace(8, 8, "WAVEfmt ");
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, channels, 2);
    put(24, rate_hz, 4);
    put(28, rate_hz * channels * 2, 4);
    put(32, channels * 2u, 2);
    put(34, 16, 2);
    bytes.replace(36, 4, "data");
    return bytes.substr(0, length);
}

// One RIFF chunk: its tag, the size of `body`, the body and a pad byte when the size is odd.
// `declared_bytes` replaces the size written when it is given.
std::string chunk(const std::string& tag, const std::string& body,
                  std::optional<uint32_t> declared_bytes = std::nullopt) {
    const uint32_t size = declared_bytes.value_or(static_cast<uint32_t>(body.size()));
    std::string bytes = tag;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((size >> (8 * i)) & 0xFF);
    bytes += body;
    if (body.size() % 2 != 0) bytes += '\0';
    return bytes;
}

// A WAVE file of the given chunks; the RIFF size is left zero, as streaming recorders leave it.
std::string wave_file(const std::string& chunks) {
    return "RIFF" + std::string(4, '\0') + "WAVE" + chunks;
}

// The format chunk of the canonical header (its bytes 12-35).
std::string format_chunk(uint16_t channels, uint32_t rate_hz) {
    return wav_header(channels, rate_hz).substr(12, 24);
}
const std::string data_chunk = chunk("data", std::string(6, '\x11'));

std::string empty_chunks(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += chunk("JUNK", "");
    return bytes;
}

// A file under the test's temporary directory, removed when it goes.
class scratch_file {
public:
    scratch_file(const std::string& name, const std::string& contents)
        : path(::testing::TempDir() + "velmora_audio_check_" + name) {
        std::ofstream(path, std::ios::binary) << contents;
    }
    ~scratch_file() { std::remove(path.c_str()); }
    const std::string path;
};

// The header with `text` written over its bytes from `at`.
std::string patched(std::string header, std::size_t at, const std::string& text) {
    return header.replace(at, text.size(), text);
}

const std::string not_wav = " is not a WAV file";

struct header_case {
    const char* name;
    std::string contents;
    int expected;
    std::string message;  // the ERROR line after the path, or "" for none
};

void PrintTo(const header_case& row, std::ostream* out) { *out << row.name; }

class audio_file_headers : public library_server,
                           public ::testing::WithParamInterface<header_case> {};

// Participant 10 takes mono 48 kHz input.
TEST_P(audio_file_headers, compare_rate_then_channels) {
    const header_case& row = GetParam();
    const scratch_file file(row.name, row.contents);
    EXPECT_EQ(server_.play_audio_file(1, 10, file.path), row.expected);
    std::vector<std::string> expected_lines;
    if (!row.message.empty()) {
        const bool rate = row.expected == VLM_ERROR_SAMPLE_RATE;
        expected_lines.push_back((rate ? "File " : "The file ") + file.path + row.message);
    }
    EXPECT_EQ(errors(), expected_lines);
    EXPECT_EQ(log_.lines.size(), expected_lines.size());
}

INSTANTIATE_TEST_SUITE_P(
    headers, audio_file_headers,
    ::testing::Values(
        header_case{"match", wav_header(1, 48000), VLM_ERROR_NONE, ""},
        header_case{"match_with_data", wav_header(1, 48000) + std::string(4000, '\x7f'),
                    VLM_ERROR_NONE, ""},
        header_case{"rate", wav_header(1, 16000), VLM_ERROR_SAMPLE_RATE,
                    " is sampled at 16000 but participant 10 requires a rate of 48000"},
        header_case{"channels", wav_header(2, 48000), VLM_ERROR_NUM_CHANNELS,
                    " has 2 channels but participant 10 requies 1 channel input"},
        header_case{"both", wav_header(2, 44100), VLM_ERROR_SAMPLE_RATE,
                    " is sampled at 44100 but participant 10 requires a rate of 48000"},
        header_case{"format_chunk_just_whole", wav_header(1, 48000, 36), VLM_ERROR_NONE, ""},
        header_case{"high_rate", wav_header(1, 0x80000000u), VLM_ERROR_SAMPLE_RATE,
                    " is sampled at -2147483648 but participant 10 requires a rate of 48000"},
        header_case{"channel_count_unsigned", wav_header(0xFFFF, 48000), VLM_ERROR_NUM_CHANNELS,
                    " has 65535 channels but participant 10 requies 1 channel input"},
        // Files that are no WAV file are refused and none of their bytes are shown.
        header_case{"ten_bytes", wav_header(1, 48000, 10), VLM_ERROR_INVALID_VALUE, not_wav},
        header_case{"format_chunk_cut_short", wav_header(1, 48000, 35), VLM_ERROR_INVALID_VALUE,
                    not_wav},
        header_case{"text", std::string(22, 'x') + std::string("\x01\x00\x80\xbb\x00\x00", 6),
                    VLM_ERROR_INVALID_VALUE, not_wav},
        header_case{"no_riff", patched(wav_header(1, 48000), 0, "RIFX"), VLM_ERROR_INVALID_VALUE,
                    not_wav},
        header_case{"no_wave", patched(wav_header(1, 48000), 8, "AVI "), VLM_ERROR_INVALID_VALUE,
                    not_wav},
        header_case{"no_format_chunk", patched(wav_header(1, 48000), 12, "LIST"),
                    VLM_ERROR_INVALID_VALUE, not_wav},
        // Chunks before the format chunk are walked over, each with its pad byte when its size
        // is odd; the values come from the format chunk wherever it stands.
        header_case{"chunks_before_format",
                    wave_file(chunk("JUNK", std::string(27, '\0')) + chunk("bext", "abc") +
                              format_chunk(1, 48000) + chunk("LIST", "INFOx") + data_chunk),
                    VLM_ERROR_NONE, ""},
        header_case{
            "rate_after_a_list_chunk",
            wave_file(chunk("LIST", std::string(26, 'i')) + format_chunk(1, 16000) + data_chunk),
            VLM_ERROR_SAMPLE_RATE,
            " is sampled at 16000 but participant 10 requires a rate of 48000"},
        header_case{
            "extensible_format_after_junk",
            wave_file(chunk("JUNK", "j") +
                      chunk("fmt ", format_chunk(2, 48000).substr(8) + std::string(24, 'x'))),
            VLM_ERROR_NUM_CHANNELS, " has 2 channels but participant 10 requies 1 channel input"},
        header_case{
            "many_chunks_before_format",
            wave_file(empty_chunks(wav_file_reader::max_chunks - 1) + format_chunk(1, 48000)),
            VLM_ERROR_NONE, ""},
        // Refused: more chunks than are looked at, a chunk or the format chunk cut short, a size
        // reaching past the end of the file.
        header_case{"too_many_chunks_before_format",
                    wave_file(empty_chunks(wav_file_reader::max_chunks) + format_chunk(1, 48000)),
                    VLM_ERROR_INVALID_VALUE, not_wav},
        header_case{"chunk_cut_short",
                    wave_file(chunk("JUNK", std::string(40, '\0'), 1000) + format_chunk(1, 48000)),
                    VLM_ERROR_INVALID_VALUE, not_wav},
        header_case{"chunk_size_all_ones",
                    wave_file(chunk("JUNK", "", 0xFFFFFFFFu) + format_chunk(1, 48000)),
                    VLM_ERROR_INVALID_VALUE, not_wav},
        header_case{"format_chunk_cut_short_after_junk",
                    wave_file(chunk("JUNK", "abcd") + format_chunk(1, 48000)).substr(0, 40),
                    VLM_ERROR_INVALID_VALUE, not_wav},
        header_case{"chunk_header_cut_short", wave_file(chunk("JUNK", "abcd")) + "fmt \x10",
                    VLM_ERROR_INVALID_VALUE, not_wav},
        header_case{"format_chunk_too_small", patched(wav_header(1, 48000), 16, "\x0f"),
                    VLM_ERROR_INVALID_VALUE, not_wav},
        // A websocket configuration file: bytes 22-27 fall inside its passphrase.
        header_case{"configuration",
                    R"({"port":8080,"passphrase":"hunter2hunter2","cert_file_name":"c"})",
                    VLM_ERROR_INVALID_VALUE, not_wav}));

TEST_F(library_server, audio_file_of_an_unknown_participant_gives_the_lookup_code) {
    const scratch_file file("unknown", wav_header(1, 48000));
    EXPECT_EQ(server_.play_audio_file(1, 99, file.path), VLM_ERROR_INVALID_PARTICIPANT_ID);
    EXPECT_EQ(server_.play_audio_file(9, 10, file.path), VLM_ERROR_INVALID_ROOM_ID);
    for (const std::string& line : log_.messages()) {
        EXPECT_EQ(line.find(file.path), std::string::npos) << line;
    }
}

// Paths that are not read: the standard-error report, the "does not exist" line, -9990.
struct unreadable_case {
    const char* name;
    std::string path;
    std::string standard_error;
    std::string logged_path;  // the path as the log line shows it
};

void PrintTo(const unreadable_case& row, std::ostream* out) { *out << row.name; }

class unreadable_audio_files : public library_server,
                               public ::testing::WithParamInterface<unreadable_case> {};

TEST_P(unreadable_audio_files, are_refused_without_reading) {
    const unreadable_case& row = GetParam();
    ::testing::internal::CaptureStderr();
    const int result = server_.play_audio_file(1, 10, row.path);
    const std::string standard_error = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, VLM_ERROR_INVALID_VALUE);
    EXPECT_EQ(standard_error, row.standard_error);
    EXPECT_EQ(errors(),
              std::vector<std::string>{"The file " + row.logged_path + " does not exist"});
}

const std::string scratch = ::testing::TempDir();

INSTANTIATE_TEST_SUITE_P(
    paths, unreadable_audio_files,
    ::testing::Values(
        unreadable_case{"missing", scratch + "velmora_no_such.wav",
                        "Error: No such file or directory\n", scratch + "velmora_no_such.wav"},
        unreadable_case{"directory", scratch, "Error: Invalid argument\n", scratch},
        // A NUL would cut the path short and name another file, here an existing directory.
        unreadable_case{"nul", scratch + std::string("\0.wav", 5), "Error: Invalid argument\n",
                        scratch + "\\x00.wav"},
        // Control bytes are escaped so a peer cannot forge log lines.
        unreadable_case{"control_bytes", scratch + "a\nERROR forged\x7f\x1b[0m.wav",
                        "Error: No such file or directory\n",
                        scratch + "a\\x0aERROR forged\\x7f\\x1b[0m.wav"}));

TEST_F(library_server, audio_file_check_never_waits_on_a_fifo) {
    const std::string path = ::testing::TempDir() + "velmora_audio_check_fifo";
    std::remove(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    ::testing::internal::CaptureStderr();
    const int result = server_.play_audio_file(1, 10, path);  // would block without a writer
    const std::string standard_error = ::testing::internal::GetCapturedStderr();
    std::remove(path.c_str());
    EXPECT_EQ(result, VLM_ERROR_INVALID_VALUE);
    EXPECT_EQ(standard_error, "Error: Invalid argument\n");
    EXPECT_EQ(errors(), std::vector<std::string>{"The file " + path + " does not exist"});
}

TEST_F(library_server, escaped_path_in_the_mismatch_lines) {
    const scratch_file file("tab\there", wav_header(2, 48000));
    EXPECT_EQ(server_.play_audio_file(1, 10, file.path), VLM_ERROR_NUM_CHANNELS);
    EXPECT_EQ(errors(),
              std::vector<std::string>{"The file " + ::testing::TempDir() +
                                       "velmora_audio_check_tab\\x09here has 2 channels but "
                                       "participant 10 requies 1 channel input"});
}

TEST(wav_file_reader_test, unopened_and_reopened_headers_read_zero) {
    wav_file_reader reader;
    EXPECT_EQ(reader.get_number_channels(), 0);
    EXPECT_EQ(reader.get_sampling_rate(), 0);
    const scratch_file full("reopen_full", wav_header(2, 44100));
    const scratch_file empty("reopen_empty", "");
    ASSERT_TRUE(reader.open(full.path));
    EXPECT_EQ(reader.get_number_channels(), 2);
    EXPECT_EQ(reader.get_sampling_rate(), 44100);
    ASSERT_TRUE(reader.open(empty.path));
    EXPECT_EQ(reader.get_number_channels(), 0);
    EXPECT_EQ(reader.get_sampling_rate(), 0);
}

}  // namespace
}  // namespace velmora::testing
