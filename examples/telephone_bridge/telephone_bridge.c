/*
 * telephone_bridge: a small C host of velmora, written from include/velmora.h alone.
 *
 * Room 1 is a support call: an agent at a desk microphone in a noisy office (48 kHz, noise
 * suppression on) and a caller on the telephone (16 kHz, 20 ms packets). A recorder joins late;
 * the caller drops out and dials back in. Room 2 lets a supervisor hear the agent's microphone as
 * it is, without suppression. The library runs at 48 kHz with 20 ms stereo blocks; every change is
 * reported by the event table. At the end the program compares what the listeners heard and
 * prints "telephone_bridge: all checks passed", or the failed checks and exits with 1.
 *
 * Build: cc telephone_bridge.c $(pkg-config --cflags --libs velmora) -lm
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <velmora.h>

#define RATE_HZ 48000
#define FRAMES 960 /* 20 ms at 48 kHz */
#define PHONE_RATE_HZ 16000
#define PHONE_FRAMES 320 /* 20 ms at 16 kHz */
#define PERIODS 250      /* 5 s */
#define PI 3.14159265358979323846

enum { ROOM_CALL = 1, ROOM_MONITOR = 2 };
enum { AGENT = 1, CALLER = 2, RECORDER = 3, SUPERVISOR = 4 };

static int failures = 0;

static void check(int condition, const char* what) {
    if (!condition) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

/* Any failure of the library is fatal here: print its name and stop. */
static void require(int code, const char* call) {
    if (code != VLM_ERROR_NONE) { /* success is -10000, not 0 */
        printf("FAILED: %s: %s (%d)\n", call, vlm_error_code_to_string(code), code);
        exit(1);
    }
}

/* ---- The event table: called inside the library call that made the change ---- */

static void on_create_room(int room_id) { printf("event: create_room %d\n", room_id); }
static void on_destroy_room(int room_id) { printf("event: destroy_room %d\n", room_id); }
static void on_add_participant(int room_id, int participant_id, const char* name,
                               participant_configuration config) {
    printf("event: add_participant room %d id %d \"%s\" %d Hz type %d\n", room_id, participant_id,
           name, config.input_sampling_rate, config.type);
}
static void on_remove_participant(int room_id, int participant_id) {
    printf("event: remove_participant room %d id %d\n", room_id, participant_id);
}
static void on_set_participant_state(int room_id, int participant_id, vlm_audio_control control,
                                     int value) {
    printf("event: set_participant_state room %d id %d %s %d\n", room_id, participant_id,
           vlm_audio_control_to_string(control), value);
}

/* ---- Signals: a tone for each voice, office noise on the agent's microphone ---- */

static uint32_t noise_state = 12345u;
static float office_noise(void) { /* xorshift32, uniform in [-1, 1) */
    noise_state ^= noise_state << 13;
    noise_state ^= noise_state >> 17;
    noise_state ^= noise_state << 5;
    return (float)(noise_state >> 8) / 8388608.0f - 1.0f;
}

/* The caller speaks from 1 s on. */
static void caller_packet(int period, float* packet) {
    int i;
    for (i = 0; i < PHONE_FRAMES; ++i) {
        double t = (double)(period * PHONE_FRAMES + i) / PHONE_RATE_HZ;
        packet[i] = period >= 50 ? 0.3f * (float)sin(2.0 * PI * 220.0 * t) : 0.0f;
    }
}

/* The office is noisy all along; the agent speaks from 3.5 s on, after the caller's return. */
static void agent_block(int period, float* block) {
    int i;
    for (i = 0; i < FRAMES; ++i) {
        double t = (double)(period * FRAMES + i) / RATE_HZ;
        float voice = period >= 175 ? 0.2f * (float)sin(2.0 * PI * 330.0 * t) : 0.0f;
        block[i] = voice + 0.05f * office_noise();
    }
}

static double mean_square(const float* block, int samples) {
    double sum = 0.0;
    int i;
    for (i = 0; i < samples; ++i) sum += (double)block[i] * block[i];
    return sum / samples;
}

static double decibels(double energy) { return 10.0 * log10(energy + 1e-20); }

/* One mix for a listener; VLM_ERROR_NO_INPUT_AUDIO is no failure (the mix is silence). Returns
 * the mix's mean square. */
static double listen(vlm_handle library, int room_id, int participant_id, float* mix) {
    int code = vlm_output_audio_float(library, room_id, participant_id, mix);
    if (code != VLM_ERROR_NO_INPUT_AUDIO) require(code, "vlm_output_audio_float");
    return mean_square(mix, 2 * FRAMES);
}

int main(void) {
    library_configuration output = {RATE_HZ, FRAMES, 2, true, 1};
    participant_configuration phone = {PHONE_RATE_HZ, 1, VLM_PARTICIPANT_REGULAR};
    participant_configuration desk = {RATE_HZ, 1, VLM_PARTICIPANT_REGULAR};
    participant_configuration listener = {RATE_HZ, 1, VLM_PARTICIPANT_LISTENER_ONLY};
    vlm_event_manager_t events;
    static float packet[PHONE_FRAMES], block[FRAMES], mix[2 * FRAMES];
    /* What was heard of the office alone (0.5 s to 1 s), of the caller while away, of speech. */
    double office_suppressed = 0.0, office_plain = 0.0, agent_while_away = 0.0;
    double recorder_speech = 0.0;
    int period, error = VLM_ERROR_NONE;
    vlm_handle library;

    /* Without a websocket configuration the library logs one ERROR line at start (its websocket
     * functions are off); a host that has none turns the log off around the call. */
    vlm_enable_logging(false);
    library = vlm_initialize_library(NULL, NULL, &output, &error);
    vlm_enable_logging(true);
    if (library == NULL) {
        printf("FAILED: vlm_initialize_library: %s\n", vlm_error_code_to_string(error));
        return 1;
    }
    memset(&events, 0, sizeof events);
    events.create_room = on_create_room;
    events.destroy_room = on_destroy_room;
    events.add_participant = on_add_participant;
    events.remove_participant = on_remove_participant;
    events.set_participant_state = on_set_participant_state;
    require(vlm_add_event_manager(library, &events), "vlm_add_event_manager");

    require(vlm_create_room(library, ROOM_CALL), "vlm_create_room");
    require(vlm_create_room(library, ROOM_MONITOR), "vlm_create_room");
    require(vlm_add_participant(library, ROOM_CALL, AGENT, "Agent", desk), "add Agent");
    require(vlm_add_participant(library, ROOM_CALL, CALLER, "Caller", phone), "add Caller");
    require(vlm_add_participant(library, ROOM_MONITOR, AGENT, "Agent", desk), "add Agent");
    require(vlm_add_participant(library, ROOM_MONITOR, SUPERVISOR, "Supervisor", listener),
            "add Supervisor");
    /* The standard suppressor on the agent's microphone in the call only. */
    require(vlm_set_participant_state(library, ROOM_CALL, AGENT, VLM_CONTROL_ANC_HIGH, 0),
            "ANC_HIGH");
    require(vlm_set_participant_state(library, ROOM_CALL, AGENT, VLM_CONTROL_ANC_ENABLE, 1),
            "ANC_ENABLE");

    for (period = 0; period < PERIODS; ++period) {
        int caller_in_call = period < 150 || period >= 175;
        if (period == 100) { /* the recorder joins late: it hears only what is pushed from now */
            require(vlm_add_participant(library, ROOM_CALL, RECORDER, "Recorder", listener),
                    "add Recorder");
        }
        if (period == 150) { /* the call drops ... */
            require(vlm_remove_participant(library, ROOM_CALL, CALLER), "remove Caller");
        }
        if (period == 175) { /* ... and the caller dials back in */
            require(vlm_add_participant(library, ROOM_CALL, CALLER, "Caller", phone),
                    "re-add Caller");
        }

        /* Push: one block per talker and room, every 20 ms. */
        caller_packet(period, packet);
        if (caller_in_call) {
            require(vlm_input_audio_float(library, ROOM_CALL, CALLER, packet, PHONE_FRAMES),
                    "caller input");
        }
        agent_block(period, block);
        require(vlm_input_audio_float(library, ROOM_CALL, AGENT, block, FRAMES), "agent input");
        require(vlm_input_audio_float(library, ROOM_MONITOR, AGENT, block, FRAMES),
                "agent input (monitor)");

        /* Pull: one mix per listener. */
        if (caller_in_call) {
            double heard = listen(library, ROOM_CALL, CALLER, mix);
            if (period >= 25 && period < 50) office_suppressed += heard;
        }
        {
            double heard = listen(library, ROOM_CALL, AGENT, mix);
            if (period >= 155 && period < 175) agent_while_away += heard;
        }
        {
            double heard = listen(library, ROOM_MONITOR, SUPERVISOR, mix);
            if (period >= 25 && period < 50) office_plain += heard;
        }
        if (period >= 100) {
            double heard = listen(library, ROOM_CALL, RECORDER, mix);
            if (period >= 200) recorder_speech += heard;
        }
    }

    printf("office noise heard by the caller (suppressed): %6.1f dB\n",
           decibels(office_suppressed / 25));
    printf("office noise heard by the supervisor (plain):  %6.1f dB\n",
           decibels(office_plain / 25));
    printf("agent's mix while the caller was away:         %6.1f dB\n",
           decibels(agent_while_away / 20));
    printf("recorder, agent and caller talking:            %6.1f dB\n",
           decibels(recorder_speech / 50));
    check(decibels(office_plain) - decibels(office_suppressed) > 20.0,
          "the suppressor takes at least 20 dB off the office noise");
    check(decibels(agent_while_away / 20) < -90.0, "nothing of the caller is heard while away");
    check(decibels(recorder_speech / 50) > -30.0, "the late recorder hears the call");

    require(vlm_destroy_room(library, ROOM_MONITOR), "vlm_destroy_room");
    require(vlm_destroy_library(library), "vlm_destroy_library");
    if (failures != 0) return 1;
    printf("telephone_bridge: all checks passed\n");
    return 0;
}
