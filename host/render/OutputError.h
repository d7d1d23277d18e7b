// An output file of a render (the WAV file, the picture) that cannot be
// written.
#pragma once

#include <stdexcept>
#include <string>

namespace qhost {

/// what() is one line: "cannot write 'PATH': REASON".
class OutputError : public std::runtime_error {
 public:
  OutputError(const std::string& path, const std::string& reason)
      : std::runtime_error("cannot write '" + path + "': " + reason) {}
};

}  // namespace qhost
