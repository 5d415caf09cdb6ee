#pragma once

#include "speech_eval.h"

namespace velmora::speech_eval {

// The high-quality suppressor as a participant runs it with its mix at 100: the front end at
// 480-sample blocks, model on, processed output alone (720 samples late), on the given weights
// block (nn_layout::total floats, which must outlive the processor).
processor high_quality_processor(const float* weights);

}  // namespace velmora::speech_eval
