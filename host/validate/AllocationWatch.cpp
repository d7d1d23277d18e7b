// The counts and the table of the module's blocks in use. Only the thread
// that runs the checks writes them, and only while module code runs there,
// from inside the allocator's stand-ins: nothing here allocates or locks.
#include "host/validate/AllocationWatch.h"

#include <atomic>
#include <iterator>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace qhost::validate {

namespace {

constexpr const char* kNames[] = {"malloc",
                                  "calloc",
                                  "realloc",
                                  "free",
                                  "aligned allocation",
                                  "operator new",
                                  "operator delete",
                                  "allocation (seen by the sanitizer)",
                                  "free (seen by the sanitizer)",
                                  "heap allocation",
                                  "heap free",
                                  "VirtualAlloc",
                                  "VirtualFree"};
static_assert(std::size(kNames) == static_cast<std::size_t>(Allocator::kCount));

AllocationCounts gCounts;

/// The module's blocks in use, by address: open addressing with tombstones.
class BlockTable {
 public:
  void Insert(const void* p, std::size_t size) {
    std::size_t i = Hash(p);
    for (std::size_t n = 0; n < kSlots; ++n, i = (i + 1) % kSlots) {
      if (slots_[i].key == nullptr || slots_[i].key == kTombstone) {
        slots_[i] = {p, size};
        ++inUse_.blocks;
        inUse_.bytes += static_cast<int64_t>(size);
        return;
      }
    }
    ++inUse_.blocks;  // full: counted, though its free will not be matched
  }
  void Erase(const void* p) {
    std::size_t i = Hash(p);
    for (std::size_t n = 0; n < kSlots && slots_[i].key != nullptr; ++n, i = (i + 1) % kSlots) {
      if (slots_[i].key == p) {
        --inUse_.blocks;
        inUse_.bytes -= static_cast<int64_t>(slots_[i].size);
        slots_[i].key = kTombstone;
        return;
      }
    }
    // Not one of the module's: allocated before module code ran.
  }
  BlocksInUse inUse() const { return inUse_; }

 private:
  static constexpr std::size_t kSlots = 16384;
  static inline const void* const kTombstone = reinterpret_cast<const void*>(uintptr_t{1});
  static std::size_t Hash(const void* p) {
    return static_cast<std::size_t>((reinterpret_cast<uintptr_t>(p) >> 4) * 2654435761u) % kSlots;
  }
  struct Slot {
    const void* key;
    std::size_t size;
  };
  Slot slots_[kSlots] = {};
  BlocksInUse inUse_;
};

BlockTable gBlocks;

#if defined(_WIN32)
// MinGW's thread-local variables may allocate on first use: a flag and the
// thread it belongs to instead.
std::atomic<DWORD> gOwner{0};
std::atomic<bool> gRunning{false};
#else
thread_local bool tRunning __attribute__((tls_model("initial-exec"))) = false;
#endif

void Count(Allocator fn) {
  ++gCounts.calls[static_cast<int>(fn)];
}

}  // namespace

uint64_t AllocationCounts::Total() const {
  uint64_t total = 0;
  for (uint64_t n : calls) total += n;
  return total;
}

std::string AllocationCounts::CallsUntil(const AllocationCounts& later) const {
  std::string out;
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    const uint64_t n = later.calls[i] - calls[i];
    if (n == 0) continue;
    out += (out.empty() ? "" : ", ") + std::to_string(n) + " " + kNames[i];
  }
  return out;
}

bool ModuleCodeRunning() {
#if defined(_WIN32)
  return gRunning.load(std::memory_order_relaxed) &&
         gOwner.load(std::memory_order_relaxed) == GetCurrentThreadId();
#else
  return tRunning;
#endif
}

bool SetModuleCodeRunning(bool running) {
#if defined(_WIN32)
  const bool before = ModuleCodeRunning();
  gOwner.store(GetCurrentThreadId(), std::memory_order_relaxed);
  gRunning.store(running, std::memory_order_relaxed);
#else
  const bool before = tRunning;
  tRunning = running;
#endif
  return before;
}

AllocationCounts CurrentAllocationCounts() {
  return gCounts;
}

BlocksInUse ModuleBlocksInUse() {
  return gBlocks.inUse();
}

void NoteAllocation(Allocator fn, const void* p, std::size_t size) {
  if (!ModuleCodeRunning()) return;
  Count(fn);
  if (p != nullptr) gBlocks.Insert(p, size);
}

void NoteFree(Allocator fn, const void* p) {
  if (p == nullptr || !ModuleCodeRunning()) return;
  Count(fn);
  gBlocks.Erase(p);
}

void NoteReallocation(Allocator fn, const void* from, const void* to, std::size_t size) {
  if (!ModuleCodeRunning()) return;
  Count(fn);
  // A failed reallocation keeps the block; one to size 0 may free it.
  if (to == nullptr && size != 0) return;
  if (from != nullptr) gBlocks.Erase(from);
  if (to != nullptr) gBlocks.Insert(to, size);
}

}  // namespace qhost::validate
