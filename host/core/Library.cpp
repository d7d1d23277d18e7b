#include "host/core/Library.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace qhost {

Library Library::Load(const std::string& path, std::string& error) {
#if defined(_WIN32)
  void* handle = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
  if (handle == nullptr) {
    error = "Windows error " + std::to_string(static_cast<unsigned long>(GetLastError()));
  }
#else
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    error = text != nullptr ? text : "unknown loader error";
  }
#endif
  return Library(handle);
}

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    Unload();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

void* Library::Symbol(const char* name) const {
#if defined(_WIN32)
  FARPROC proc = GetProcAddress(reinterpret_cast<HMODULE>(handle_), name);
  void* symbol;
  static_assert(sizeof(symbol) == sizeof(proc));
  std::memcpy(&symbol, &proc, sizeof(symbol));
  return symbol;
#else
  dlerror();
  return dlsym(handle_, name);
#endif
}

void Library::Unload() {
  if (handle_ == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
  dlclose(handle_);
#endif
  handle_ = nullptr;
}

}  // namespace qhost
