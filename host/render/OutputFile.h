// An output file written under a temporary name in the same directory and
// renamed into place only when complete, so that a failed write never
// leaves a partial file behind.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/render/OutputError.h"

namespace qhost {

class OutputFile {
 public:
  explicit OutputFile(const std::string& path) : path_(path) {
    const std::filesystem::path target(path);
    if (target.filename().empty()) throw OutputError(path, "no file name");
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec)) throw OutputError(path, "is a directory");
    // ".NAME.tmp-STAMP" beside the target, built by appending: prepending to
    // a temporary string ("." + std::string) inlines an insert that GCC 12
    // at -O3 misreads as an overlapping copy (-Wrestrict).
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string name = ".";
    name += target.filename().string();
    name += ".tmp-";
    name += std::to_string(stamp);
    temp_ = (target.parent_path() / name).string();
  }
  ~OutputFile() {
    if (!committed_) {
      std::error_code ec;
      std::filesystem::remove(temp_, ec);
    }
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// Where to write the content.
  const std::string& tempPath() const { return temp_; }
  const std::string& path() const { return path_; }

  /// Moves the finished temporary file into place.
  void Commit() {
    std::error_code ec;
    std::filesystem::rename(temp_, path_, ec);
    if (ec) throw OutputError(path_, ec.message());
    committed_ = true;
  }

 private:
  std::string path_;
  std::string temp_;
  bool committed_ = false;
};

}  // namespace qhost
