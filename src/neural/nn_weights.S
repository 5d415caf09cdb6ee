/* The speech-enhancement model's weights: data/nn_weights.bin (1,517,904 little-endian float32
   values; see data/README.md for its provenance), embedded read-only. The build passes data/ as
   an include directory. */
    .section .rodata.velmora_nn_weights, "a"
    .balign 64
    .globl velmora_nn_weights
    .hidden velmora_nn_weights
    .type velmora_nn_weights, @object
velmora_nn_weights:
    .incbin "nn_weights.bin"
velmora_nn_weights_end:
    .size velmora_nn_weights, velmora_nn_weights_end - velmora_nn_weights
    .if (velmora_nn_weights_end - velmora_nn_weights) - 6071616
    .error "nn_weights.bin must hold exactly 1517904 float32 values (6071616 bytes)"
    .endif
    .section .note.GNU-stack, "", @progbits
