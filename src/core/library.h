// The library object behind a vlm_handle: rooms, room layouts, the websocket server seat and the
// library-wide processing setup, built for one output format.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tsl/robin_map.h>

#include "control/demo_participant_counter.h"
#include "core/processing_setup.h"
#include "core/room.h"
#include "core/room_layout.h"
#include "core/writer_preferring_mutex.h"
#include "dsp/sample_format.h"
#include "velmora.h"

namespace velmora {

class vlm_websocket_server;

// How a constructor treats a room-layout file or websocket configuration it cannot use.
enum class library_mode {
    strict,    // vlm_initialize_library: the construction fails with the problem's code
    tolerant,  // vlm_initialize_library_from_memory: WARNING lines, the fallback layout, no server
};

class library final : public demo_participant_counter {
public:
    // Checks the configuration (raising velmora_exception with its code), reads the room layouts
    // (a file, or the fallback document for a null path), builds the websocket server, runs the
    // signal-processing layer's one-time initialisation and derives the processing setup.
    // Failures are raised as velmora_exception, already logged; nothing is left behind.
    library(const char* room_layout_path, const char* websocket_config_path,
            const library_configuration& configuration, library_mode mode);
    library(const library&) = delete;
    library& operator=(const library&) = delete;
    // Deletes rooms, then layouts, then the websocket server; takes no lock.
    ~library();

    // The room with that id; raises WARNING VLM_ERROR_INVALID_ROOM_ID when there is none. The
    // caller holds rooms_lock (shared or exclusive).
    room& find_room(int32_t room_id);
    // Whether the room exists; the caller holds rooms_lock.
    bool has_room(int32_t room_id) const;
    // The layout with that id, the first in list order; raises WARNING VLM_ERROR_INVALID_VALUE
    // when none has it. No lock: the layouts never change.
    const velmora_room_layout& find_room_layout(int32_t layout_id) const;
    // The compact room-layout document; fixed after construction, valid as long as the library.
    const char* get_json_all_room_layouts() const { return room_configuration_text.c_str(); }
    library_configuration get_library_configuration() const { return setup.configuration; }

    const processing_setup& processing() const { return setup; }
    const std::vector<std::unique_ptr<velmora_room_layout>>& layouts() const {
        return room_layouts;
    }
    // Null when the document's "default" names no layout (rooms then refuse what needs one).
    const velmora_room_layout* default_room_layout() const { return default_layout; }

    // ---- Operations behind the room, participant, audio and event exports ---------------------
    // Each takes rooms_lock in its mode and, for a change, calls every registered event table in
    // order under the lock (and, for a change in shared mode, under the room's change order), then
    // logs one INFO line. A refusal is returned as its code (logged) or
    // raised as velmora_exception (logged), which the export turns into its code and its fallback
    // out-values. Pointer arguments are non-null: the exports check them. Any host thread.
    int create_room(int32_t room_id);
    int destroy_room(int32_t room_id);
    int get_room_count();
    // Participants with a negative id in all rooms (the command dispatcher's demo participants).
    int32_t demo_participant_count() override;
    int get_room_layout(int32_t room_id, int* layout_id);
    int set_room_layout(int32_t room_id, int32_t layout_id);
    int add_participant(int32_t room_id, int32_t participant_id, const char* participant_name,
                        participant_configuration configuration);
    int remove_participant(int32_t room_id, int32_t participant_id);
    int get_participant_count(int32_t room_id, int* participant_count);
    int get_participant_name(int32_t room_id, int32_t participant_id, char* name, int length);
    int set_participant_name(int32_t room_id, int32_t participant_id, const char* name);
    int get_participant_configuration(int32_t room_id, int32_t participant_id,
                                      participant_configuration* configuration);
    int set_participant_seat(int32_t room_id, int32_t participant_id, int32_t seat_id);
    int get_participant_seat(int32_t room_id, int32_t participant_id, ::seat* place);
    int set_participant_position(int32_t room_id, int32_t participant_id, ::position place,
                                 ::heading facing);
    int get_participant_position(int32_t room_id, int32_t participant_id, ::position* place,
                                 ::heading* facing);
    int get_participant_spherical(int32_t room_id, int32_t listener_id, int32_t source_id,
                                  int* azimuth, int* elevation, int* distance);
    int set_participant_state(int32_t room_id, int32_t participant_id, int32_t control,
                              int32_t value);
    int get_participant_state(int32_t room_id, int32_t participant_id, int32_t control, int* value);
    int set_all_participants_state(int32_t room_id, int32_t control, int32_t value);
    // format: the host sample type; an unknown one is refused with VLM_ERROR_INVALID_VALUE
    // (ERROR line) before the room is looked up.
    int input_audio(int32_t room_id, int32_t participant_id, const void* buffer, int32_t num_frames,
                    sample_format format);
    int output_audio(int32_t room_id, int32_t participant_id, void* buffer, sample_format format);
    int flush_data(int32_t room_id, int32_t participant_id);
    // No lock: tables are registered before room calls start on other threads.
    int add_event_manager(vlm_event_manager_t* event_manager);
    int enable_websockets(bool enable);
    int send_custom_websocket_event(int32_t room_id, const char* text);

private:
    // Runs action(room&) on the room with rooms_lock held in Lock's mode (std::shared_lock or
    // std::unique_lock). A velmora_exception from the look-up or the action passes through.
    template <typename Lock, typename Action>
    int in_room(int32_t room_id, Action&& action);
    // Runs a change action(room&) that dispatches its event, with rooms_lock shared and the
    // room's change order held throughout: events of one room follow its changes' order.
    template <typename Action>
    int change_room(int32_t room_id, Action&& action);

    void read_room_layouts_strict(const char* room_layout_path);
    void read_room_layouts_tolerant(const char* room_layout_path);
    // Reads the layouts of a document into plain structures; the document is not kept.
    void parse_room_configuration(const nlohmann::json& document);
    void build_websocket_server_strict(const char* websocket_config_path);
    void build_websocket_server_tolerant(const char* websocket_config_path);
    // Builds the server from the path (its constructor refuses a null path) and gives it this
    // library's handle.
    void construct_websocket_server(const char* websocket_config_path);
    // The HRTF and speaker-filter spectra of `setup`, prepared at the end of construction; `setup`
    // owns and frees them.
    void prepare_spatial_spectra();

    std::vector<vlm_event_manager_t*> event_managers;  // host-owned tables, registration order
    std::unique_ptr<vlm_websocket_server> websocket_server;          // none until the server exists
    std::vector<std::unique_ptr<velmora_room_layout>> room_layouts;  // "room_list" order
    velmora_room_layout* default_layout = nullptr;                   // one of room_layouts
    tsl::robin_map<int32_t, std::unique_ptr<room>> rooms;
    // Guards `rooms`: exclusive to create or destroy a room or switch a layout, shared for every
    // other room call. First in the library's lock order. A waiting writer goes ahead of later
    // readers, so streaming audio calls cannot hold room creation off.
    mutable writer_preferring_mutex rooms_lock;
    std::string room_configuration_text;  // compact text of the room-layout document in use
    processing_setup setup;               // never moves: rooms and engines point to it
};

}  // namespace velmora
