/*
 * velmora: real-time audio for voice conferencing.
 *
 * PURPOSE
 * The host creates a library handle for one output format, creates rooms and adds participants.
 * For every buffer period it pushes each talker's captured block in (vlm_input_audio_*) and pulls,
 * for each listener, the mix of everyone else in the room (vlm_output_audio_*). Talkers' voices
 * are cleaned (noise suppression, gain control, equalisation, de-essing) and every talker is
 * placed in a virtual room so that each listener hears the others from their seats (binaural
 * rendering for headphones, crosstalk-cancelled rendering for loudspeakers). Room layouts (seats,
 * centre, stacking, default control states) come from a JSON document.
 *
 * THREADS
 * The library has no threads and no timers: every function runs on the calling thread. The host
 * may call from several threads at once; room and audio calls lock internally (audio calls for
 * different participants run in parallel). These must be serialised by the host: the
 * initialisers and vlm_destroy_library against every other call on the same handle,
 * vlm_add_event_manager against room calls, the logger's first use (vlm_logger::get_logger) and
 * vlm_logger::initialize against other logging. Event callbacks run synchronously inside the
 * call that caused them and must not call back into the library.
 * Audio travels by queue, not by clock: each talker's block waits in every listener's queue until
 * that listener's next output call takes it, so a listener that pulls late hears late. A
 * listener's queue holds at most 100 blocks per talker (one second of 10 ms blocks); a push to a
 * full queue drops its oldest block. A host whose listener stalled (its output calls stopped
 * while its talkers went on) calls vlm_flush_data for that listener before pulling again, so that
 * it hears the room as it is now rather than the backlog.
 *
 * FLOATING POINT
 * Every function with a handle, and the initialisers, run with rounding to nearest and every
 * floating-point exception masked (the audio functions also flush denormals to zero), whatever
 * the caller's mode, and give the caller's mode back on return. The mode set is the SSE unit's
 * (MXCSR), which carries all of the library's float and double arithmetic; the x87 unit's
 * control word is left as the host set it. So event callbacks and log sinks called from inside
 * these functions run their float and double arithmetic in the library's mode, while fegetround()
 * and long double arithmetic (x87 formatting included) there follow the host's. Results never
 * depend on the host's rounding mode, and a host that runs with floating-point traps on is not
 * stopped by the library's own arithmetic.
 *
 * AUDIO FORMAT
 * Output blocks always hold output_number_frames frames of output_number_channels channels at
 * output_sampling_rate. Input blocks hold the participant's input frames per block (the same
 * duration at its own rate) of its input_number_channels channels. Two-channel blocks are
 * interleaved (L R L R ...) when library_configuration.interleaved is true, planar (all left
 * samples, then all right samples) otherwise. Samples are 16-bit integers, 32-bit floats or
 * 64-bit floats (full scale 1.0), by the function's suffix.
 *
 * ERRORS
 * Every function that returns int returns a vlm_error_code: VLM_ERROR_NONE (-10000) on success,
 * a failure code from -9999 upward otherwise; the failure is also written to the log first.
 * vlm_error_code_to_string names a code.
 *
 * HOST RULES
 * - Success is VLM_ERROR_NONE (-10000), not 0: "if (rc)" is true on success (see vlm_error_code).
 * - Latency from a talker's push to a listener's mix at 48 kHz: plain mix 0.2 ms; 3D mixing one
 *   block more and 0.7 ms (10.9 ms with 10 ms blocks, 20.9 ms with 20 ms blocks); standard noise
 *   suppression adds 10 ms, high-quality 15 ms, a 16 kHz talker's resampling 8 ms.
 * - Push one block per talker every period; a talker that skips a period is heard exactly as
 *   one that pushed silence (see the audio functions, vlm_input_audio_float).
 * - A listener queues at most 100 blocks of each talker, dropping the oldest beyond that;
 *   vlm_flush_data empties the queue (see vlm_input_audio_float and vlm_flush_data).
 * - A closed layout seats each newcomer and gives it the layout's default states; an open
 *   layout seats nobody (place participants with vlm_set_participant_position) and its
 *   newcomers keep the controls' defaults; a switch to a layout applies its default states.
 * - Every seat faces the layout's centre; 100 layout units stand for 1 m.
 * - Without a websocket configuration every start logs one ERROR line ("The library will work
 *   properly except vlm_enable_websockets and vlm_send_custom_websocket_event."): that is by
 *   design. A host without one quiets it with
 *       vlm_enable_logging(false); library = vlm_initialize_library(...); vlm_enable_logging(true);
 * - A log sink and an event callback may call no library function (see vlm_logger_handler and
 *   vlm_event_manager_t); the library keeps its own floating-point mode (see FLOATING POINT).
 *
 * USAGE
 * Two participants in the built-in open layout: Grace hears Ada from her front left.
 *     library_configuration output = {48000, 480, 2, true, 1};   // 10 ms stereo blocks
 *     int error = 0;
 *     vlm_handle library = vlm_initialize_library(NULL, NULL, &output, &error);
 *     if (!library) { fprintf(stderr, "%s\n", vlm_error_code_to_string(error)); return 1; }
 *     vlm_create_room(library, 1);
 *     participant_configuration talker = {48000, 1, VLM_PARTICIPANT_REGULAR};
 *     vlm_add_participant(library, 1, 10, "Ada", talker);
 *     vlm_add_participant(library, 1, 11, "Grace", talker);
 *     position ada = {-100, 0, 100}, grace = {0, 0, 0};          // 100 units = 1 m
 *     heading ahead = {0, 0};                                    // both face +z
 *     vlm_set_participant_position(library, 1, 10, ada, ahead);
 *     vlm_set_participant_position(library, 1, 11, grace, ahead);
 *     vlm_set_participant_state(library, 1, 11, VLM_CONTROL_MIXING_3D_ENABLE, 1);
 *     float microphone[480], speakers[2 * 480];
 *     while (capture(microphone)) {                              // every 10 ms
 *         vlm_input_audio_float(library, 1, 10, microphone, 480);
 *         if (vlm_output_audio_float(library, 1, 11, speakers) == VLM_ERROR_NONE) play(speakers);
 *     }
 *     vlm_destroy_library(library);
 *
 * GROUPS BELOW
 * Records; version; errors; controls and participant types; lifecycle; room layouts; rooms;
 * events; participants; controls; audio; text forms; logging (C functions, then the C++
 * logger classes).
 *
 * Usable from C11 and C++. Note for hosts: the log levels keep their bare names VERBOSE, DEBUG,
 * INFO, WARNING and ERROR, which clash with macros of those names (for example a -DDEBUG build
 * flag): undefine such macros before including this header.
 *
 * Copyright (C) 2026 the velmora developers. GPL-2.0-or-later.
 */
#ifndef VELMORA_H
#define VELMORA_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
#define VLM_ENUM(name) enum name : int32_t
extern "C" {
#else
#define VLM_ENUM(name) enum name
#endif

#define VLM_API __attribute__((visibility("default")))

/* Opaque library handle: returned by the initialisers, invalid after vlm_destroy_library. */
typedef void* vlm_handle;

/* ---- Records crossing the interface ---------------------------------------------------- */

/* The output format of a library. */
typedef struct library_configuration {
    int32_t output_sampling_rate;   /* 8000, 16000, 24000, 32000 or 48000 Hz */
    int32_t output_number_frames;   /* frames per output block (10 or 20 ms, or 512/1024 at 48 kHz) */
    int32_t output_number_channels; /* 1 or 2 */
    bool interleaved;               /* stereo blocks interleaved (L R L R ...) rather than planar */
    int32_t spatial_quality;        /* 1 to 5 */
} library_configuration;

/* The input format and kind of a participant. */
typedef struct participant_configuration {
    int32_t input_sampling_rate;   /* at most 48000 Hz, a whole number of frames per block */
    int32_t input_number_channels; /* 1 or 2 */
    int32_t type;                  /* a participant_type; 4 only in failed queries' records */
} participant_configuration;

/* A participant's place: seat_id counts from 1 (ids above the layout's seat count are stacked
 * places); 0 is the origin seat; -1 no seat (a free position, or a layout without seats, where
 * only seat 0 can be taken). Coordinates in the layout's units, y up. */
typedef struct seat {
    int32_t seat_id;
    int32_t x;
    int32_t y;
    int32_t z;
    int32_t azimuth_heading;   /* degrees */
    int32_t elevation_heading; /* degrees */
} seat;

typedef struct position {
    int32_t x;
    int32_t y;
    int32_t z;
} position;

typedef struct heading {
    int32_t azimuth_heading;   /* degrees, -180 to 180; 0 faces +z, 90 faces +x */
    int32_t elevation_heading; /* degrees, -90 to 90; positive upward */
} heading;

/* ---- Version ------------------------------------------------------------------------------ */

/* The library's version text, static: "v2.0.2". Any thread, no handle needed. */
VLM_API const char* vlm_get_version(void);

/* ---- Errors ------------------------------------------------------------------------------- */

/* Success is VLM_ERROR_NONE, -10000, not 0: compare a result with VLM_ERROR_NONE; a plain
 * "if (rc)" is true on success too. */
typedef VLM_ENUM(vlm_error_code) {
    VLM_ERROR_NONE = -10000,                      /* success */
    VLM_ERROR_HANDLE_NULL = -9999,                /* the library handle is null */
    VLM_ERROR_DATA_NULL = -9998,                  /* a null buffer, out-parameter or table */
    VLM_ERROR_DATA_LENGTH = -9997,                /* a wrong frame count or too short a buffer */
    VLM_ERROR_NUM_CHANNELS = -9996,               /* a channel count other than 1 or 2 */
    VLM_ERROR_SAMPLE_RATE = -9995,                /* a sampling rate that is not supported */
    VLM_ERROR_SPATIAL_QUALITY = -9994,            /* a spatial quality outside 1 to 5 */
    VLM_ERROR_INVALID_ROOM_ID = -9993,            /* no such room, or it already exists */
    VLM_ERROR_INVALID_PARTICIPANT_ID = -9992,     /* no such participant, or it already exists */
    VLM_ERROR_INVALID_CONTROL = -9991,            /* an unknown or unavailable control */
    VLM_ERROR_INVALID_VALUE = -9990,              /* a refused value */
    VLM_ERROR_INVALID_HEADING = -9989,            /* azimuth outside -180..180 or elevation -90..90 */
    /* the room-layout document is not valid: not JSON, or without "default" or "room_list" */
    VLM_ERROR_INVALID_ROOM_CONFIGURATION = -9988,
    VLM_ERROR_NO_INPUT_AUDIO = -9987,             /* no source had audio: the output is silence */
    VLM_ERROR_PARTICIPANT_TYPE = -9986,           /* wrong participant type for the call */
    VLM_ERROR_LIBRARY_NOT_YET_INITIALIZED = -9985, /* vlm_destroy_library with a null handle */
    /* a configuration file cannot be opened or is no regular file (a directory, a device, a FIFO) */
    VLM_ERROR_FILE_NOT_FOUND = -9980,
    /* the websocket configuration is not valid JSON, or a key is missing or has the wrong type */
    VLM_ERROR_INVALID_WEBSOCKET_CONFIGURATION = -9979
} vlm_error_code;

/* The name of a code ("VLM_ERROR_INVALID_VALUE" for -9990); "VLM_ERROR_NONE" for -10000 only;
 * "VLM_ERROR_UNKNOWN" for a number that is no code. Static text; any thread, no handle needed. */
VLM_API const char* vlm_error_code_to_string(int code);

/* ---- Participant types, controls and devices ------------------------------------------------ */

typedef VLM_ENUM(participant_type) {
    VLM_PARTICIPANT_REGULAR = 1,     /* talks and listens */
    VLM_PARTICIPANT_SOURCE_ONLY = 2, /* talks, never listens */
    VLM_PARTICIPANT_LISTENER_ONLY = 3 /* listens, never talks */
} participant_type;

/* The sixteen per-participant controls; every value is a 32-bit integer. Default, accepted range. */
typedef VLM_ENUM(vlm_audio_control) {
    VLM_CONTROL_STEREO_BYPASS_ENABLE = 1,     /* 0; 0/1: no input, 3D or output processing */
    VLM_CONTROL_MUTE_ENABLE = 2,              /* 0; 0/1: the participant's input is dropped */
    VLM_CONTROL_ANC_ENABLE = 3,               /* 0; 0/1: noise suppression */
    VLM_CONTROL_ANC_HIGH = 4,                 /* 1; 0/1: neural (1) or standard (0) suppression */
    VLM_CONTROL_ANC_MIX = 5,                  /* 100; 0..100 %: processed share of the mix */
    VLM_CONTROL_AGC_ENABLE = 6,               /* 0; 0/1: automatic gain control */
    VLM_CONTROL_AUTO_EQ_ENABLE = 7,           /* 0; 0/1: automatic equaliser (48 kHz input only) */
    VLM_CONTROL_MIXING_3D_ENABLE = 8,         /* 0; 0/1: binaural rendering of what it hears */
    VLM_CONTROL_MIXING_3D_ATTENUATION = 9,    /* 6; 0..40 dB distance attenuation */
    VLM_CONTROL_MIXING_3D_MAX_DISTANCE = 10,  /* 300; 0 or more, layout units */
    VLM_CONTROL_MIXING_3D_REVERB_ENABLE = 11, /* 1; 0/1: room reverberation */
    VLM_CONTROL_DEVICE = 12,                  /* 1; a vlm_device_types value */
    VLM_CONTROL_HALF_SPAN_ANGLE = 13,         /* 15; 0..89 degrees, loudspeakers' half span */
    VLM_CONTROL_MASTER_GAIN = 14,             /* 100; 0..100 % output gain */
    VLM_CONTROL_WHISPER_ROOM = 15,            /* 0; 0..100, whisper room number, 0 none */
    VLM_CONTROL_SIDEBAR_ROOM = 16             /* 0; 0..100, sidebar room number, 0 none */
} vlm_audio_control;

typedef VLM_ENUM(vlm_device_types) {
    VLM_DEVICE_HEADPHONE = 1,
    VLM_DEVICE_SPEAKER = 2
} vlm_device_types;

/* ---- Lifecycle ------------------------------------------------------------------------------ */

/* Creates a library for one output format.
 * room_layout_path: a room-layout JSON file, or NULL for the built-in fallback layout (one open
 *   layout "fallback_layout", id 1). Read once; the path is not kept.
 * websocket_config_path: a websocket configuration file, or NULL for no websocket server.
 * configuration: the output format; copied at once, never read again. NULL fails with
 *   VLM_ERROR_DATA_NULL.
 * error: receives VLM_ERROR_NONE or the failure's code; may be NULL (then nothing is reported).
 * Returns the handle, or NULL on failure. Fails on a bad configuration (VLM_ERROR_SAMPLE_RATE,
 * VLM_ERROR_DATA_LENGTH, VLM_ERROR_NUM_CHANNELS, VLM_ERROR_SPATIAL_QUALITY, tested in that
 * order), on a layout file that cannot be opened or is no regular file (-9980), is not valid
 * JSON or lacks "default" or "room_list" (-9988; so is a document nested deeper than 256
 * levels). Memory exhaustion during construction fails it with an ERROR line. Construction
 * time and memory grow with spatial_quality (the HRTF spectra take about 10 MiB at quality 1 and
 * 168 MiB at quality 5; with 10 ms or 20 ms blocks up to one partition more, 179 MiB and 189 MiB).
 * Any thread; serialise with nothing but the logger's first use. */
VLM_API vlm_handle vlm_initialize_library(const char* room_layout_path,
                                          const char* websocket_config_path,
                                          const library_configuration* configuration, int* error);

/* As vlm_initialize_library, but a missing or broken room-layout file or websocket configuration
 * never fails: WARNING lines are logged and the fallback layout / no server is used. Only the
 * configuration check fails it. */
VLM_API vlm_handle vlm_initialize_library_from_memory(const char* room_layout_path,
                                                      const char* websocket_config_path,
                                                      const library_configuration* configuration,
                                                      int* error);

/* Deletes the library, its rooms, participants and layouts. Takes no lock: no other call on the
 * handle may run or follow. NULL: VLM_ERROR_LIBRARY_NOT_YET_INITIALIZED. */
VLM_API int vlm_destroy_library(vlm_handle handle);

/* A copy of the library's output format; {-1, -1, -1, false, -1} for a NULL handle. */
VLM_API library_configuration vlm_get_library_configuration(vlm_handle handle);

/* ---- Room layouts ---------------------------------------------------------------------------- */

/* The room-layout document in use as compact JSON (keys in ascending byte order, no whitespace,
 * UTF-8 unescaped). Owned by the library, unchanged and valid until vlm_destroy_library; the same
 * pointer on every call. NULL handle: the static text {"error_code": "VLM_ERROR_HANDLE_NULL"}. */
VLM_API const char* vlm_get_json_all_room_layouts(vlm_handle handle);

/* ---- Rooms ------------------------------------------------------------------------------------ */

/* Creates a room with the default layout; VLM_ERROR_INVALID_ROOM_ID when it exists. */
VLM_API int vlm_create_room(vlm_handle handle, int room_id);
/* Destroys a room and its participants (no participant events). */
VLM_API int vlm_destroy_room(vlm_handle handle, int room_id);
/* *room_count = the number of rooms; NULL room_count: VLM_ERROR_DATA_NULL. */
VLM_API int vlm_get_room_count(vlm_handle handle, int* room_count);
/* *layout_id = the room's layout id (0 on failure). */
VLM_API int vlm_get_room_layout(vlm_handle handle, int room_id, int* layout_id);
/* Switches a room to the layout with that id (VLM_ERROR_INVALID_VALUE when none); participants
 * are re-seated and get the layout's default states. */
VLM_API int vlm_set_room_layout(vlm_handle handle, int room_id, int layout_id);

/* ---- Events ------------------------------------------------------------------------------------ */

/* The host's callback table. Each slot may be NULL. Called synchronously, in registration order,
 * on the thread of the call that made the change, while the library holds its room-table lock:
 * a callback must return quickly and must not call into the library. Texts passed are valid only
 * during the call. */
typedef struct vlm_event_manager_t {
    void (*create_room)(int room_id);
    void (*destroy_room)(int room_id);
    void (*add_participant)(int room_id, int participant_id, const char* participant_name,
                            participant_configuration config);
    void (*remove_participant)(int room_id, int participant_id);
    void (*move_participant_event)(int room_id, int participant_id, seat new_seat);
    void (*set_participant_position)(int room_id, int participant_id, position position,
                                     heading heading);
    void (*set_participant_state)(int room_id, int participant_id, vlm_audio_control control,
                                  int value);
    void (*set_all_participants_state)(int room_id, vlm_audio_control control, int value);
    void (*set_room_layout)(int room_id, int layout_id);
    void (*set_name)(int room_id, int participant_id, const char* name);
} vlm_event_manager_t;

/* Registers a table (host-owned; kept alive and unchanged until vlm_destroy_library; never
 * freed by the library). No lock: register before room calls start on other threads. NULL:
 * VLM_ERROR_DATA_NULL. */
VLM_API int vlm_add_event_manager(vlm_handle handle, vlm_event_manager_t* event_manager);
/* The websocket transport is absent on this platform: both always return
 * VLM_ERROR_INVALID_CONTROL with a WARNING line. */
VLM_API int vlm_enable_websockets(vlm_handle handle, bool enable);
VLM_API int vlm_send_custom_websocket_event(vlm_handle handle, int room_id, const char* event);

/* ---- Participants ------------------------------------------------------------------------------ */

/* Adds a participant (name: zero-terminated, copied). In a closed layout it takes the first free
 * seat (none, seat_id -1 at the origin, when the layout has no seats) and the layout's default
 * states; in an open layout it has no seat until a position is set. */
VLM_API int vlm_add_participant(vlm_handle handle, int room_id, int participant_id,
                                const char* participant_name, participant_configuration config);
VLM_API int vlm_remove_participant(vlm_handle handle, int room_id, int participant_id);
/* *participant_count = the room's participants (0 on failure). */
VLM_API int vlm_get_participant_count(vlm_handle handle, int room_id, int* participant_count);
/* Copies the name and its terminating zero into name (length bytes at most);
 * VLM_ERROR_DATA_LENGTH when length is smaller than the name's length + 1. */
VLM_API int vlm_get_participant_name(vlm_handle handle, int room_id, int participant_id,
                                     char* name, int length);
VLM_API int vlm_set_participant_name(vlm_handle handle, int room_id, int participant_id,
                                     const char* name);
/* *config = the participant's configuration ({-1, -1, 4} on failure). */
VLM_API int vlm_get_participant_configuration(vlm_handle handle, int room_id, int participant_id,
                                              participant_configuration* config);
/* Moves a participant to a seat of the room's layout (ids above the seat count stack). */
VLM_API int vlm_set_participant_seat(vlm_handle handle, int room_id, int participant_id,
                                     int seat_id);
VLM_API int vlm_get_participant_seat(vlm_handle handle, int room_id, int participant_id,
                                     seat* seat);
/* Places a participant freely (open layouts only); seat_id becomes -1. */
VLM_API int vlm_set_participant_position(vlm_handle handle, int room_id, int participant_id,
                                         position position, heading heading);
VLM_API int vlm_get_participant_position(vlm_handle handle, int room_id, int participant_id,
                                         position* position, heading* heading);
/* Direction (degrees) and distance (layout units) of source_id as listener_id hears it. */
VLM_API int vlm_get_participant_spherical(vlm_handle handle, int room_id, int listener_id,
                                          int source_id, int* azimuth, int* elevation,
                                          int* distance);

/* ---- Controls --------------------------------------------------------------------------------- */

/* Sets one control of one participant; VLM_ERROR_INVALID_VALUE outside its range. */
VLM_API int vlm_set_participant_state(vlm_handle handle, int room_id, int participant_id,
                                      vlm_audio_control control, int value);
VLM_API int vlm_get_participant_state(vlm_handle handle, int room_id, int participant_id,
                                      vlm_audio_control control, int* value);
/* Sets a control for every participant of a room, in order; stops at the first refusal. */
VLM_API int vlm_set_all_participants_state(vlm_handle handle, int room_id,
                                           vlm_audio_control control, int value);

/* ---- Audio ------------------------------------------------------------------------------------ */

/* Pushes one captured block of a talker: number_frames frames per channel (must equal the
 * participant's input frames per block). The buffer is read during the call only.
 * A talker may pause, pushing nothing for some periods (discontinuous transmission, a
 * jitter-buffer gap): its listeners hear a pause exactly as silence pushed in its place. What
 * its last block left in their mixes (3D rendering, loudspeaker processing, the limiter's
 * look-ahead) plays out on time and nothing of it later, and a paused talker costs its
 * listeners nothing once that has played out. A muted talker (VLM_CONTROL_MUTE_ENABLE) is heard
 * as paused: its blocks are not read and the call succeeds, whatever the buffer. The first block
 * after a pause, a mute or a vlm_flush_data of the talker goes through a resampler and voice
 * stages that hold nothing from before it, as a stage does when switched on again (the few
 * milliseconds they still held of the talker's last block are dropped, not played). When memory
 * for a listener's copy of the block cannot be had, every other listener still gets the block
 * and the call fails with VLM_ERROR_INVALID_VALUE and an ERROR line. */
VLM_API int vlm_input_audio_short(vlm_handle handle, int room_id, int participant_id,
                                  const int16_t* audio, int number_frames);
VLM_API int vlm_input_audio_float(vlm_handle handle, int room_id, int participant_id,
                                  const float* audio, int number_frames);
VLM_API int vlm_input_audio_double(vlm_handle handle, int room_id, int participant_id,
                                   const double* audio, int number_frames);
/* Pulls one block for a listener: output_number_frames x output_number_channels samples, the mix
 * of at most one queued block per talker. VLM_ERROR_NO_INPUT_AUDIO (with silence) when no talker
 * delivered a block and nothing of earlier blocks is left to play; until then (a few hundred
 * milliseconds at most: the 3D response of the spatial quality, the loudspeaker processing) the
 * block holds what they left, on time, and the result is VLM_ERROR_NONE. */
VLM_API int vlm_output_audio_short(vlm_handle handle, int room_id, int participant_id,
                                   int16_t* audio);
VLM_API int vlm_output_audio_float(vlm_handle handle, int room_id, int participant_id,
                                   float* audio);
VLM_API int vlm_output_audio_double(vlm_handle handle, int room_id, int participant_id,
                                    double* audio);
/* Resynchronises a participant: drops every block of it still queued for its listeners (who hear
 * it as a pause, its next block starting afresh) and, when it hears, every block queued for it and
 * everything its mix holds from before the call (3D rendering, loudspeaker processing, limiter
 * look-ahead), so that nothing from before the call is heard after it. Any thread. */
VLM_API int vlm_flush_data(vlm_handle handle, int room_id, int participant_id);

/* ---- Text forms (no handle, no state, any thread) --------------------------------------------- */

/* "VLM_CONTROL_MASTER_GAIN" for 14; "" (and a WARNING) outside 1 to 16. Static text. */
VLM_API const char* vlm_audio_control_to_string(vlm_audio_control control);
/* The control a name denotes, case-insensitive, whole text; 17 (and a WARNING) for anything
 * else, NULL included. */
VLM_API vlm_audio_control vlm_string_to_audio_control(const char* text);
/* A control value from "VLM_DEVICE_HEADPHONE" (1), "VLM_DEVICE_SPEAKER" (2), "VLM_ENABLE" or
 * "TRUE" (1), "VLM_DISABLE" or "FALSE" (0), any case, or a leading decimal integer ("  -7xyz" is
 * -7). VLM_ERROR_INVALID_VALUE (and a WARNING) for anything else, NULL included. */
VLM_API int vlm_string_to_participant_value(const char* text);

/* ---- Logging --------------------------------------------------------------------------------- */

typedef VLM_ENUM(vlm_log_level) {
    VERBOSE = 0,
    DEBUG = 1,
    INFO = 2,
    WARNING = 3,
    ERROR = 4
} vlm_log_level;

/* Switches the log on or off (on by default). Always VLM_ERROR_NONE. */
VLM_API int vlm_enable_logging(bool enable);
/* Sets the minimum level written (WARNING by default); VLM_ERROR_INVALID_VALUE outside 0..4. */
VLM_API int vlm_set_log_level(int level);

#ifdef __cplusplus
}

#include <atomic>
#include <mutex>
#include <string>

/* The log sink. The default sink writes one line per message to standard output:
 * "[Velmora] [Mon, 14.12.2026 10:15:18] [WARNING]: message". A host derives its own and installs
 * it with vlm_logger::initialize; handle() then receives the finished message (no time, prefix
 * or line feed). It runs under the logger's mutex, the last lock of the library, often while the
 * call that logged holds others (a room table, a room): calls never overlap, and a sink may call
 * no library function. Where the library can, it fails safe rather than deadlock: from inside a
 * sink, every function with a handle does nothing and returns at once (VLM_ERROR_INVALID_VALUE,
 * or the failure value of the two that return no code), vlm_enable_logging, vlm_set_log_level
 * and vlm_logger::initialize apply, and a line the sink logs is dropped. An exception the sink throws is caught and the line dropped, as is a line that
 * cannot be made for want of memory: the call that logged goes on as if it were written. */
class VLM_API vlm_logger_handler {
public:
    vlm_logger_handler() = default;
    vlm_logger_handler(const vlm_logger_handler&) = default;
    vlm_logger_handler& operator=(const vlm_logger_handler&) = default;
    virtual ~vlm_logger_handler();
    virtual void handle(vlm_log_level level, const char* message);
};

/* The process-wide logger, shared by every library handle. Created once on first use, never
 * destroyed (a log call during process exit is safe). */
class VLM_API vlm_logger {
public:
    /* Declared first: a host binary calls log() through the second slot pair of the virtual
     * table, after the destructor's. */
    virtual ~vlm_logger();
    /* The singleton; thread-safe. */
    static vlm_logger* get_logger();
    /* Installs a sink (host-owned; keep it alive until another is installed); NULL installs the
     * default sink. Waits for a log line in progress. */
    void initialize(vlm_logger_handler* handler);
    /* Formats printf-style and hands the text to the sink when logging is on and level is at
     * least the minimum level. Control bytes inside %s arguments are written as "\xNN". A
     * filtered-out message takes no lock and formats nothing. */
    virtual void log(vlm_log_level level, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    /* "VERBOSE" ... "ERROR"; "ERROR" for values outside 0..4. */
    static std::string to_string(vlm_log_level level);
    void set_enabled(bool enabled);
    /* Stores any value, unchecked (vlm_set_log_level checks). */
    void set_log_level(vlm_log_level level);

private:
    vlm_logger();
    vlm_logger(const vlm_logger&) = delete;
    vlm_logger& operator=(const vlm_logger&) = delete;

    vlm_logger_handler* handler; /* never null, not owned */
    std::mutex logger_mutex; /* guards handler and the sink's calls; the last lock in the
                              * library's order. The two settings are written under it too. */
    /* Atomic (same size as the plain types), so a filtered-out message is refused before the
     * lock; relaxed order: the check under the lock decides. */
    std::atomic<bool> enabled;
    std::atomic<vlm_log_level> minimum_level;
};
#endif

#endif /* VELMORA_H */
