/*
 * velmora: real-time audio for voice conferencing.
 *
 * The host creates a library handle for one output format, creates rooms and adds participants.
 * For every buffer period it pushes each talker's captured block in (vlm_input_audio_*) and pulls,
 * for each listener, the mix of everyone else in the room (vlm_output_audio_*). Every function
 * runs on the calling thread; the library has no threads of its own.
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
    int32_t type;                  /* a participant_type */
} participant_configuration;

/* A participant's place: seat_id counts from 1; 0 is the origin seat; -1 a free position. */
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
    int32_t azimuth_heading;   /* degrees, -180 to 180 */
    int32_t elevation_heading; /* degrees, -90 to 90 */
} heading;

/* ---- Logging ----------------------------------------------------------------------------- */

typedef VLM_ENUM(vlm_log_level) {
    VERBOSE = 0,
    DEBUG = 1,
    INFO = 2,
    WARNING = 3,
    ERROR = 4
} vlm_log_level;

/* The library's version text, static: "v2.0.2". Any thread, no handle needed. */
VLM_API const char* vlm_get_version(void);

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_H */
