// One effect instance created and destroyed through a module's exports.
#pragma once

#include <cstdint>

#include "host/core/HostRecorder.h"
#include "host/core/Module.h"

namespace qhost {

class Effect {
 public:
  /// LoadEffect with `callback` and `hostInstance`; throws ModuleError when
  /// the module returns null. What the EntryObserver finds wrong during
  /// LoadEffect it raises later, so that the object is not lost.
  Effect(const Module& module, ta::HostCallback callback, void* hostInstance, int32_t hostParam = 0)
      : module_(module), effect_(module.LoadEffect(callback, hostInstance, hostParam, false)) {
    if (effect_ == nullptr) {
      throw ModuleError("module '" + module.path() + "': LoadEffect returned null");
    }
  }
  /// LoadEffect with the recorder's callback and the recorder as
  /// hostInstance.
  Effect(const Module& module, HostRecorder& recorder, int32_t hostParam = 0)
      : Effect(module, &HostRecorder::Callback, &recorder, hostParam) {}
  /// UnLoadEffect, unless Unload or Release came first.
  ~Effect() {
    if (effect_ != nullptr) module_.UnLoadEffect(effect_, false);
  }
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  /// The object as the host holds it; null after Unload or Release.
  void* get() const { return effect_; }

  /// UnLoadEffect now; returns its result.
  int32_t Unload() {
    TAEffect* effect = effect_;
    effect_ = nullptr;
    return module_.UnLoadEffect(effect, true);
  }

  /// Hands the object over to the caller, who destroys it.
  void* Release() {
    TAEffect* effect = effect_;
    effect_ = nullptr;
    return effect;
  }

 private:
  const Module& module_;
  TAEffect* effect_;
};

}  // namespace qhost
