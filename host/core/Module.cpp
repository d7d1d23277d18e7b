#include "host/core/Module.h"

#include <array>
#include <cstring>

#include "host/core/EntryObserver.h"
#include "host/core/X87Control.h"

namespace qhost {

Module::Module(const std::string& path) : path_(path) {
  ApplyX87ControlFromEnvironment();
  std::string error;
  library_ = ObservedCall(nullptr, reference::kCallLoadModule, false,
                          [&] { return Library::Load(path, error); });
  if (!library_.loaded()) throw ModuleError("cannot load module '" + path + "': " + error);
  // Where an export is missing, the library is released as the exception
  // leaves.
  void* defProps = Resolve("TAMOLFDefProps");
  void* load = Resolve("LoadEffect");
  void* unload = Resolve("UnLoadEffect");
  std::memcpy(&defProps_, &defProps, sizeof(defProps));
  std::memcpy(&loadEffect_, &load, sizeof(load));
  std::memcpy(&unloadEffect_, &unload, sizeof(unload));
}

Module::~Module() {
  ObservedCall(nullptr, reference::kCallUnloadModule, false, [&] { library_.Unload(); });
}

void* Module::Resolve(const char* name) {
  void* symbol = library_.Symbol(name);
  if (symbol == nullptr) {
    throw ModuleError("module '" + path_ + "' does not export '" + name + "'");
  }
  return symbol;
}

void Module::DefProps(char* name, int32_t* kindCode, void* defaults) const {
  ObservedCall(
      nullptr, reference::kCallDefProps, true, [&] { defProps_(name, kindCode, defaults); }, name,
      kindCode, defaults);
}

TAEffect* Module::LoadEffect(ta::HostCallback callback, void* hostInstance, int32_t hostParam,
                             bool mayThrow) const {
  return ObservedCall(
      nullptr, reference::kCallLoadEffect, mayThrow,
      [&] { return loadEffect_(callback, hostInstance, hostParam); }, callback, hostInstance,
      hostParam);
}

int32_t Module::UnLoadEffect(TAEffect* effect, bool mayThrow) const {
  return ObservedCall(
      effect, reference::kCallUnLoadEffect, mayThrow, [&] { return unloadEffect_(effect); },
      effect);
}

std::string ModuleName(const Module& module, int32_t* code, ta::DefaultProps* defaults) {
  std::array<char, ta::kEffectNameSize + 1> name{};
  int32_t kind = 0;
  ta::DefaultProps props{};
  module.DefProps(name.data(), &kind, &props);
  if (code != nullptr) *code = kind;
  if (defaults != nullptr) *defaults = props;
  return std::string(name.data(), strnlen(name.data(), ta::kEffectNameSize));
}

}  // namespace qhost
