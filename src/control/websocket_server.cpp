// The websocket server object: construction from the configuration file, and the empty exit of
// its event texts.
#include "control/websocket_server.h"

#include "base/error_codes.h"
#include "base/regular_file.h"
#include "base/velmora_exception.h"

namespace velmora {

namespace {

websocket_config read_configuration(const char* config_path) {
    if (config_path == nullptr) {
        throw velmora_exception(WARNING, VLM_ERROR_INVALID_VALUE,
                                "You disabled the websocket server by using NULL for the websocket "
                                "config file path.");
    }
    // Only a regular file: a directory cannot be read, and a device or FIFO need never end.
    regular_file_stream file(config_path);
    if (file.is_not_regular_file()) {
        throw velmora_exception(ERROR, VLM_ERROR_FILE_NOT_FOUND,
                                "%s is not a regular file. Please check if the path to your "
                                "websocket configuration file is correct.",
                                config_path);
    }
    if (!file.is_open()) {
        throw velmora_exception(ERROR, VLM_ERROR_FILE_NOT_FOUND,
                                "%s does not exist. Please check if the path to your websocket "
                                "configuration file is correct.",
                                config_path);
    }
    return read_websocket_config(file);
}

}  // namespace

vlm_websocket_server::vlm_websocket_server(const char* config_path)
    : vlm_websocket_server(read_configuration(config_path)) {}

vlm_websocket_server::vlm_websocket_server(websocket_config settings)
    : vlm_event_manager_t{}, config(std::move(settings)) {}

vlm_websocket_server::~vlm_websocket_server() { stop_server(); }

void vlm_websocket_server::broadcast(std::string text) { (void)text; }

}  // namespace velmora
