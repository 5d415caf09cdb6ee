// The head-response bank of the HRIR tables: the MIT KEMAR normal-pinna measurements
// (Gardner and Martin, MIT Media Lab, 1994) as shipped in SOFA form by Debian's libmysofa1,
// read with libmysofa, resampled to 48 kHz and onset-aligned; below their lowest elevation
// (-40 degrees) rings from the rigid-sphere head model, matched to the measured -40 ring.
#pragma once

#include <string>

#include "head_bank.h"
#include "rigid_sphere.h"

namespace velmora::hrir {

struct model_match {
    double gain = 1.0;          // applied to the sphere model to match the measured level
    double onset_offset = 0.0;  // taps added to the sphere model's onsets
    double measured_rate_hz = 0.0;
    int measurements = 0;
};

// Throws std::runtime_error when the file cannot be read or is not the expected set.
head_bank load_head_bank(const std::string& sofa_path, const acoustics::sphere_head& head,
                         double model_range_m, model_match& match);

}  // namespace velmora::hrir
