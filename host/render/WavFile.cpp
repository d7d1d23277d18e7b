#include "host/render/WavFile.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "host/render/OutputFile.h"

namespace qhost {

namespace {

int SndFormat(SampleFormat format) {
  switch (format) {
    case SampleFormat::kInt16:
      return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case SampleFormat::kInt32:
      return SF_FORMAT_WAV | SF_FORMAT_PCM_32;
    case SampleFormat::kFloat32:
      return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    case SampleFormat::kFloat64:
      return SF_FORMAT_WAV | SF_FORMAT_DOUBLE;
  }
  return 0;
}

struct SndCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

}  // namespace

void CheckWritable(const std::string& path) {
  OutputFile file(path);
  std::FILE* f = std::fopen(file.tempPath().c_str(), "wb");
  if (f == nullptr) {
    throw std::runtime_error("cannot write '" + path + "': " + std::strerror(errno));
  }
  std::fclose(f);
}

void WriteWav(const std::string& path, const std::vector<double>& samples, int sampleRate,
              SampleFormat format) {
  OutputFile file(path);
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = SndFormat(format);
  std::unique_ptr<SNDFILE, SndCloser> out(sf_open(file.tempPath().c_str(), SFM_WRITE, &info));
  if (!out) {
    throw std::runtime_error("cannot write '" + path + "': " + sf_strerror(nullptr));
  }
  const FormatInfo& f = Info(format);
  sf_count_t written = 0;
  const auto n = static_cast<sf_count_t>(samples.size());
  if (format == SampleFormat::kInt16) {
    std::vector<short> data(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      data[i] = reference::HostInt16(samples[i] * f.fullScale);
    }
    written = sf_write_short(out.get(), data.data(), n);
  } else if (format == SampleFormat::kInt32) {
    std::vector<int> data(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      data[i] = reference::HostInt32(samples[i] * f.fullScale);
    }
    written = sf_write_int(out.get(), data.data(), n);
  } else if (format == SampleFormat::kFloat32) {
    std::vector<float> data(samples.begin(), samples.end());
    written = sf_write_float(out.get(), data.data(), n);
  } else {
    written = sf_write_double(out.get(), samples.data(), n);
  }
  if (written != n) {
    throw std::runtime_error("cannot write '" + path + "': " + sf_strerror(out.get()));
  }
  if (sf_close(out.release()) != 0) {
    throw std::runtime_error("cannot write '" + path + "': closing failed");
  }
  file.Commit();
}

}  // namespace qhost
