// A module file loaded by path, with its three exports resolved by name, and
// what it reports about itself before any instance exists.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/core/Library.h"
#include "sdk/TAEffect.h"

namespace qhost {

/// Pin counts above this are not believed: a module describing thousands of
/// pins is broken, and the host would otherwise loop over garbage.
inline constexpr int32_t kMaxPins = 64;

using DefPropsFn = void(TA_CDECL*)(char* name, int32_t* kindCode, void* defaults);
using LoadEffectFn = TAEffect*(TA_CDECL*)(ta::HostCallback hostCallback, void* hostInstance,
                                          int32_t hostParam);
using UnLoadEffectFn = int32_t(TA_CDECL*)(TAEffect* effect);

/// A module that does not load or lacks an export; the message names the
/// file and, where one is missing, the export.
class ModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Module {
 public:
  /// Loads the module file at `path`; throws ModuleError.
  explicit Module(const std::string& path);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& path() const { return path_; }

  DefPropsFn defProps() const { return defProps_; }
  LoadEffectFn loadEffect() const { return loadEffect_; }
  UnLoadEffectFn unloadEffect() const { return unloadEffect_; }

  // The exports called as the active EntryObserver sees them. `mayThrow`:
  // whether the observer may throw out of the call (see EntryObserver).
  void DefProps(char* name, int32_t* kindCode, void* defaults) const;
  TAEffect* LoadEffect(ta::HostCallback callback, void* hostInstance, int32_t hostParam,
                       bool mayThrow) const;
  int32_t UnLoadEffect(TAEffect* effect, bool mayThrow) const;

  /// The system's handle of the loaded file (an HMODULE on Windows, the
  /// dlopen handle elsewhere).
  void* nativeHandle() const { return library_.handle(); }

 private:
  void* Resolve(const char* name);

  std::string path_;
  Library library_;
  DefPropsFn defProps_ = nullptr;
  LoadEffectFn loadEffect_ = nullptr;
  UnLoadEffectFn unloadEffect_ = nullptr;
};

/// The name a module reports without an instance (TAMOLFDefProps),
/// zero-terminated within the 12-byte field; its code and defaults record
/// where asked for.
std::string ModuleName(const Module& module, int32_t* code = nullptr,
                       ta::DefaultProps* defaults = nullptr);

}  // namespace qhost
