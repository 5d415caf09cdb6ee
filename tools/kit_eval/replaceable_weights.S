/* Writable stand-ins for the two embedded weights images, so that kit_eval runs the library's own
   code with weights read from files at run time. Linked before velmora_internal, they keep the
   archive members that embed data/denoiser_weights.bin and data/nn_weights.bin out of the program.
   DENOISER_IMAGE_BYTES and NN_IMAGE_BYTES are the sizes of those files (set by CMake). */
    .section .bss.kit_eval_weights, "aw", @nobits
    .balign 64
    .globl velmora_denoiser_weights_image
    .type velmora_denoiser_weights_image, @object
velmora_denoiser_weights_image:
    .skip DENOISER_IMAGE_BYTES
    .globl velmora_denoiser_weights_image_end
velmora_denoiser_weights_image_end:
    .skip 64
    .size velmora_denoiser_weights_image, DENOISER_IMAGE_BYTES

    .balign 64
    .globl velmora_nn_weights
    .type velmora_nn_weights, @object
velmora_nn_weights:
    .skip NN_IMAGE_BYTES
    .size velmora_nn_weights, NN_IMAGE_BYTES

    .section .note.GNU-stack, "", @progbits
