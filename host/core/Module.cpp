#include "host/core/Module.h"

#include <array>
#include <cstring>

#include "host/core/EntryObserver.h"
#include "host/core/X87Control.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace qhost {

namespace {

std::string LastLoaderError() {
#if defined(_WIN32)
  return "Windows error " + std::to_string(static_cast<unsigned long>(GetLastError()));
#else
  const char* text = dlerror();
  return text != nullptr ? text : "unknown loader error";
#endif
}

}  // namespace

Module::Module(const std::string& path) : path_(path) {
  ApplyX87ControlFromEnvironment();
  std::string error;
  handle_ = ObservedCall(nullptr, reference::kCallLoadModule, false, [&] {
#if defined(_WIN32)
    void* handle = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
#else
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    if (handle == nullptr) error = LastLoaderError();
    return handle;
  });
  if (handle_ == nullptr) throw ModuleError("cannot load module '" + path + "': " + error);
  try {
    void* defProps = Resolve("TAMOLFDefProps");
    void* load = Resolve("LoadEffect");
    void* unload = Resolve("UnLoadEffect");
    std::memcpy(&defProps_, &defProps, sizeof(defProps));
    std::memcpy(&loadEffect_, &load, sizeof(load));
    std::memcpy(&unloadEffect_, &unload, sizeof(unload));
  } catch (...) {
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
    throw;
  }
}

Module::~Module() {
  ObservedCall(nullptr, reference::kCallUnloadModule, false, [&] {
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
  });
}

void* Module::Resolve(const char* name) {
#if defined(_WIN32)
  FARPROC proc = GetProcAddress(reinterpret_cast<HMODULE>(handle_), name);
  void* symbol;
  static_assert(sizeof(symbol) == sizeof(proc));
  std::memcpy(&symbol, &proc, sizeof(symbol));
#else
  dlerror();
  void* symbol = dlsym(handle_, name);
#endif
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
