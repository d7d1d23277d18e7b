// The render kernels and the sine they use, under the names that code
// linking the effect's core (the host-action fuzz target) reaches them by:
// quivlet::render::KernelFor, quivlet::render::HaveAvx2 and
// quivlet::dsp::Sin. They live in plugin/dsp/.
#pragma once

#include "plugin/dsp/RenderKernels.h"
#include "plugin/dsp/Sine.h"

namespace quivlet {
namespace render = dsp;
}  // namespace quivlet
