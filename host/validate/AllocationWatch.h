// The module's calls of the allocator, as the validator sees them: counted
// by function while module code runs on the thread that runs the checks,
// with the blocks the module allocated and has not freed yet.
//
// How they are seen differs by platform. On Linux the tool's own malloc,
// calloc, realloc, free, the aligned allocators and operator new and delete
// stand in for the C library's (the module binds to them, since the
// executable's symbols come first), or, under a sanitizer that owns those,
// the sanitizer's allocation hooks report them. On Windows the module's
// import table is rewritten to call counting stand-ins of the heap
// functions it imports (AllocationWatchWindows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Where a sanitizer owns the allocator's functions, the tool defines none
// of them; ThreadSanitizer owns the locks' too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QHOST_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define QHOST_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QHOST_SANITIZER_LOCKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QHOST_SANITIZER_LOCKS 1
#endif
#endif

namespace qhost {
class Module;
}

namespace qhost::validate {

/// Every allocator function the validator tells apart.
enum class Allocator {
  kMalloc,
  kCalloc,
  kRealloc,
  kFree,
  kAligned,  ///< memalign, posix_memalign, aligned_alloc, valloc, _aligned_*
  kNew,      ///< every form of operator new
  kDelete,   ///< every form of operator delete
  kSanitizerAllocation,
  kSanitizerFree,
  kHeapAlloc,  ///< HeapAlloc, HeapReAlloc, LocalAlloc, GlobalAlloc, ...
  kHeapFree,   ///< HeapFree, LocalFree, GlobalFree
  kVirtualAlloc,
  kVirtualFree,
  kCount
};

/// Calls of each allocator function, as counted so far.
struct AllocationCounts {
  uint64_t calls[static_cast<int>(Allocator::kCount)] = {};

  uint64_t Total() const;
  /// What `later` holds beyond this, e.g. "1 malloc, 1 free"; empty if
  /// nothing.
  std::string CallsUntil(const AllocationCounts& later) const;
};

/// The module's blocks in use: allocated while module code ran and not
/// freed since.
struct BlocksInUse {
  int64_t blocks = 0;
  int64_t bytes = 0;
};

/// Whether allocator calls now are the module's: the validator says so as
/// calls enter and leave module code on this thread. Returns the previous
/// state.
bool SetModuleCodeRunning(bool running);

AllocationCounts CurrentAllocationCounts();
BlocksInUse ModuleBlocksInUse();

/// Makes the module's allocator calls visible where that takes work on the
/// loaded module (Windows); elsewhere nothing. Idempotent.
void WatchAllocationsOf(const Module& module);

// ---- For the platform's stand-ins -------------------------------------------

/// Counts a call of `fn` that returned block `p` of `size` bytes (null:
/// failed), where module code is running. No allocation, no lock.
void NoteAllocation(Allocator fn, const void* p, std::size_t size);
/// Counts a call of `fn` that freed `p`, where module code is running;
/// freeing null is no call of the allocator's and is not counted.
void NoteFree(Allocator fn, const void* p);
/// Counts a call of `fn` that moved block `from` to `to` of `size` bytes
/// (realloc and its kind).
void NoteReallocation(Allocator fn, const void* from, const void* to, std::size_t size);
/// Whether module code is running on this thread.
bool ModuleCodeRunning();

}  // namespace qhost::validate
