/* The HRIR tables, embedded as read-only data. The two files are written into the build tree by
   generators/hrir_tables (velmora_hrir_generator) from the MIT KEMAR normal-pinna set
   (Gardner and Martin, MIT Media Lab, 1994; the SOFA file of Debian's libmysofa1), a
   rigid-sphere head model and a shoebox room model; data/README.md has the details.
   Each table: 672 rows x 8192 little-endian 32-bit floats. The build passes the file paths as
   VELMORA_HRIR_LEFT_FILE and VELMORA_HRIR_RIGHT_FILE. */

#include "embedded_table.inc"

        .section .rodata.velmora_hrir, "a", @progbits
        VELMORA_TABLE(velmora_hrir_left, VELMORA_HRIR_LEFT_FILE)
        VELMORA_TABLE(velmora_hrir_right, VELMORA_HRIR_RIGHT_FILE)

        .section .note.GNU-stack, "", @progbits
