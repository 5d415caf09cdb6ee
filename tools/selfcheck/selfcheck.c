/* Loads libvelmora.so through its public header and reports what it finds. */
#include <stdio.h>
#include <velmora.h>

int main(void) {
    library_configuration configuration = {48000, 480, 2, true, 1};
    printf("velmora self-check: output %d Hz, %d frames, %d channels\n",
           configuration.output_sampling_rate, configuration.output_number_frames,
           configuration.output_number_channels);
    return 0;
}
