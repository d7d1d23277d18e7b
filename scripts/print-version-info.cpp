// print-version-info FILE: prints the version resource of a Windows file as
// Windows reads it (GetFileVersionInfoW, VerQueryValueW), one "Key: value"
// line each: the fixed file and product versions, then the strings of the
// first language listed. Exits 1 when the file has no version resource.
// Built with the MinGW toolchain by scripts/check-dll.sh, run under wine.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void PrintLine(const char* key, const wchar_t* value) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, value, -1, nullptr, 0, nullptr, nullptr);
  std::string text(size > 0 ? static_cast<size_t>(size) : 1, '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, value, -1, text.data(), size, nullptr, nullptr);
  std::printf("%s: %s\n", key, text.c_str());
}

// "a.b.c.d" from the two 32-bit halves of a fixed version.
void PrintFixedVersion(const char* key, DWORD high, DWORD low) {
  std::printf("%s: %lu.%lu.%lu.%lu\n", key, static_cast<unsigned long>(HIWORD(high)),
              static_cast<unsigned long>(LOWORD(high)), static_cast<unsigned long>(HIWORD(low)),
              static_cast<unsigned long>(LOWORD(low)));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: print-version-info FILE\n");
    return 2;
  }
  const wchar_t* file = argv[1];
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(file, &handle);
  if (size == 0) {
    std::fprintf(stderr, "no version resource (error %lu)\n",
                 static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(file, 0, size, data.data())) {
    std::fprintf(stderr, "cannot read the version resource (error %lu)\n",
                 static_cast<unsigned long>(GetLastError()));
    return 1;
  }

  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
    std::fprintf(stderr, "no fixed version information\n");
    return 1;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  if (fixed->dwSignature != 0xFEEF04BD) {
    std::fprintf(stderr, "bad fixed version signature\n");
    return 1;
  }
  PrintFixedVersion("FixedFileVersion", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  PrintFixedVersion("FixedProductVersion", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  std::printf("FixedFileType: %lu\n", static_cast<unsigned long>(fixed->dwFileType));

  // The string table of the first language and code page listed.
  struct Translation {
    WORD language;
    WORD codePage;
  };
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length) ||
      length < sizeof(Translation)) {
    std::fprintf(stderr, "no translation table\n");
    return 1;
  }
  const auto* translation = static_cast<const Translation*>(value);
  wchar_t prefix[64];
  std::swprintf(prefix, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language,
                translation->codePage);

  static const char* const kKeys[] = {"ProductName",     "ProductVersion",  "FileVersion",
                                      "FileDescription", "CompanyName",     "LegalCopyright",
                                      "InternalName",    "OriginalFilename"};
  for (const char* key : kKeys) {
    std::wstring path = prefix;
    for (const char* c = key; *c != '\0'; ++c) path += static_cast<wchar_t>(*c);
    if (VerQueryValueW(data.data(), path.c_str(), &value, &length) && length > 0)
      PrintLine(key, static_cast<const wchar_t*>(value));
  }
  return 0;
}
