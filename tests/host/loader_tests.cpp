// The host core's loader: a module file that cannot be used is refused with
// a message that names the file and, for a missing export, the export.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/Module.h"

namespace {

std::string LoadError(const std::string& path) {
  try {
    qhost::Module module(path);
  } catch (const qhost::ModuleError& error) {
    return error.what();
  }
  return "";
}

TEST(ModuleLoader, ErrorsNameTheFileAndTheMissingExport) {
  const std::string text =
      (std::filesystem::temp_directory_path() /
       ("quivlet-not-a-module-" +
        std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".so"))
          .string();
  std::ofstream(text) << "this is text, not a module\n";
  struct Case {
    std::string path;
    std::vector<std::string> fragments;
  };
  const Case cases[] = {
      {"/nonexistent/dir/NoSuchModule.so", {"/nonexistent/dir/NoSuchModule.so"}},
      {text, {text}},
      {QUIVLET_PARTIAL_MODULE_PATH, {QUIVLET_PARTIAL_MODULE_PATH, "'LoadEffect'"}},
  };
  for (const Case& c : cases) {
    const std::string message = LoadError(c.path);
    EXPECT_FALSE(message.empty()) << c.path << " loaded";
    for (const std::string& fragment : c.fragments) {
      EXPECT_NE(message.find(fragment), std::string::npos) << message;
    }
  }
  std::filesystem::remove(text);
}

}  // namespace
