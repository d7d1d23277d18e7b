// The width and height a PNG file's header gives, for tests of pictures.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>

namespace qtest {

/// (width, height) in pixels; (0, 0) when `path` is not a PNG file.
inline std::pair<uint32_t, uint32_t> PngSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[24] = {};
  in.read(reinterpret_cast<char*>(head), sizeof(head));
  const std::string tag(reinterpret_cast<const char*>(head), sizeof(head));
  if (!in || tag.compare(1, 3, "PNG") != 0 || tag.compare(12, 4, "IHDR") != 0) return {};
  auto be = [&](int at) {
    return uint32_t{head[at]} << 24 | uint32_t{head[at + 1]} << 16 | uint32_t{head[at + 2]} << 8 |
           uint32_t{head[at + 3]};
  };
  return {be(16), be(20)};
}

}  // namespace qtest
