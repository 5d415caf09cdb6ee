// The websocket server object: construction from the configuration file, and the empty exit of
// its event texts.
#include "control/websocket_server.h"

#include <fstream>

#include "core/error_codes.h"
#include "core/velmora_exception.h"

namespace velmora {

namespace {

// The whole file as text. A path that cannot be opened, or opens but cannot be read (a
// directory), is ERROR -9980.
std::string read_configuration_file(const char* config_path) {
    std::ifstream file(config_path, std::ios::binary);
    std::string text;
    if (file.good()) {
        char chunk[4096];
        while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
            text.append(chunk, static_cast<size_t>(file.gcount()));
        }
    }
    if (!file.is_open() || file.bad()) {
        throw velmora_exception(ERROR, error_file_not_found,
                                "%s does not exist. Please check if the path to your websocket "
                                "configuration file is correct.",
                                config_path);
    }
    return text;
}

websocket_config read_configuration(const char* config_path) {
    if (config_path == nullptr) {
        throw velmora_exception(WARNING, VLM_ERROR_INVALID_VALUE,
                                "You disabled the websocket server by using NULL for the websocket "
                                "config file path.");
    }
    return read_websocket_config(read_configuration_file(config_path));
}

}  // namespace

vlm_websocket_server::vlm_websocket_server(const char* config_path)
    : vlm_websocket_server(read_configuration(config_path)) {}

vlm_websocket_server::vlm_websocket_server(websocket_config settings)
    : vlm_event_manager_t{}, config(std::move(settings)) {}

vlm_websocket_server::~vlm_websocket_server() { stop_server(); }

void vlm_websocket_server::broadcast(std::string text) { (void)text; }

}  // namespace velmora
