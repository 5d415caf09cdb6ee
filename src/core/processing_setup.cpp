/*
 * Checks an output format and derives its block length at 48 kHz. frames_at_48k is the one place
 * that length is computed, and both the check and the processing_setup constructor use it, so a
 * format that passes the check hands the spatial setup an admitted length together with its
 * quality.
 */
#include "core/processing_setup.h"

#include <algorithm>

#include "base/velmora_exception.h"

namespace velmora {

namespace {

// A linear search over the four admitted lengths.
bool is_admitted_frames48(int32_t frames48) {
    return std::find(admitted_frames48.begin(), admitted_frames48.end(), frames48) !=
           admitted_frames48.end();
}

}  // namespace

int32_t frames_at_48k(int32_t output_sampling_rate, int32_t output_number_frames) {
    // A rate of 0 makes the ratio infinite; with 0 frames the product becomes NaN, otherwise an
    // infinity, and both are turned into 0 below.
    const float ratio = 48000.0f / static_cast<float>(output_sampling_rate);
    // Example: rate 32000 with 683 frames gives a ratio of 1.5 and a product of 1024.5; rate 16000
    // with 160 frames gives 3 × 160 = 480.
    const float product = ratio * static_cast<float>(output_number_frames);
    // 2^31 is exactly representable; anything at or beyond it (or NaN, inf) has no int value.
    if (!(product > -2147483648.0f && product < 2147483648.0f)) return 0;
    // The cast truncates toward zero, so 1024.5 becomes 1024.
    return static_cast<int32_t>(product);
}

void check_library_configuration(const library_configuration& configuration) {
    const int32_t rate = configuration.output_sampling_rate;
    if (rate != 8000 && rate != 16000 && rate != 24000 && rate != 32000 && rate != 48000) {
        throw velmora_exception(ERROR, VLM_ERROR_SAMPLE_RATE,
                                "You provided %i but you must choose a sampling rate of either "
                                "8000, 16000, 24000, 32000, or 48000",
                                rate);
    }
    // Example: rate 8000 with 80 frames gives 480, which is admitted; 100 frames gives 600, which
    // is refused with the 10 ms and 20 ms lengths 80 and 160 in the message.
    if (!is_admitted_frames48(frames_at_48k(rate, configuration.output_number_frames))) {
        throw velmora_exception(
            ERROR, VLM_ERROR_DATA_LENGTH,
            "You configured number of output frames to %i but you must choose an output number of "
            "frames corresponding to 10 or 20 milliseconds in length. Based on your chosen sampling "
            "rate of %i this would be either %i frames or %i frames.",
            configuration.output_number_frames, rate, static_cast<int>(rate * 0.01),
            static_cast<int>(rate * 0.02));
    }
    if (configuration.output_number_channels != 1 && configuration.output_number_channels != 2) {
        throw velmora_exception(ERROR, VLM_ERROR_NUM_CHANNELS,
                                "You provided %i but you must choose either 1 or 2 for output "
                                "number of channels",
                                configuration.output_number_channels);
    }
    if (configuration.spatial_quality < 1 || configuration.spatial_quality > 5) {
        throw velmora_exception(ERROR, VLM_ERROR_SPATIAL_QUALITY,
                                "You provided %i but you must choose a spatial quality between 1 "
                                "and 5",
                                configuration.spatial_quality);
    }
}

// configuration is declared before spatial, so it is copied first and spatial's initializer can
// read the copy.
processing_setup::processing_setup(const library_configuration& checked_configuration)
    : configuration(checked_configuration),
      spatial(frames_at_48k(configuration.output_sampling_rate, configuration.output_number_frames),
              configuration.spatial_quality) {}

}  // namespace velmora
