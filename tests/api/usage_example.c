/* Runs the public header's USAGE example as written there (usage_example.inc is extracted from
 * the header at build time) with a broadband talker for 2 s, and checks that the listener's two
 * ears differ: the example places its participants so that its 3D rendering is audible. */
#include <math.h>
#include <stdbool.h>
#include <stdio.h>
#include <velmora.h>

static int blocks_left = 200;
static unsigned int noise_state = 1u;
static double ear_energy[2];
static int blocks_played = 0;

/* The microphone: white noise, 10 ms a call, for 2 s. */
static bool capture(float* microphone) {
    int i;
    if (blocks_left-- == 0) return false;
    for (i = 0; i < 480; ++i) {
        noise_state = noise_state * 1664525u + 1013904223u;
        microphone[i] = 0.2f * ((float)((noise_state >> 8) & 0xFFFF) / 32768.0f - 1.0f);
    }
    return true;
}

/* The loudspeakers: interleaved stereo, 480 frames. */
static void play(const float* speakers) {
    int i;
    for (i = 0; i < 2 * 480; ++i) ear_energy[i % 2] += (double)speakers[i] * speakers[i];
    ++blocks_played;
}

static int run_example(void) {
#include "usage_example.inc"
    return 0;
}

int main(void) {
    double left_db, right_db;
    if (run_example() != 0) return 1;
    left_db = 10.0 * log10(ear_energy[0] + 1e-20);
    right_db = 10.0 * log10(ear_energy[1] + 1e-20);
    printf("%d blocks played; left ear %.1f dB, right ear %.1f dB\n", blocks_played, left_db,
           right_db);
    /* Ada stands front left of Grace: her left ear hears Ada clearly louder. */
    if (blocks_played < 150 || !(left_db - right_db > 3.0)) {
        printf("FAILED: the two ears do not differ as a source on the left makes them\n");
        return 1;
    }
    printf("usage example: the two ears differ\n");
    return 0;
}
