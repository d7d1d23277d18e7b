/*
 * Sets the recorder's pin type and rate answers before NewEffect, because the module gets them
 * during construction.
 */
#include "host/validate/Instance.h"

namespace qhost::validate {

std::unique_ptr<Instance> MakeInstance(CheckContext& ctx, int32_t pinType, int32_t rate) {
  auto in = std::make_unique<Instance>();
  in->recorder.pinTypeAnswer = pinType;
  in->recorder.sampleRateAnswer = rate;
  in->effect = ctx.NewEffect(in->recorder);
  return in;
}

}  // namespace qhost::validate
