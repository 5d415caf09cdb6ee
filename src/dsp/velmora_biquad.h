#pragma once

// No caller in the library: documented API that the processing pipeline never uses (nothing
// constructs it).

#include <cstdint>

#include "dsp/velmora_filter.h"

namespace velmora {

// Second-order IIR section designed from the audio-equaliser cookbook formulas (R. Bristow-Johnson,
// "Cookbook formulae for audio EQ biquad filter coefficients"), shelves with slope 1. The design
// runs in float, with sine, cosine, power and square root evaluated in double and rounded back.
//
// Invalid designs are refused with std::invalid_argument by the constructor and by the setters
// (which then leave the filter unchanged): a type outside 0..6, a q <= 0 for the types that use it
// (0 to 4), a sampling rate <= 0, a frequency outside (0, sample_rate / 2), or a non-finite value.
// The setters keep the histories.
class velmora_biquad : public velmora_filter {
public:
    enum type : int32_t {
        low_pass = 0,
        high_pass = 1,
        band_pass = 2,  // 0 dB peak gain
        notch = 3,
        peaking = 4,
        low_shelf = 5,
        high_shelf = 6,
    };

    velmora_biquad(int32_t type, float gain_db, float frequency, float sample_rate, float q);
    ~velmora_biquad() override;

    // Designs and installs the coefficients (count 3) without storing the parameters.
    void compute_coefficients(int32_t type, float gain_db, float frequency, float sample_rate,
                              float q);

    void set_type(int32_t type);
    void set_gain(float gain_db);
    void set_frequency(float frequency);
    void set_q(float q);
    int32_t get_type() const { return type_; }
    float get_gain() const { return gain_db_; }
    float get_frequency() const { return frequency_; }
    float get_q() const { return q_; }

private:
    static void check_design(int32_t type, float gain_db, float frequency, float sample_rate,
                             float q);

    int32_t type_;
    float gain_db_;
    float frequency_;
    float sample_rate_;
    float q_;
};

}  // namespace velmora
