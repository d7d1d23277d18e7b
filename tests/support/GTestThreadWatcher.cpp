// Linked into every Windows test program: before the first test, the main
// thread makes its first use of GoogleTest's per-thread state and waits
// until the thread GoogleTest starts for it is running.
//
// On Windows GoogleTest keeps per-thread values (the SCOPED_TRACE stack, the
// failure reporter) in a registry that starts one watcher thread for each
// thread on its first use, to free that thread's values when it ends. A test
// whose first SCOPED_TRACE comes in its last moments makes the process exit
// while that watcher thread is still being set up; under wine, terminating a
// thread at that point kills the whole process with a segmentation fault in
// wine's own signal handling (core dumps of such crashes show the watcher
// thread inside its first request to wineserver while the main thread is in
// NtTerminateProcess). Started here, the watcher has long been running when
// the process exits.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>

namespace {

/// Threads that have run their start-up far enough to reach this program's
/// thread-attach callbacks.
std::atomic<int> attachedThreads{0};

void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH) attachedThreads.fetch_add(1);
}

class StartWatcherFirst : public testing::Environment {
 public:
  void SetUp() override {
    const int before = attachedThreads.load();
    { testing::ScopedTrace first(__FILE__, __LINE__, "first use on the main thread"); }
    // Bounded, so that a GoogleTest that starts no watcher only costs the
    // bound: 10 s, far beyond a thread's start-up even on a loaded machine.
    for (int ms = 0; attachedThreads.load() == before; ++ms) {
      if (ms == 10000) {
        std::fprintf(stderr, "note: no GoogleTest watcher thread started within 10 s\n");
        return;
      }
      Sleep(1);
    }
  }
};

testing::Environment* const startWatcherFirst =
    testing::AddGlobalTestEnvironment(new StartWatcherFirst);

}  // namespace

// The C runtime calls every callback placed between its .CRT$XLA and
// .CRT$XLZ markers when a thread starts or ends.
extern "C" {
__attribute__((section(".CRT$XLQ"), used)) PIMAGE_TLS_CALLBACK quivletThreadEvent = OnThreadEvent;
}
