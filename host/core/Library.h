// A dynamic library loaded by path, owned: the system's loader opens the
// file and releases it when the owner goes (or Unload is called first).
#pragma once

#include <string>

namespace qhost {

class Library {
 public:
  /// No library.
  Library() = default;
  /// Loads the file at `path`; an empty Library where the loader refuses
  /// it, with the loader's reason in `error`.
  static Library Load(const std::string& path, std::string& error);

  ~Library() { Unload(); }
  Library(Library&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Library& operator=(Library&& other) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  /// The system's handle (an HMODULE on Windows, the dlopen handle
  /// elsewhere); null for none.
  void* handle() const { return handle_; }

  /// The address the library exports under `name`, or null.
  void* Symbol(const char* name) const;

  /// Releases the library now; it is empty afterwards.
  void Unload();

 private:
  explicit Library(void* handle) : handle_(handle) {}

  void* handle_ = nullptr;
};

}  // namespace qhost
