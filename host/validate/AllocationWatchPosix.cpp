// The allocator as the validator sees it on Linux. Without a sanitizer, the
// tool defines malloc and its kin and every form of operator new and
// delete, each forwarding to the C library's own allocator and noting the
// call; the executable exports them (StandInExports.list), so a loaded
// module binds to these. A sanitizer owns those functions itself: there its
// allocation hooks report the calls instead.
#if !defined(_WIN32)

#include <cerrno>
#include <cstddef>
#include <new>

#include "host/validate/AllocationWatch.h"

#if defined(QHOST_SANITIZER_ALLOCATOR)
// The sanitizers' runtime has it; not every compiler ships its header.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void* p,
                                                                          std::size_t size),
                                                         void (*onFree)(const volatile void* p));
#endif

namespace qhost::validate {

#if defined(QHOST_SANITIZER_ALLOCATOR)

namespace {

// The hook does not say which function was called, so every allocation it reports is counted under
// one kind. The cast only drops volatile, which NoteAllocation does not take.
void OnMalloc(const volatile void* p, std::size_t size) {
  NoteAllocation(Allocator::kSanitizerAllocation, const_cast<const void*>(p), size);
}
void OnFree(const volatile void* p) {
  NoteFree(Allocator::kSanitizerFree, const_cast<const void*>(p));
}

}  // namespace

void WatchAllocationsOf(const Module&) {
  // The static's initializer runs on the first call only, so watching several modules installs the
  // pair of hooks once.
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  (void)installed;
}

#else

void WatchAllocationsOf(const Module&) {}  // the stand-ins below see every call

#endif

}  // namespace qhost::validate

#if !defined(QHOST_SANITIZER_ALLOCATOR) && defined(__GLIBC__)

using qhost::validate::Allocator;
using qhost::validate::NoteAllocation;
using qhost::validate::NoteFree;
using qhost::validate::NoteReallocation;

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}

#define QHOST_STAND_IN extern "C" __attribute__((visibility("default")))

QHOST_STAND_IN void* malloc(std::size_t size) {
  void* p = __libc_malloc(size);
  NoteAllocation(Allocator::kMalloc, p, size);
  return p;
}
QHOST_STAND_IN void* calloc(std::size_t count, std::size_t size) {
  void* p = __libc_calloc(count, size);
  // If count * size overflows, the C library's calloc has failed, and with a null `p` the wrapped
  // product is not used.
  NoteAllocation(Allocator::kCalloc, p, count * size);
  return p;
}
QHOST_STAND_IN void* realloc(void* from, std::size_t size) {
  void* p = __libc_realloc(from, size);
  // Growing a block from 32 to 64 bytes leaves the number of blocks alone and adds 32 bytes. A
  // null `from` only adds a block; size 0 with a null result only removes one.
  NoteReallocation(Allocator::kRealloc, from, p, size);
  return p;
}
QHOST_STAND_IN void free(void* p) {
  NoteFree(Allocator::kFree, p);
  __libc_free(p);
}
QHOST_STAND_IN void* memalign(std::size_t alignment, std::size_t size) {
  void* p = __libc_memalign(alignment, size);
  NoteAllocation(Allocator::kAligned, p, size);
  return p;
}
QHOST_STAND_IN void* aligned_alloc(std::size_t alignment, std::size_t size) {
  // memalign above notes the call, so noting it here too would count it twice.
  return memalign(alignment, size);
}
QHOST_STAND_IN int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  // Refused before anything is allocated or counted. With 8-byte pointers, 4 fails the first test
  // (4 % 8 is 4) and 24 the second (24 & 23 is 16), while 16 passes both.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = memalign(alignment, size);
  // Failure is told by the return value and leaves `*out` as it was; memalign has already counted
  // the failed call.
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
QHOST_STAND_IN void* valloc(std::size_t size) {
  void* p = __libc_valloc(size);
  NoteAllocation(Allocator::kAligned, p, size);
  return p;
}
QHOST_STAND_IN void* pvalloc(std::size_t size) {
  void* p = __libc_pvalloc(size);
  // Notes the bytes asked for, not the whole pages that pvalloc rounds them up to.
  NoteAllocation(Allocator::kAligned, p, size);
  return p;
}

// ---- operator new and delete, every form ------------------------------------

namespace {

/// A block for operator new, trying again after the new-handler as the
/// standard's allocation does; null when there is no handler left.
void* NewBlock(std::size_t size, std::size_t alignment) {
  // operator new must return a non-null pointer even for 0 bytes, so one byte is asked for, while
  // the notes keep the size of 0.
  const std::size_t n = size == 0 ? 1 : size;
  for (;;) {
    void* p = alignment != 0 ? __libc_memalign(alignment, n) : __libc_malloc(n);
    if (p != nullptr) {
      NoteAllocation(Allocator::kNew, p, size);
      return p;
    }
    // Read anew in each round, since a handler may install another one or remove itself.
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      // However many rounds were tried, a failed request counts as one call, and the null pointer
      // keeps it out of the blocks in use.
      NoteAllocation(Allocator::kNew, nullptr, size);
      return nullptr;
    }
    handler();
  }
}
void* NewOrThrow(std::size_t size, std::size_t alignment) {
  void* p = NewBlock(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// One body serves every form of delete: __libc_free takes blocks from __libc_malloc and
// __libc_memalign alike, so the forms below can ignore the size and alignment they are given.
void Delete(void* p) {
  NoteFree(Allocator::kDelete, p);
  __libc_free(p);
}

}  // namespace

#define QHOST_OPERATOR __attribute__((visibility("default")))
using Align = std::align_val_t;
using NoThrow = std::nothrow_t;

QHOST_OPERATOR void* operator new(std::size_t n) {
  return NewOrThrow(n, 0);
}
QHOST_OPERATOR void* operator new[](std::size_t n) {
  return NewOrThrow(n, 0);
}
QHOST_OPERATOR void* operator new(std::size_t n, const NoThrow&) noexcept {
  return NewBlock(n, 0);
}
QHOST_OPERATOR void* operator new[](std::size_t n, const NoThrow&) noexcept {
  return NewBlock(n, 0);
}
QHOST_OPERATOR void* operator new(std::size_t n, Align a) {
  return NewOrThrow(n, static_cast<std::size_t>(a));
}
QHOST_OPERATOR void* operator new[](std::size_t n, Align a) {
  return NewOrThrow(n, static_cast<std::size_t>(a));
}
QHOST_OPERATOR void* operator new(std::size_t n, Align a, const NoThrow&) noexcept {
  return NewBlock(n, static_cast<std::size_t>(a));
}
QHOST_OPERATOR void* operator new[](std::size_t n, Align a, const NoThrow&) noexcept {
  return NewBlock(n, static_cast<std::size_t>(a));
}
QHOST_OPERATOR void operator delete(void* p) noexcept {
  Delete(p);
}
QHOST_OPERATOR void operator delete[](void* p) noexcept {
  Delete(p);
}
QHOST_OPERATOR void operator delete(void* p, std::size_t) noexcept {
  Delete(p);
}
QHOST_OPERATOR void operator delete[](void* p, std::size_t) noexcept {
  Delete(p);
}
QHOST_OPERATOR void operator delete(void* p, const NoThrow&) noexcept {
  Delete(p);
}
QHOST_OPERATOR void operator delete[](void* p, const NoThrow&) noexcept {
  Delete(p);
}
QHOST_OPERATOR void operator delete(void* p, Align) noexcept {
  Delete(p);
}
QHOST_OPERATOR void operator delete[](void* p, Align) noexcept {
  Delete(p);
}
QHOST_OPERATOR void operator delete(void* p, std::size_t, Align) noexcept {
  Delete(p);
}
QHOST_OPERATOR void operator delete[](void* p, std::size_t, Align) noexcept {
  Delete(p);
}
QHOST_OPERATOR void operator delete(void* p, Align, const NoThrow&) noexcept {
  Delete(p);
}
QHOST_OPERATOR void operator delete[](void* p, Align, const NoThrow&) noexcept {
  Delete(p);
}

#endif  // stand-ins

#endif  // !_WIN32
