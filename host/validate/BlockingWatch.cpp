// Only the thread that runs module code writes the count, from inside the
// stand-ins: nothing here allocates or locks.
#include "host/validate/BlockingWatch.h"

#include <atomic>

#include "host/validate/AllocationWatch.h"

namespace qhost::validate {

extern const bool kBlockingStandInsLinked;  // BlockingWatchPosix.cpp

namespace {

std::atomic<uint64_t> gCount{0};
[[gnu::used]] const bool* const kStandIns = &kBlockingStandInsLinked;
std::atomic<const char*> gLast{nullptr};

}  // namespace

BlockingCalls CurrentBlockingCalls() {
  return {gCount.load(std::memory_order_relaxed), gLast.load(std::memory_order_relaxed)};
}

void NoteBlockingCall(const char* function) {
  if (!ModuleCodeRunning()) return;
  gLast.store(function, std::memory_order_relaxed);
  gCount.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace qhost::validate
