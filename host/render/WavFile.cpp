/*
 * Writes samples to a temporary file through libsndfile and commits it once everything is written
 * and closed. WriteWav measures the level first, then converts chunk by chunk while storing the
 * converted values back into the caller's vector. CheckWritable tries the same temporary path
 * without writing audio, so that a bad output path can be found early.
 */
#include "host/render/WavFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/reference/SampleConversions.h"
#include "host/render/OutputError.h"
#include "host/render/OutputFile.h"
#include "host/render/Quantizer.h"

namespace qhost {

namespace {

/// Samples converted and handed to libsndfile at a time.
constexpr std::size_t kChunk = 8192;

int SndFormat(FileFormat format) {
  switch (format) {
    case FileFormat::kInt16:
      return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case FileFormat::kInt24:
      return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    case FileFormat::kInt32:
      return SF_FORMAT_WAV | SF_FORMAT_PCM_32;
    case FileFormat::kFloat32:
      return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    case FileFormat::kFloat64:
      return SF_FORMAT_WAV | SF_FORMAT_DOUBLE;
  }
  return 0;
}

struct SndCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

/// Writes `samples` in chunks of kChunk, each converted by `convert(x)` to
/// T (which may replace x by what T holds) and passed to `write`; the count
/// written.
template <class T, class Convert, class Write>
sf_count_t WriteChunks(std::vector<double>& samples, Convert convert, Write write) {
  // An empty input gives an empty chunk and no pass of the loop; the count 0 then equals the
  // sample count and is no error.
  std::vector<T> chunk(std::min(kChunk, samples.size()));
  sf_count_t written = 0;
  for (std::size_t start = 0; start < samples.size(); start += kChunk) {
    const std::size_t n = std::min(kChunk, samples.size() - start);
    for (std::size_t i = 0; i < n; ++i) chunk[i] = convert(samples[start + i]);
    const sf_count_t count = write(chunk.data(), static_cast<sf_count_t>(n));
    written += count;
    // A short write ends the loop, and WriteWav sees the shortfall in the total. Samples after
    // that chunk are left unconverted.
    if (count != static_cast<sf_count_t>(n)) break;
  }
  return written;
}

/// The peak of `samples` and how many lie beyond the file's full scale, as
/// WrittenWav counts them.
void MeasureLevel(const std::vector<double>& samples, const FileFormatInfo& format,
                  WrittenWav& level) {
  const double fullScale = std::ldexp(1.0, format.bits - 1) - 1;
  // An integer file holds codes from -(fullScale + 1) to fullScale.
  const double low = format.isInteger ? -fullScale - 1 : -1.0;
  // For 16 bits the range is -32768 to 32767 at a scale of 32767. A sample of -1.00002 scales to
  // about -32767.66 and still fits, while +1.00002 scales to about 32767.66 and counts as beyond.
  const double high = format.isInteger ? fullScale : 1.0;
  const double scale = format.isInteger ? fullScale : 1.0;
  for (double x : samples) {
    if (!std::isnan(x)) level.peak = std::max(level.peak, std::fabs(x));
    const double v = x * scale;
    // Adds 0 or 1; both comparisons are false for NaN, so NaN is not counted.
    level.beyond += v < low || v > high;
  }
}

}  // namespace

void CheckWritable(const std::string& path) {
  OutputFile file(path);
  std::FILE* f = std::fopen(file.tempPath().c_str(), "wb");
  if (f == nullptr) {
    throw OutputError(path, std::strerror(errno));
  }
  std::fclose(f);
}

WrittenWav WriteWav(const std::string& path, std::vector<double>& samples, int sampleRate,
                    const FileSettings& settings, int channels) {
  OutputFile file(path);
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = SndFormat(settings.format);
  // Declared after `file`, so when an exception unwinds, the handle is closed before OutputFile is
  // destroyed.
  std::unique_ptr<SNDFILE, SndCloser> out(sf_open(file.tempPath().c_str(), SFM_WRITE, &info));
  if (!out) {
    // No handle exists after a failed open; a null argument asks libsndfile for the error of that
    // open.
    throw OutputError(path, sf_strerror(nullptr));
  }
  sf_command(out.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  SNDFILE* sf = out.get();
  const FileFormatInfo& format = FileInfo(settings.format);
  WrittenWav result;
  // Must come before the conversion, which overwrites the samples with clipped and rounded values.
  MeasureLevel(samples, format, result);
  sf_count_t written = 0;
  if (format.isInteger) {
    result.dithered = settings.dither && !IsWhole(samples, format.bits);
    Quantizer quantize(format.bits, result.dithered);
    // libsndfile takes ints left-justified and keeps their top bits.
    const int shift = 32 - format.bits;
    written = WriteChunks<int>(
        samples,
        [&](double& x) {
          // For 16 bits the shift is 16: code 1 is passed as 65536 and code -1 as -65536. The
          // shift is done unsigned because shifting a negative int left was undefined before
          // C++20.
          const int32_t code = quantize(x);
          x = code / quantize.fullScale();
          return static_cast<int>(static_cast<uint32_t>(code) << shift);
        },
        [&](const int* data, sf_count_t n) { return sf_write_int(sf, data, n); });
  } else if (settings.format == FileFormat::kFloat32) {
    written = WriteChunks<float>(
        samples,
        [](double& x) {
          const float f = reference::StoreFloat32(x);
          x = f;
          return f;
        },
        [&](const float* data, sf_count_t n) { return sf_write_float(sf, data, n); });
  } else {
    // Doubles need no conversion, so the whole vector goes out in one call and the samples stay
    // unchanged.
    written = sf_write_double(sf, samples.data(), static_cast<sf_count_t>(samples.size()));
  }
  if (written != static_cast<sf_count_t>(samples.size())) {
    throw OutputError(path, sf_strerror(sf));
  }
  // `release` gives up ownership first, so SndCloser does not close the handle a second time.
  // Closing can still fail, as it finishes the file, so its result is checked before the commit.
  if (sf_close(out.release()) != 0) {
    throw OutputError(path, "closing failed");
  }
  file.Commit();
  return result;
}

}  // namespace qhost
