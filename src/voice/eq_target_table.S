/* The equaliser's target spectrum: 1024 floats in dB written at build time by
   generators/eq_target (the file's path comes in as VELMORA_EQ_TARGET_FILE). */
        .section .rodata
        .balign 64
        .globl velmora_eq_target_db
        .hidden velmora_eq_target_db
        .type velmora_eq_target_db, @object
velmora_eq_target_db:
        .incbin VELMORA_EQ_TARGET_FILE
        .size velmora_eq_target_db, . - velmora_eq_target_db
        .section .note.GNU-stack, "", @progbits
