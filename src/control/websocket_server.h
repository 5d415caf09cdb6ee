// The JSON control and event object of a library: its websocket configuration, the JSON text of
// every library event, the JSON command dispatcher and the demo participants' audio-file check.
//
// The network transport is absent: the server opens no socket, starts no thread and holds no
// connection; `broadcast`, where a finished event text would leave, releases it unsent. Nothing in
// the library calls the event operations or the dispatcher.
//
// Security: the dispatcher (`handle_command`) runs any command for anyone. It must only ever be fed
// by a transport that authenticates its peers, which this library does not have; route no host or
// network input to it.
//
// Locks: the event operations (`add_participant` reads the participant back through the C
// interface, which takes the room-table lock) and the dispatcher must not be called while the
// room-table lock is held, for instance from inside a vlm_event_manager_t callback.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <utility>

#include "control/demo_participant_counter.h"
#include "velmora.h"

namespace velmora {

// The settings of the websocket configuration file. Written only while the server is built; the
// passphrase and the authentication value are never read back, logged or returned.
class websocket_config {
public:
    // The port's low 16 bits, kept zero-extended.
    void set_port(uint16_t port) { port_ = port; }
    void set_cert_file_name(std::string value) { cert_file_name_ = std::move(value); }
    void set_dh_params_file_name(std::string value) { dh_params_file_name_ = std::move(value); }
    void set_key_file_name(std::string value) { key_file_name_ = std::move(value); }
    void set_passphrase(std::string value) { passphrase_ = std::move(value); }
    void set_authentification_key(std::string value) { authentification_key_ = std::move(value); }
    void set_authentification_value(std::string value) {
        authentification_value_ = std::move(value);
    }

private:
    friend struct websocket_config_test_access;  // tests check what the reader stored

    uint32_t port_ = 0;
    std::string cert_file_name_;
    std::string dh_params_file_name_;
    std::string key_file_name_;
    std::string passphrase_;
    std::string authentification_key_;
    std::string authentification_value_;
};

// Reads a websocket configuration document from a stream, or held in memory: one JSON object (the
// whole input is one value; comments and trailing text are parse errors, nesting deeper than
// max_json_depth is json_too_deep) with the members "port", "cert_file_name",
// "dh_params_file_name", "key_file_name", "passphrase", "authentification_key" and
// "authentification_value", examined in that order; other members are ignored.
// A document that is no object, or lacks a member, raises velmora_exception ERROR -9979 naming the
// member (logged). Invalid JSON raises the JSON library's parse_error, and a member of the wrong
// type its type_error (for "port" also a floating value outside the signed 64-bit range); neither
// is logged here, and both quote the document, so callers must never log or return their texts.
// "port": an integer keeps its low 16 bits, a floating value is truncated toward zero first,
// true gives 1 and false 0.
websocket_config read_websocket_config(std::istream& input);
websocket_config read_websocket_config(std::string_view text);

class vlm_websocket_server : public vlm_event_manager_t {
public:
    // Reads the configuration file at `config_path` (host-supplied) as a stream. A null path
    // raises WARNING VLM_ERROR_INVALID_VALUE; a path that cannot be opened or is no regular file
    // (a directory, a device, a FIFO) ERROR -9980; otherwise as read_websocket_config, whose JSON
    // errors pass through unlogged.
    explicit vlm_websocket_server(const char* config_path);
    // A server with settings already read.
    explicit vlm_websocket_server(websocket_config config);
    vlm_websocket_server(const vlm_websocket_server&) = delete;
    vlm_websocket_server& operator=(const vlm_websocket_server&) = delete;
    // Calls stop_server, then releases the settings.
    virtual ~vlm_websocket_server();

    // The handle every C interface call of the server receives, and the same library's demo
    // participant count (null: no bound is checked); set once, right after construction, by the
    // library that owns the server. Neither is owned.
    void set_library_handle(vlm_handle handle, demo_participant_counter* demo_counter) {
        library_handle = handle;
        demo_participants = demo_counter;
    }
    // Does nothing: there is no transport to stop. Called at teardown and by the destructor.
    void stop_server() {}

    // ---- Event texts ------------------------------------------------------------------------
    // One per vlm_event_manager_t slot, in the same order and with the same arguments: each builds
    // the event's compact JSON text (keys in ascending byte order, UTF-8 unescaped) and hands it
    // to broadcast. Null names and messages are the empty text; a name or message that is not
    // valid UTF-8 raises the JSON library's type_error and nothing is broadcast. Any thread that
    // does not hold the room-table lock.
    virtual void create_room(int room_id);
    virtual void destroy_room(int room_id);
    // Also reads the participant's seat and sixteen controls back through the C interface with
    // library_handle (zero where the read is refused).
    virtual void add_participant(int room_id, int participant_id, const char* participant_name,
                                 participant_configuration configuration);
    virtual void remove_participant(int room_id, int participant_id);
    virtual void move_participant(int room_id, int participant_id, ::seat new_seat);
    virtual void set_participant_position(int room_id, int participant_id, ::position place,
                                          ::heading facing);
    virtual void set_participant_state(int room_id, int participant_id, vlm_audio_control control,
                                       int value);
    virtual void set_all_participants_state(int room_id, vlm_audio_control control, int value);
    virtual void set_room_layout(int room_id, int layout_id);
    virtual void set_name(int room_id, int participant_id, const char* name);
    // A free text message for a room.
    void custom_event(int room_id, const char* message);

    // Receives every finished event text; releases it and sends nothing.
    virtual void broadcast(std::string text);

    // ---- Commands ---------------------------------------------------------------------------
    // Answers one JSON command request with one JSON reply, calling the C interface with
    // library_handle; sets *broadcast_flag to true (never to false) when the command changed the
    // library's state. Runs any command for anyone: feed it only from an authenticating transport.
    std::string handle_command(std::string request, bool* broadcast_flag);
    // Compares the WAV header of `file_path` with the participant's input format; an error code.
    int play_audio_file(int room_id, int participant_id, std::string file_path);

    // ---- Transport hooks --------------------------------------------------------------------
    // No caller in the library: documented API that the processing pipeline never uses, empty
    // since the transport that would start, serve and stream is absent.
    void start_server() {}
    void run_server() {}
    void stream_audio_file(int32_t room_id, int32_t participant_id, std::string file_path) {
        (void)room_id;
        (void)participant_id;
        (void)file_path;
    }

private:
    // The inherited callback pointers are null and never set or read.
    vlm_handle library_handle = nullptr;
    demo_participant_counter* demo_participants = nullptr;
    websocket_config config;
};

}  // namespace velmora
