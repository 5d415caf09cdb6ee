#include "dsp/vector_kernels.h"

namespace velmora::vector_kernels {

const kernel_table* avx2_kernels() { return nullptr; }

}  // namespace velmora::vector_kernels
