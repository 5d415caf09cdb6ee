// The listener's control values one mix runs with: taken once per output block by the owner of
// the listener's controls and handed down, so the whole block sees one consistent set.
#pragma once

#include <cstdint>

#include "base/control_table.h"

namespace velmora {

struct listener_params {
    bool mixing_3d = definition_of(VLM_CONTROL_MIXING_3D_ENABLE).default_value != 0;
    bool stereo_bypass = definition_of(VLM_CONTROL_STEREO_BYPASS_ENABLE).default_value != 0;
    int32_t attenuation_db = definition_of(VLM_CONTROL_MIXING_3D_ATTENUATION).default_value;
    int32_t max_distance = definition_of(VLM_CONTROL_MIXING_3D_MAX_DISTANCE).default_value;
    bool reverb = definition_of(VLM_CONTROL_MIXING_3D_REVERB_ENABLE).default_value != 0;
};

}  // namespace velmora
