// The sample formats a rendered WAV file can hold, chosen apart from the
// pins' format: the format, whether integer files are dithered, and how a
// patch and the command line choose them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/core/PinSamples.h"
#include "host/patch/HostSettings.h"
#include "host/patch/Patch.h"

namespace qhost {

enum class FileFormat { kInt16, kInt24, kInt32, kFloat32, kFloat64 };

struct FileFormatInfo {
  FileFormat format;
  const char* name;  ///< as written on the command line and in patches
  int bits;          ///< bits per sample
  bool isInteger;
};

/// In the order of FileFormat.
inline constexpr FileFormatInfo kFileFormats[] = {
    {FileFormat::kInt16, "int16", 16, true},      {FileFormat::kInt24, "int24", 24, true},
    {FileFormat::kInt32, "int32", 32, true},      {FileFormat::kFloat32, "float32", 32, false},
    {FileFormat::kFloat64, "float64", 64, false},
};

inline const FileFormatInfo& FileInfo(FileFormat format) {
  return kFileFormats[static_cast<int>(format)];
}

/// The format named `name` (kFileFormats' names), or nullopt.
std::optional<FileFormat> ParseFileFormat(std::string_view name);

/// "int16, int24, int32, float32, float64", for messages and help.
std::string FileFormatNames();

/// The file format that keeps the pins' samples as they are: the default.
FileFormat FileFormatFor(SampleFormat pins);

/// How the file is written.
struct FileSettings {
  FileFormat format = FileFormat::kFloat32;
  /// Whether integer files get TPDF dither (see WavFile.h for when it is
  /// applied); float files never do.
  bool dither = HostSettings::kDither;
};

/// Options given on the command line; each overrides the patch's own.
struct FileOverrides {
  std::optional<std::string> format;
  std::optional<bool> dither;
};

/// The patch's file settings with the overrides applied, the file format
/// defaulting to FileFormatFor(pins); throws PatchError for an unknown
/// format name (at the patch's line when the patch names it).
FileSettings ResolveFileSettings(const Patch& patch, const FileOverrides& overrides,
                                 SampleFormat pins);

/// What became of the dither, as the summary says it: "TPDF dither",
/// "no dither", "no dither needed: whole samples" (`dithered`: whether it
/// was applied); empty for a float file.
std::string DitherNote(const FileSettings& settings, bool dithered);

}  // namespace qhost
