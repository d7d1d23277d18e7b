// Repeated creation of effects and repeated loading of the module file.
//
// In the asan preset LeakSanitizer checks the process at exit and fails the
// test on any leak; without a sanitizer the effect cycles compare the heap
// in use before and after instead.
#include <gtest/gtest.h>

#include <array>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include "host/core/Block.h"
#include "host/core/Effect.h"
#include "host/core/Operations.h"
#include "tests/support/LockFreeHost.h"
#include "tests/support/ModuleFixture.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUIVLET_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUIVLET_SANITIZED 1
#endif
#endif

namespace {

namespace ops = qhost::ops;
using qtest::LockFreeHost;

/// Bytes of heap in use, where the C library tells; -1 elsewhere.
long long HeapInUse() {
#if defined(__GLIBC__) && !defined(QUIVLET_SANITIZED)
  return static_cast<long long>(mallinfo2().uordblks);
#else
  return -1;
#endif
}

/// One effect's life with every operation that sends or fills a record.
void EffectLife(const qhost::Module& module, LockFreeHost& host) {
  qhost::Effect owner(module, &LockFreeHost::Callback, &host);
  void* const effect = owner.get();
  ops::RegisterProperties(effect);
  std::array<uint8_t, ta::kPinFormatRecordSize> record{};
  ASSERT_EQ(ops::GetProperty(effect, 0, record.data()), 1);
  ops::SetProperty(effect, 0, record.data());
  double frequency = 1000.0;
  ops::SetProperty(effect, 2, &frequency);
  qhost::Block block(qhost::SampleFormat::kFloat32, 64);
  block.phase.Fill(0);
  block.ampl.Fill(1);
  ops::Reset(effect);
  ASSERT_EQ(block.Run(effect), 1);
  ASSERT_EQ(owner.Unload(), 1);
}

TEST(LeakCycles, ThousandEffectsCreatedAndDestroyed) {
  qhost::Module module(qtest::ModulePath());
  LockFreeHost host;
  EffectLife(module, host);  // first use: lazy allocations of the libraries
  const long long before = HeapInUse();
  for (int i = 0; i < 1000; ++i) {
    EffectLife(module, host);
    if (HasFatalFailure()) return;
  }
  const long long after = HeapInUse();
  if (before >= 0) {
    EXPECT_EQ(after, before) << "heap in use grew over 1000 effect lives";
  }
  EXPECT_GT(host.Total(), 1000 * 2);
}

TEST(LeakCycles, HundredLoadsAndUnloadsOfTheModuleFile) {
  const std::string path = qtest::ModulePath();
  LockFreeHost host;
  for (int i = 0; i < 100; ++i) {
    {
      qhost::Module module(path);
      EffectLife(module, host);
      if (HasFatalFailure()) return;
    }
#if !defined(_WIN32)
    // Unloaded for good: nothing in the module keeps it mapped.
    void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << "module still loaded after cycle " << i;
    if (still != nullptr) {
      dlclose(still);
      return;
    }
#endif
  }
}

}  // namespace
