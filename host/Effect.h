// One effect instance created and destroyed through a module's exports.
#pragma once

#include <stdexcept>

#include "host/HostRecorder.h"
#include "host/Module.h"

namespace qhost {

class Effect {
 public:
  /// LoadEffect with the recorder's callback and the recorder as
  /// hostInstance; throws ModuleError when the module returns null.
  Effect(const Module& module, HostRecorder& recorder, int32_t hostParam = 0)
      : module_(module),
        effect_(module.loadEffect()(&HostRecorder::Callback, &recorder, hostParam)) {
    if (effect_ == nullptr) {
      throw ModuleError("module '" + module.path() + "': LoadEffect returned null");
    }
  }
  ~Effect() { module_.unloadEffect()(effect_); }
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  /// The object as the host holds it.
  void* get() const { return effect_; }

 private:
  const Module& module_;
  TAEffect* effect_;
};

}  // namespace qhost
