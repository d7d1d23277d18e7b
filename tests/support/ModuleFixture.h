// Shared test fixture: the built module file, loaded as a host loads it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "host/core/Effect.h"
#include "host/core/HostRecorder.h"
#include "host/core/Module.h"
#include "host/core/Operations.h"

namespace qtest {

/// The module under test: $QUIVLET_MODULE when set, else the one built here.
inline std::string ModulePath() {
  const char* fromEnv = std::getenv("QUIVLET_MODULE");
  return fromEnv != nullptr && *fromEnv != '\0' ? fromEnv : QUIVLET_MODULE_PATH;
}

/// Loads the module once per test suite; each test gets a fresh recorder.
/// A module that does not load fails every test of the suite (an exception
/// from SetUpTestSuite would only mark them skipped).
class ModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      module_ = std::make_unique<qhost::Module>(ModulePath());
    } catch (const qhost::ModuleError& error) {
      loadError_ = error.what();
    }
  }
  static void TearDownTestSuite() { module_.reset(); }
  void SetUp() override { ASSERT_NE(module_, nullptr) << loadError_; }

  static const qhost::Module& module() { return *module_; }

  /// A new effect on `recorder` (the fixture's own by default).
  std::unique_ptr<qhost::Effect> NewEffect(int32_t hostParam = 0) {
    return std::make_unique<qhost::Effect>(*module_, recorder, hostParam);
  }

  qhost::HostRecorder recorder;

 private:
  static inline std::unique_ptr<qhost::Module> module_;
  static inline std::string loadError_;
};

}  // namespace qtest
