// The two initialisers with a websocket configuration file: codes, log lines, and no secret of
// the file in any line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/temp_file.h"
#include "support/log_capture.h"

namespace velmora::testing {
namespace {

// A layout document that the layout reader accepts without a line.
const char* const layouts_document =
    R"({"default":"hall","room_list":{"hall":{"allowParticipantStacking":true,)"
    R"("centerPoint":{"x":0,"y":0,"z":0},"desc":"","id":1,"openRoom":true,)"
    R"("seats":[{"x":0,"y":0,"z":0}]}}})";
// Runs vlm_initialize_library and vlm_initialize_library_from_memory on many websocket
// configuration files and paths. The first initialiser fails on a bad file: it returns the
// reader's code, gives no handle, and logs the reader's one line. The second always returns a
// handle and VLM_ERROR_NONE; it logs the server's own line, if the reader logged one, and then a
// warning that the websocket functions will not work. Every captured line is searched for parts of
// the passphrase and the authentication value, so no refusal may echo them. Each handle that is
// built is destroyed within its check.
const library_configuration output{48000, 480, 1, false, 1};

// Secrets that no log line may carry.
const std::string passphrase = "hunter2-passphrase";
const std::string authentication_value = "s3cret-authentication-value";

// The port and passphrase are spliced in as raw text, so callers can supply wrong types, unquoted
// text or raw control bytes.
std::string document(const std::string& port, const std::string& passphrase_member) {
    return R"({"port":)" + port +
           R"(,"cert_file_name":"cert.pem","dh_params_file_name":"dh.pem",)"
           R"("key_file_name":"key.pem","passphrase":)" +
           passphrase_member + R"(,"authentification_key":"key","authentification_value":")" +
           authentication_value + R"("})";
}

const std::string quoted_passphrase = "\"" + passphrase + "\"";
const std::string fallback_warning =
    "The library will work properly except vlm_enable_websockets and "
    "vlm_send_custom_websocket_event";

struct initialiser_case {
    const char* name;
    std::string contents;                 // the file; empty optional path below for no file
    std::optional<log_line> strict_line;  // the strict initialiser's one line (none: success)
    int strict_code;
    // This is set only where the reader itself logs a missing member. For parse and type errors
    // the tolerant initialiser logs just its warning.
    std::optional<log_line>
        server_line;  // the line the tolerant initialiser logs before its warning
};

std::string no_file_line(const std::string& path, const char* what = " does not exist") {
    return path + what +
           ". Please check if the path to your websocket configuration file is correct.";
}

class WebsocketInitialiser : public ::testing::Test {
protected:
    const temp_file layouts{"websocket_test_layouts.json", layouts_document};
    const char* const layouts_path = layouts.path();

    // Runs both initialisers on `path`; checks codes and lines; destroys what they built.
    void check(const std::string& path, const std::optional<log_line>& strict_line, int strict_code,
               const std::optional<log_line>& server_line, const std::string& label) {
        SCOPED_TRACE(label);
        {
            log_capture capture;
            int error = 0;
            vlm_handle handle = vlm_initialize_library(layouts_path, path.c_str(), &output, &error);
            EXPECT_EQ(error, strict_code);
            // A handle must exist exactly when the code is VLM_ERROR_NONE.
            EXPECT_EQ(handle != nullptr, strict_code == VLM_ERROR_NONE);
            std::vector<log_line> expected;
            if (strict_line) expected.push_back(*strict_line);
            EXPECT_EQ(capture.lines, expected);
            expect_no_secret(capture);
            if (handle != nullptr) {
                EXPECT_EQ(vlm_destroy_library(handle), VLM_ERROR_NONE);
            }
        }
        log_capture capture;
        int error = 0;
        vlm_handle handle =
            vlm_initialize_library_from_memory(layouts_path, path.c_str(), &output, &error);
        // The tolerant initialiser reports success even when the websocket file is refused.
        EXPECT_EQ(error, VLM_ERROR_NONE);
        ASSERT_NE(handle, nullptr);
        std::vector<log_line> expected;
        if (server_line) expected.push_back(*server_line);
        // The fallback warning follows only when the strict initialiser would have failed.
        if (strict_code != VLM_ERROR_NONE) expected.push_back({WARNING, fallback_warning});
        EXPECT_EQ(capture.lines, expected);
        expect_no_secret(capture);
        EXPECT_EQ(vlm_destroy_library(handle), VLM_ERROR_NONE);
    }

    static void expect_no_secret(const log_capture& capture) {
        for (const log_line& line : capture.lines) {
            // Searching for a fragment of each secret also catches lines that quote only part of
            // it.
            EXPECT_EQ(line.message.find("hunter2"), std::string::npos) << line.message;
            EXPECT_EQ(line.message.find("s3cret"), std::string::npos) << line.message;
        }
    }
};

TEST_F(WebsocketInitialiser, FilesOfEveryKind) {
    const std::string path = ::testing::TempDir() + "velmora_websocket_config.json";
    const auto invalid_json = [&](size_t byte) {
        return log_line{ERROR,
                        path + " contains invalid JSON data at byte " + std::to_string(byte) + "."};
    };
    const log_line wrong_type{ERROR, "The websocket configuration file " + path +
                                         " holds a parameter of the wrong type or range."};
    const auto missing = [](const char* key) {
        return log_line{ERROR, std::string("The websocket configuration parameter '") + key +
                                   "' is either missing or invalid."};
    };
    const std::string valid = document("8080", quoted_passphrase);
    const std::string control_byte = document("8080", "\"" + passphrase + "\x01\"");
    const std::string unquoted = document("8080", passphrase);
    // Bytes count from 1; the byte after the passphrase is the control byte.
    const auto byte_after = [](const std::string& text) {
        // The 0-based start of the passphrase plus its length gives the 0-based index of the
        // control byte; adding 1 makes it 1-based. A start at 100 with a length of 10 reports byte
        // 111.
        return text.find(passphrase) + passphrase.size() + 1;
    };
    // "trailing text" fails at valid.size() + 2: the newline sits at 0-based index valid.size(),
    // and the passphrase starts one index later, counted from 1. An empty file and zero bytes both
    // fail at byte 1, and 300 levels of nesting exceed the 256-level limit.
    const std::vector<initialiser_case> cases = {
        {"valid", valid, std::nullopt, VLM_ERROR_NONE, std::nullopt},
        {"valid with extra members", valid.substr(0, valid.size() - 1) + R"(,"extra":[1]})",
         std::nullopt, VLM_ERROR_NONE, std::nullopt},
        {"port as a string", document(R"("8080")", quoted_passphrase), wrong_type, -9979,
         std::nullopt},
        {"port beyond 64 bits", document("1e19", quoted_passphrase), wrong_type, -9979,
         std::nullopt},
        {"port beyond a double", document("1e400", quoted_passphrase), wrong_type, -9979,
         std::nullopt},
        {"passphrase as a number", document("8080", "12345"), wrong_type, -9979, std::nullopt},
        {"passphrase with a raw control byte", control_byte, invalid_json(byte_after(control_byte)),
         -9979, std::nullopt},
        {"passphrase unquoted", unquoted, invalid_json(unquoted.find(passphrase) + 1), -9979,
         std::nullopt},
        {"trailing text", valid + "\n" + passphrase, invalid_json(valid.size() + 2), -9979,
         std::nullopt},
        {"empty file", "", invalid_json(1), -9979, std::nullopt},
        {"only the port", R"({"port":8080})", missing("cert_file_name"), -9979,
         missing("cert_file_name")},
        {"an array", R"([8080,"cert.pem"])", missing("port"), -9979, missing("port")},
        {"zero bytes", std::string(4096, '\0'), invalid_json(1), -9979, std::nullopt},
        {"nesting beyond the reader's limit", nested_arrays(300),
         log_line{ERROR, path + " contains invalid JSON data: nesting deeper than 256 levels."},
         -9979, std::nullopt},
    };
    for (const initialiser_case& c : cases) {
        const temp_file file("websocket_config.json", c.contents);
        // Every case writes to the same path, so each file replaces the previous one before both
        // initialisers read it.
        ASSERT_EQ(path, file.path());
        check(path, c.strict_line, c.strict_code, c.server_line, c.name);
    }
}

TEST_F(WebsocketInitialiser, PathsThatCannotBeRead) {
    const std::string missing = ::testing::TempDir() + "velmora_no_websocket_config.json";
    const std::string directory = ::testing::TempDir() + "velmora_websocket_config_directory";
    const std::string fifo = ::testing::TempDir() + "velmora_websocket_config_fifo";
    std::filesystem::create_directories(directory);
    // Removing a FIFO left by an earlier run keeps mkfifo from failing because the path already
    // exists.
    std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A device never ends and a FIFO would wait for a writer: only regular files are read.
    for (const std::string& path : {missing, directory, std::string("/dev/zero"), fifo}) {
        // Only the missing path is reported as nonexistent; the directory, /dev/zero and the FIFO
        // are each reported as not a regular file.
        const log_line line{ERROR, no_file_line(path, path == missing ? " does not exist"
                                                                      : " is not a regular file")};
        // Both initialisers log the same line here, and only the strict one fails, with -9980.
        check(path, line, -9980, line, path);
    }
    std::remove(fifo.c_str());
    std::filesystem::remove(directory);
}

}  // namespace
}  // namespace velmora::testing
