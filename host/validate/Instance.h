// An effect instance of the module under test with a recorder of its own,
// as the checks make them.
#pragma once

#include <cstdint>
#include <memory>

#include "host/core/Effect.h"
#include "host/core/HostRecorder.h"
#include "host/validate/Check.h"
#include "sdk/TARecords.h"

namespace qhost::validate {

struct Instance {
  HostRecorder recorder;
  std::unique_ptr<Effect> effect;
  void* e() const { return effect->get(); }
};

/// A new instance whose host answers `pinType` and `rate` at construction.
std::unique_ptr<Instance> MakeInstance(CheckContext& ctx, int32_t pinType = ta::kPinFloat64,
                                       int32_t rate = 48000);

}  // namespace qhost::validate
