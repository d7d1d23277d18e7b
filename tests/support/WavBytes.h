// A WAV file as its bytes say it, read without libsndfile: the chunks in
// order, the format chunk's fields and the samples of the data chunk, so
// that tests see exactly what a file holds.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace qtest {

struct WavBytes {
  std::vector<std::string> chunks;  ///< chunk ids after "WAVE", in order
  uint16_t formatTag = 0;           ///< 1 integer PCM, 3 IEEE float
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  std::vector<uint8_t> data;  ///< the data chunk's bytes

  std::size_t count() const { return blockAlign == 0 ? 0 : data.size() / blockAlign; }

  /// Sample i: an integer code (sign-extended) or a float, as a double.
  double Value(std::size_t i) const {
    const uint8_t* p = data.data() + i * blockAlign;
    if (formatTag == 3 && bitsPerSample == 32) {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
    if (formatTag == 3 && bitsPerSample == 64) {
      double d;
      std::memcpy(&d, p, 8);
      return d;
    }
    uint64_t u = 0;
    for (int b = 0; b < bitsPerSample / 8; ++b) u |= static_cast<uint64_t>(p[b]) << (8 * b);
    const int unused = 64 - bitsPerSample;
    return static_cast<double>(static_cast<int64_t>(u << unused) >> unused);
  }
  std::vector<double> Values() const {
    std::vector<double> out(count());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = Value(i);
    return out;
  }
};

inline uint32_t Le(const std::vector<uint8_t>& b, std::size_t at, int bytes) {
  if (at + static_cast<std::size_t>(bytes) > b.size()) throw std::runtime_error("WAV cut short");
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}

/// Reads `path`; throws std::runtime_error for anything but a RIFF WAVE file.
inline WavBytes ReadWavBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
      std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    throw std::runtime_error(path + ": not a RIFF WAVE file");
  }
  WavBytes w;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id(reinterpret_cast<const char*>(b.data() + at), 4);
    const uint32_t size = Le(b, at + 4, 4);
    const std::size_t body = at + 8;
    w.chunks.push_back(id);
    if (id == "fmt ") {
      w.formatTag = static_cast<uint16_t>(Le(b, body, 2));
      w.channels = static_cast<uint16_t>(Le(b, body + 2, 2));
      w.sampleRate = Le(b, body + 4, 4);
      w.blockAlign = static_cast<uint16_t>(Le(b, body + 12, 2));
      w.bitsPerSample = static_cast<uint16_t>(Le(b, body + 14, 2));
    } else if (id == "data") {
      if (body + size > b.size()) throw std::runtime_error(path + ": data chunk cut short");
      w.data.assign(b.begin() + static_cast<std::ptrdiff_t>(body),
                    b.begin() + static_cast<std::ptrdiff_t>(body + size));
    }
    at = body + size + (size & 1);
  }
  return w;
}

}  // namespace qtest
