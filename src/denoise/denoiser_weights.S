/* The denoiser network's weights (data/denoiser_weights.bin; provenance in data/README.md). */
    .section .rodata
    .balign 64
    .globl velmora_denoiser_weights_image
    .hidden velmora_denoiser_weights_image
    .type velmora_denoiser_weights_image, @object
velmora_denoiser_weights_image:
    .incbin "denoiser_weights.bin"
    .globl velmora_denoiser_weights_image_end
    .hidden velmora_denoiser_weights_image_end
velmora_denoiser_weights_image_end:
    .byte 0
    .size velmora_denoiser_weights_image, velmora_denoiser_weights_image_end - velmora_denoiser_weights_image

    .section .note.GNU-stack,"",@progbits
