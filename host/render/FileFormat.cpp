/*
 * Turns format names into formats and lists them for messages, and settles a render's file
 * settings in layers: the pins' own format first, replaced by the patch's named format, or by the
 * command line's where one is given.
 */
#include "host/render/FileFormat.h"

#include "host/patch/Quote.h"

namespace qhost {

std::optional<FileFormat> ParseFileFormat(std::string_view name) {
  for (const FileFormatInfo& info : kFileFormats) {
    if (name == info.name) return info.format;
  }
  return std::nullopt;
}

std::string FileFormatNames() {
  std::string out;
  for (const FileFormatInfo& info : kFileFormats) {
    if (!out.empty()) out += ", ";
    out += info.name;
  }
  return out;
}

FileFormat FileFormatFor(SampleFormat pins) {
  switch (pins) {
    case SampleFormat::kInt16:
      return FileFormat::kInt16;
    case SampleFormat::kInt32:
      return FileFormat::kInt32;
    case SampleFormat::kFloat32:
      return FileFormat::kFloat32;
    case SampleFormat::kFloat64:
      return FileFormat::kFloat64;
  }
  return FileFormat::kFloat64;
}

// With kInt16 pins and a patch naming "int24", the result is kInt24; adding an override of
// "float32" gives kFloat32, and the patch's name is then not parsed, so an unknown one there does
// not fail.
FileSettings ResolveFileSettings(const Patch& patch, const FileOverrides& overrides,
                                 SampleFormat pins) {
  FileSettings s;
  s.format = FileFormatFor(pins);
  const std::optional<std::string>& name = overrides.format ? overrides.format : patch.fileFormat;
  if (name) {
    const auto parsed = ParseFileFormat(*name);
    if (!parsed) {
      patch.Fail(
          overrides.format ? 0 : patch.fileFormatLine,
          "unknown file format " + Quote(*name) + " (file formats: " + FileFormatNames() + ")");
    }
    s.format = *parsed;
  }
  s.dither = overrides.dither.value_or(patch.dither.value_or(s.dither));
  return s;
}

std::string DitherNote(const FileSettings& settings, bool dithered) {
  if (!FileInfo(settings.format).isInteger) return "";
  // Tested before the setting, so the whole-samples note appears only where dither was asked for
  // but not applied.
  if (dithered) return "TPDF dither";
  return settings.dither ? "no dither needed: whole samples" : "no dither";
}

}  // namespace qhost
