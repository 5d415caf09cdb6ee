/* The speaker filter tables, embedded as read-only data. The four files are written into the
   build tree by generators/speaker_filters (velmora_speaker_filter_generator): a
   regularised shuffler inversion of the rigid-sphere head model's ear transfer functions for
   a loudspeaker pair; data/README.md has the details.
   Each table: 90 rows x 2048 little-endian 32-bit floats. T1 left input to left speaker, T2 left
   to right, T3 right to left, T4 right to right. The build passes the file paths as
   VELMORA_SPEAKER_T1_FILE to VELMORA_SPEAKER_T4_FILE. */

#include "embedded_table.inc"

        .section .rodata.velmora_speaker_filters, "a", @progbits
        VELMORA_TABLE(velmora_speaker_t1, VELMORA_SPEAKER_T1_FILE)
        VELMORA_TABLE(velmora_speaker_t2, VELMORA_SPEAKER_T2_FILE)
        VELMORA_TABLE(velmora_speaker_t3, VELMORA_SPEAKER_T3_FILE)
        VELMORA_TABLE(velmora_speaker_t4, VELMORA_SPEAKER_T4_FILE)

        .section .note.GNU-stack, "", @progbits
