// The lock, wait and lookup functions as the validator sees them on Linux:
// the tool defines each of them, noting the call and forwarding it to the
// C library's own; the executable exports them (StandInExports.list), so a
// loaded module binds to these. A lock taken without contention makes no
// system call, which is why these are needed beside the trap of every
// system call (SystemCallTrap.h); a contended one, a sleep, a file or a
// mapping is trapped there whatever function makes it.
//
// dlsym is among them: it takes the loader's lock, and for the name of any
// function here it answers with the stand-in, so that a module that looks
// a lock up by name still calls the one that is seen. (It forwards to the
// C library's with the tool as the caller: for RTLD_NEXT, the objects after
// the tool rather than after the module.)
//
// ThreadSanitizer owns the lock functions, and a sanitizer's runtime looks
// its own functions up with dlsym: there the trap of system calls sees what
// the stand-ins missing would.
namespace qhost::validate {
/// Referenced from BlockingWatch.cpp, so that a program takes this file's
/// stand-ins from the library even where a runtime it links first (a
/// sanitizer's) defines the same names.
extern const bool kBlockingStandInsLinked = true;
}  // namespace qhost::validate

#if !defined(_WIN32)

#include "host/validate/AllocationWatch.h"

#if !defined(QHOST_SANITIZER_LOCKS) && defined(__GLIBC__)

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <threads.h>
#include <time.h>

#include <atomic>
#include <cstring>

#include "host/validate/BlockingWatch.h"

using qhost::validate::NoteBlockingCall;

namespace {

using Lookup = void* (*)(void*, const char*);

/// The C library's dlsym, found by version: the one of C libraries that
/// keep it in libc (2.34 on), then the first ones of each processor.
Lookup RealDlsym() {
  static std::atomic<Lookup> found{nullptr};
  Lookup fn = found.load(std::memory_order_acquire);
  if (fn != nullptr) return fn;
  for (const char* version : {"GLIBC_2.34", "GLIBC_2.2.5", "GLIBC_2.0"}) {
    void* symbol = dlvsym(RTLD_NEXT, "dlsym", version);
    if (symbol != nullptr) {
      std::memcpy(&fn, &symbol, sizeof(fn));
      break;
    }
  }
  found.store(fn, std::memory_order_release);
  return fn;
}

/// The C library's function `name`, found once into `slot`.
template <class Fn>
Fn Next(std::atomic<Fn>& slot, const char* name) {
  Fn fn = slot.load(std::memory_order_acquire);
  if (fn == nullptr) {
    void* symbol = RealDlsym()(RTLD_NEXT, name);
    std::memcpy(&fn, &symbol, sizeof(fn));
    slot.store(fn, std::memory_order_release);
  }
  return fn;
}

}  // namespace

// Every function stood in for: X(result, name, parameters, arguments).
// clang-format off
#define QHOST_BLOCKING_FUNCTIONS(X)                                                                \
  X(int, pthread_mutex_lock,       (pthread_mutex_t* m), (m))                                      \
  X(int, pthread_mutex_trylock,    (pthread_mutex_t* m), (m))                                      \
  X(int, pthread_mutex_timedlock,  (pthread_mutex_t* m, const timespec* t), (m, t))                \
  X(int, pthread_mutex_clocklock,  (pthread_mutex_t* m, clockid_t c, const timespec* t), (m, c, t))\
  X(int, pthread_rwlock_rdlock,    (pthread_rwlock_t* l), (l))                                     \
  X(int, pthread_rwlock_wrlock,    (pthread_rwlock_t* l), (l))                                     \
  X(int, pthread_rwlock_tryrdlock, (pthread_rwlock_t* l), (l))                                     \
  X(int, pthread_rwlock_trywrlock, (pthread_rwlock_t* l), (l))                                     \
  X(int, pthread_spin_lock,        (pthread_spinlock_t* l), (l))                                   \
  X(int, pthread_spin_trylock,     (pthread_spinlock_t* l), (l))                                   \
  X(int, pthread_cond_wait,        (pthread_cond_t* c, pthread_mutex_t* m), (c, m))                \
  X(int, pthread_cond_timedwait,   (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t),     \
                                   (c, m, t))                                                      \
  X(int, pthread_barrier_wait,     (pthread_barrier_t* b), (b))                                    \
  X(int, pthread_join,             (pthread_t t, void** r), (t, r))                                \
  X(int, sem_wait,                 (sem_t* s), (s))                                                \
  X(int, sem_trywait,              (sem_t* s), (s))                                                \
  X(int, sem_timedwait,            (sem_t* s, const timespec* t), (s, t))                          \
  X(int, mtx_lock,                 (mtx_t* m), (m))                                                \
  X(int, mtx_trylock,              (mtx_t* m), (m))                                                \
  X(int, mtx_timedlock,            (mtx_t* m, const timespec* t), (m, t))                          \
  X(int, cnd_wait,                 (cnd_t* c, mtx_t* m), (c, m))                                   \
  X(int, cnd_timedwait,            (cnd_t* c, mtx_t* m, const timespec* t), (c, m, t))
// clang-format on

#define QHOST_STAND_IN extern "C" __attribute__((visibility("default")))

#define QHOST_DEFINE_STAND_IN(R, name, params, args) \
  QHOST_STAND_IN R name params {                     \
    static std::atomic<R(*) params> next{nullptr};   \
    NoteBlockingCall(#name);                         \
    return Next(next, #name) args;                   \
  }
QHOST_BLOCKING_FUNCTIONS(QHOST_DEFINE_STAND_IN)
#undef QHOST_DEFINE_STAND_IN

#if !defined(QHOST_SANITIZER_ALLOCATOR)

namespace {

/// The stand-in of the function `name`, or null.
void* StandInNamed(const char* name) {
  struct Entry {
    const char* name;
    void* address;
  };
#define QHOST_ENTRY(R, fn, params, args) {#fn, reinterpret_cast<void*>(&::fn)},
  static const Entry kEntries[] = {QHOST_BLOCKING_FUNCTIONS(QHOST_ENTRY)};
#undef QHOST_ENTRY
  for (const Entry& e : kEntries) {
    if (std::strcmp(e.name, name) == 0) return e.address;
  }
  return nullptr;
}

}  // namespace

QHOST_STAND_IN void* dlsym(void* handle, const char* name) {
  NoteBlockingCall("dlsym");
  void* found = RealDlsym()(handle, name);
  void* standIn = found != nullptr ? StandInNamed(name) : nullptr;
  return standIn != nullptr ? standIn : found;
}

#endif  // dlsym

#endif  // stand-ins

#endif  // !_WIN32
