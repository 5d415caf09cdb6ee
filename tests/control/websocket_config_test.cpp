// The websocket configuration reader, from memory and through the server's constructor.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_values.h"
#include "base/velmora_exception.h"
#include "control/websocket_server.h"
#include "core/temp_file.h"
#include "support/log_capture.h"

namespace velmora {

// Tests read_websocket_config on in-memory text, and the vlm_websocket_server constructor that
// reads a file path. This access struct reads the stored members back so the tests can check what
// the reader kept. Wrong types, out-of-range ports and malformed or too-deep JSON escape as
// exceptions from the JSON library, or as json_too_deep, with no log line. A missing member, and
// any document that is not an object, is logged at ERROR and raises a velmora_exception with code
// -9979. The constructor refuses a null path, a missing file or a non-regular file before it reads
// anything, and it parses the file as a stream.
struct websocket_config_test_access {
    static uint32_t port(const websocket_config& c) { return c.port_; }
    static std::vector<std::string> strings(const websocket_config& c) {
        // The strings come back in the order the test compares them: certificate, DH parameters,
        // key, passphrase, authentication key, authentication value.
        return {c.cert_file_name_, c.dh_params_file_name_,  c.key_file_name_,
                c.passphrase_,     c.authentification_key_, c.authentification_value_};
    }
};

namespace testing {
namespace {

using json = nlohmann::json;
using access = websocket_config_test_access;

// This document holds every member the reader asks for. Tests erase one member or replace one
// value in a copy of it.
const json complete = {{"port", 8080},
                       {"cert_file_name", "cert.pem"},
                       {"dh_params_file_name", "dh.pem"},
                       {"key_file_name", "key.pem"},
                       {"passphrase", "pass"},
                       {"authentification_key", "auth-key"},
                       {"authentification_value", "auth-value"}};

std::string missing_line(const std::string& key) {
    return "The websocket configuration parameter '" + key + "' is either missing or invalid.";
}

// The complete document with one member's value spliced in as raw text (so that texts the JSON
// writer cannot produce, such as 1e400, stay as typed).
std::string with_raw_member(const std::string& key, const std::string& raw_value) {
    std::string text = "{";
    for (const auto& [name, value] : complete.items()) {
        // A size above 1 means a member has already been written, so every member except the first
        // gets a leading comma.
        if (text.size() > 1) text += ",";
        // Only the chosen key gets the raw text; every other member is written as its JSON dump.
        text += "\"" + name + "\":" + (name == key ? raw_value : value.dump());
    }
    return text + "}";
}

// The code of the velmora_exception that reading `text` raises, with its log lines.
int refusal_code(const std::string& text, log_capture& capture) {
    // Returns the error code of the refusal. If the text is accepted, the test is marked failed
    // and 0 is returned. The capture is taken only so that callers create it before the read; the
    // callers check its lines.
    try {
        read_websocket_config(text);
    } catch (const velmora_exception& failure) {
        return failure.error_code();
    }
    ADD_FAILURE() << "accepted: " << text;
    (void)capture;
    return 0;
}

TEST(WebsocketConfig, StoresEveryMemberThroughItsSetter) {
    json document = complete;
    // An extra array member must neither fail the read nor change the stored values.
    document["extra"] = {1, 2, 3};  // further members are ignored
    const websocket_config config = read_websocket_config(document.dump());
    EXPECT_EQ(access::port(config), 8080u);
    EXPECT_EQ(access::strings(config),
              (std::vector<std::string>{"cert.pem", "dh.pem", "key.pem", "pass", "auth-key",
                                        "auth-value"}));
}

TEST(WebsocketConfig, PortConversions) {
    // The stored port is the low 16 bits of the number's integer value, with fractions cut toward
    // zero. For example, 70000 - 65536 = 4464, -1 and -1.5 both become 65535, and 65536 wraps to
    // 0.
    const struct {
        const char* port;
        uint32_t stored;
    } cases[] = {
        {"70000", 4464},
        {"-1", 65535},
        {"true", 1},
        {"false", 0},
        {"65535", 65535},
        {"65536", 0},
        {"443.9", 443},
        {"-1.5", 65535},
        {"70000.7", 4464},
        {"1e3", 1000},
        {"-0.0", 0},
        {"18446744073709551615", 65535},   // unsigned 64-bit: its low 16 bits
        {"-9223372036854775808", 0},       // the lowest signed 64-bit integer
        {"9.2233720368547748e18", 64512},  // the largest double below 2^63: 2^63 - 1024
        {"-9.2233720368547758e18", 0},     // -2^63 as a floating value
    };
    for (const auto& c : cases) {
        json document = complete;
        // Parsing and then dumping again means "1e3" reaches the reader as a floating value, not
        // as the text typed.
        document["port"] = json::parse(c.port);
        EXPECT_EQ(access::port(read_websocket_config(document.dump())), c.stored) << c.port;
    }
}

TEST(WebsocketConfig, WrongTypesRaiseTheJsonTypeErrorWithoutLogging) {
    // Values beyond the signed 64-bit range, such as 2^63 or -1e300, are refused with the same
    // type error as a value of the wrong JSON type.
    const struct {
        const char* key;
        const char* value;
        const char* message_start;
    } cases[] = {
        {"port", R"("8080")", "type must be number, but is string"},
        {"port", "null", "type must be number, but is null"},
        {"port", "[1]", "type must be number, but is array"},
        {"port", "9.2233720368547758e18", "type must be number"},  // 2^63: beyond signed 64 bits
        {"port", "-1e300", "type must be number"},
        {"cert_file_name", "1", "type must be string, but is number"},
        {"passphrase", "true", "type must be string, but is boolean"},
        {"authentification_value", "{}", "type must be string, but is object"},
    };
    for (const auto& c : cases) {
        log_capture capture;
        // The raw splice keeps values such as null, [1] or {} exactly as written inside an
        // otherwise complete document.
        const std::string text = with_raw_member(c.key, c.value);
        try {
            read_websocket_config(text);
            ADD_FAILURE() << c.key << " " << c.value << " accepted";
        } catch (const nlohmann::json::type_error& failure) {
            EXPECT_NE(std::string(failure.what()).find(c.message_start), std::string::npos)
                << failure.what();
        }
        // These refusals come from the JSON library, so the reader logs nothing for them.
        EXPECT_TRUE(capture.lines.empty()) << c.key << " " << c.value;
    }
}

TEST(WebsocketConfig, TheFirstMissingMemberInKeyOrderIsRefused) {
    // Each member is removed in turn. Each removal must log exactly one ERROR line naming that
    // member, and raise code -9979.
    for (const auto& [key, value] : complete.items()) {
        json document = complete;
        document.erase(key);
        log_capture capture;
        EXPECT_EQ(refusal_code(document.dump(), capture), -9979) << key;
        EXPECT_EQ(capture.lines, (std::vector<log_line>{{ERROR, missing_line(key)}}));
    }
    log_capture capture;
    // With only the port present, the line names cert_file_name, so reading stops at the first
    // missing member without listing the rest.
    EXPECT_EQ(refusal_code(R"({"port":8080})", capture), -9979);
    EXPECT_EQ(capture.lines, (std::vector<log_line>{{ERROR, missing_line("cert_file_name")}}));
    // A wrong type ahead of a missing member ends the reading before it.
    capture.clear();
    EXPECT_THROW(read_websocket_config(R"({"port":"8080"})"), nlohmann::json::type_error);
    EXPECT_TRUE(capture.lines.empty());
}

TEST(WebsocketConfig, DocumentsThatAreNoObjectLackThePort) {
    // An empty object and every non-object document are reported as missing "port", the first
    // member the reader looks up.
    for (const char* text : {"[1,2,3]", "null", "8080", R"("port")", "{}"}) {
        log_capture capture;
        EXPECT_EQ(refusal_code(text, capture), -9979) << text;
        EXPECT_EQ(capture.lines, (std::vector<log_line>{{ERROR, missing_line("port")}})) << text;
    }
}

TEST(WebsocketConfig, InvalidJsonIsAParseErrorWithoutLogging) {
    const std::string valid = complete.dump();
    // The refused texts are: empty, only blanks, a second value, trailing garbage, comments before
    // or after, a truncated document, a trailing comma, and text ending in a NUL byte. The length
    // 13 keeps the NUL and drops the closing brace.
    for (const std::string& text :
         {std::string(), std::string("   "), valid + " {}", valid + "x", valid + "// note",
          std::string("/* note */") + valid, valid.substr(0, valid.size() - 1),
          std::string("{\"port\":8080,}"), std::string("{\"port\":8080\0}", 13)}) {
        log_capture capture;
        EXPECT_THROW(read_websocket_config(text), nlohmann::json::parse_error) << text;
        EXPECT_TRUE(capture.lines.empty()) << text;
    }
    // Trailing blanks are no trailing value.
    EXPECT_NO_THROW(read_websocket_config(valid + " \n\t"));
}

TEST(WebsocketConfig, NestingBeyondTheReadersLimitIsRefusedUnlogged) {
    log_capture capture;
    // One level below the limit parses, and the port then fails as an array. Deeper nesting,
    // whether under the port or at the top, raises json_too_deep instead.
    const std::string deepest = R"({"port":)" + nested_arrays(max_json_depth - 1) + "}";
    EXPECT_THROW(read_websocket_config(deepest), nlohmann::json::type_error);
    const std::string text = R"({"port":)" + nested_arrays(200000) + "}";
    EXPECT_THROW(read_websocket_config(text), json_too_deep);
    EXPECT_THROW(read_websocket_config(nested_arrays(max_json_depth + 1)), json_too_deep);
    EXPECT_TRUE(capture.lines.empty());
}

// A null path is a warning with VLM_ERROR_INVALID_VALUE. A missing path and a directory are ERROR
// lines with -9980, logged before any reading.
TEST(WebsocketServer, ConstructorRefusesNullMissingAndUnreadablePaths) {
    const std::string missing = ::testing::TempDir() + "velmora_no_such_websocket.json";
    const std::string directory = ::testing::TempDir() + "velmora_websocket_directory";
    std::filesystem::create_directories(directory);
    const struct {
        const char* path;
        int code;
        log_line line;
    } cases[] = {
        {nullptr,
         VLM_ERROR_INVALID_VALUE,
         {WARNING,
          "You disabled the websocket server by using NULL for the websocket config "
          "file path."}},
        {missing.c_str(),
         -9980,
         {ERROR, missing + " does not exist. Please check if the path to your websocket "
                           "configuration file is correct."}},
        {directory.c_str(),
         -9980,
         {ERROR, directory + " is not a regular file. Please check if the path to your "
                             "websocket configuration file is correct."}},
    };
    for (const auto& c : cases) {
        log_capture capture;
        try {
            vlm_websocket_server server(c.path);
            ADD_FAILURE() << "built from " << (c.path ? c.path : "NULL");
        } catch (const velmora_exception& failure) {
            EXPECT_EQ(failure.error_code(), c.code);
        }
        EXPECT_EQ(capture.lines, std::vector<log_line>{c.line});
    }
    std::filesystem::remove(directory);
}

TEST(WebsocketServer, ConstructorStreamsTheFileAndStopsAtTheFirstBadByte) {
    // 512 MiB of zero bytes, stored sparse: read whole, they would raise the peak memory by as
    // much before the parser saw the first one.
    const temp_file file("websocket_zeros.json", "");
    // truncate extends the empty file to 512 MiB without writing data, so the file is sparse and
    // reads back as zeros.
    ASSERT_EQ(::truncate(file.path(), 512L << 20), 0);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    try {
        vlm_websocket_server server(file.path());
        ADD_FAILURE() << "built from zero bytes";
    } catch (const nlohmann::json::parse_error& failure) {
        // The failure at byte 1 shows that parsing stopped at the first zero instead of loading
        // the whole file first.
        EXPECT_EQ(failure.byte, 1u);
    }
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is reported in kilobytes here, so the peak may rise by less than 64 MiB while the
    // file is 512 MiB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64L << 10);  // kilobytes
}

TEST(WebsocketServer, ConstructorReadsTheWholeFile) {
    const temp_file file("websocket_whole.json", complete.dump(2) + "\n");
    log_capture capture;
    vlm_websocket_server server(file.path());
    EXPECT_TRUE(capture.lines.empty());
    // Its inherited callback table is all null.
    const vlm_event_manager_t& table = server;
    EXPECT_EQ(table.create_room, nullptr);
    EXPECT_EQ(table.move_participant_event, nullptr);
    EXPECT_EQ(table.set_name, nullptr);

    const temp_file trailing("websocket_trailing.json", complete.dump() + "{}");
    // A second value after the document in the file is refused with a parse error, just as it is
    // for in-memory text.
    EXPECT_THROW(vlm_websocket_server{trailing.path()}, nlohmann::json::parse_error);
}

}  // namespace
}  // namespace testing
}  // namespace velmora
