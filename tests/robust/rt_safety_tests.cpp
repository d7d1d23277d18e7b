// Process is real-time safe: no allocation and no lock, in every format and
// on every silent path.
//
// This binary replaces malloc, calloc, realloc, free, the aligned allocators,
// every form of operator new and delete, pthread_mutex_lock / trylock /
// unlock, the other blocking primitives (read-write and spin locks,
// condition and semaphore waits) and the usual system call wrappers with
// versions that count their calls while the calling thread is inside a
// measured region, then forward to the C library. The module is loaded at
// run time and binds to these definitions, since the executable's symbols
// come first. The same definitions can make every allocation fail, to see
// the effect's creation run out of memory. Built only without sanitizers,
// which own malloc.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "host/core/Block.h"
#if QHOST_HAVE_RENDER
#include "host/core/Module.h"
#include "host/patch/Patch.h"
#include "host/render/Engine.h"
#endif
#include "tests/support/LockFreeHost.h"
#include "tests/support/ModuleFixture.h"
#include "tests/support/PropertyAccess.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

thread_local bool tMeasuring = false;
thread_local bool tOutOfMemory = false;  ///< every allocation on this thread fails
std::atomic<long> gAllocations{0};
std::atomic<long> gLocks{0};
std::atomic<long> gSystemCalls{0};

void CountAllocation() {
  if (tMeasuring) gAllocations.fetch_add(1, std::memory_order_relaxed);
}
void CountLock() {
  if (tMeasuring) gLocks.fetch_add(1, std::memory_order_relaxed);
}
void CountSystemCall() {
  if (tMeasuring) gSystemCalls.fetch_add(1, std::memory_order_relaxed);
}

void* AlignedAllocate(std::size_t alignment, std::size_t size) {
  CountAllocation();
  return tOutOfMemory ? nullptr : __libc_memalign(alignment, size);
}

using MutexFn = int (*)(pthread_mutex_t*);

/// The C library's function `name`, found once; while it is being found
/// (the lookup may itself lock), calls pass through as successful.
MutexFn RealMutexFn(std::atomic<MutexFn>& slot, const char* name) {
  thread_local bool resolving = false;
  MutexFn fn = slot.load(std::memory_order_acquire);
  if (fn == nullptr && !resolving) {
    resolving = true;
    fn = reinterpret_cast<MutexFn>(dlsym(RTLD_NEXT, name));
    resolving = false;
    slot.store(fn, std::memory_order_release);
  }
  return fn;
}

std::atomic<MutexFn> gLock{nullptr}, gTryLock{nullptr}, gUnlock{nullptr};

int ForwardMutex(std::atomic<MutexFn>& slot, const char* name, pthread_mutex_t* m) {
  CountLock();
  const MutexFn fn = RealMutexFn(slot, name);
  return fn != nullptr ? fn(m) : 0;
}

}  // namespace

// ---- Interposed C functions -------------------------------------------------

#define QUIVLET_INTERPOSE extern "C" __attribute__((visibility("default")))

QUIVLET_INTERPOSE void* malloc(std::size_t size) {
  CountAllocation();
  return tOutOfMemory ? nullptr : __libc_malloc(size);
}
QUIVLET_INTERPOSE void* calloc(std::size_t count, std::size_t size) {
  CountAllocation();
  return tOutOfMemory ? nullptr : __libc_calloc(count, size);
}
QUIVLET_INTERPOSE void* realloc(void* p, std::size_t size) {
  CountAllocation();
  return tOutOfMemory ? nullptr : __libc_realloc(p, size);
}
QUIVLET_INTERPOSE void free(void* p) {
  CountAllocation();
  __libc_free(p);
}
QUIVLET_INTERPOSE void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return AlignedAllocate(alignment, size);
}
QUIVLET_INTERPOSE void* memalign(std::size_t alignment, std::size_t size) {
  return AlignedAllocate(alignment, size);
}
QUIVLET_INTERPOSE int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* p = AlignedAllocate(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
QUIVLET_INTERPOSE int pthread_mutex_lock(pthread_mutex_t* m) {
  return ForwardMutex(gLock, "pthread_mutex_lock", m);
}
QUIVLET_INTERPOSE int pthread_mutex_trylock(pthread_mutex_t* m) {
  return ForwardMutex(gTryLock, "pthread_mutex_trylock", m);
}
QUIVLET_INTERPOSE int pthread_mutex_unlock(pthread_mutex_t* m) {
  return ForwardMutex(gUnlock, "pthread_mutex_unlock", m);
}

// The other calls that block or enter the kernel. Each finds the C
// library's function on its first call; the pointer is a plain static with
// a constant initialiser, so no guard variable (whose lock could come back
// here) is involved.
namespace {
template <class Fn>
Fn NextDefinition(Fn& slot, const char* name) {
  if (slot == nullptr) {
    void* symbol = dlsym(RTLD_NEXT, name);
    std::memcpy(&slot, &symbol, sizeof(slot));
  }
  return slot;
}
}  // namespace

#define QUIVLET_COUNTED(result, name, count, params, args) \
  QUIVLET_INTERPOSE result name params {                   \
    static result(*next) params = nullptr;                 \
    count();                                               \
    return NextDefinition(next, #name) args;               \
  }

QUIVLET_COUNTED(int, pthread_rwlock_rdlock, CountLock, (pthread_rwlock_t * l), (l))
QUIVLET_COUNTED(int, pthread_rwlock_wrlock, CountLock, (pthread_rwlock_t * l), (l))
QUIVLET_COUNTED(int, pthread_spin_lock, CountLock, (pthread_spinlock_t * l), (l))
QUIVLET_COUNTED(int, pthread_cond_wait, CountLock, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
QUIVLET_COUNTED(int, sem_wait, CountLock, (sem_t * s), (s))
QUIVLET_COUNTED(ssize_t, write, CountSystemCall, (int fd, const void* data, std::size_t n),
                (fd, data, n))
QUIVLET_COUNTED(ssize_t, read, CountSystemCall, (int fd, void* data, std::size_t n), (fd, data, n))
QUIVLET_COUNTED(int, close, CountSystemCall, (int fd), (fd))
QUIVLET_COUNTED(void*, mmap, CountSystemCall,
                (void* a, std::size_t n, int prot, int flags, int fd, off_t off),
                (a, n, prot, flags, fd, off))
QUIVLET_COUNTED(int, munmap, CountSystemCall, (void* a, std::size_t n), (a, n))
QUIVLET_COUNTED(int, nanosleep, CountSystemCall, (const struct timespec* a, struct timespec* b),
                (a, b))
QUIVLET_COUNTED(int, clock_nanosleep, CountSystemCall,
                (clockid_t c, int f, const struct timespec* a, struct timespec* b), (c, f, a, b))
QUIVLET_COUNTED(int, sched_yield, CountSystemCall, (), ())

QUIVLET_INTERPOSE int open(const char* path, int flags, ...) {
  static int (*next)(const char*, int, ...) = nullptr;
  CountSystemCall();
  std::va_list args;
  va_start(args, flags);
  const auto mode = static_cast<mode_t>(va_arg(args, int));
  va_end(args);
  return NextDefinition(next, "open")(path, flags, mode);
}
QUIVLET_INTERPOSE long syscall(long number, ...) {
  static long (*next)(long, ...) = nullptr;
  CountSystemCall();
  std::va_list args;
  va_start(args, number);
  long a[6];
  for (long& x : a) x = va_arg(args, long);
  va_end(args);
  return NextDefinition(next, "syscall")(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// ---- Interposed operator new and delete, every form -------------------------

#define QUIVLET_OPERATOR __attribute__((visibility("default")))

namespace {
void* NewOrThrow(std::size_t size) {
  CountAllocation();
  void* p = tOutOfMemory ? nullptr : __libc_malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* NewAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
  void* p = AlignedAllocate(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void Delete(void* p) {
  CountAllocation();
  __libc_free(p);
}
}  // namespace

QUIVLET_OPERATOR void* operator new(std::size_t n) {
  return NewOrThrow(n);
}
QUIVLET_OPERATOR void* operator new[](std::size_t n) {
  return NewOrThrow(n);
}
QUIVLET_OPERATOR void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  CountAllocation();
  return tOutOfMemory ? nullptr : __libc_malloc(n == 0 ? 1 : n);
}
QUIVLET_OPERATOR void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  CountAllocation();
  return tOutOfMemory ? nullptr : __libc_malloc(n == 0 ? 1 : n);
}
QUIVLET_OPERATOR void* operator new(std::size_t n, std::align_val_t a) {
  return NewAlignedOrThrow(n, a);
}
QUIVLET_OPERATOR void* operator new[](std::size_t n, std::align_val_t a) {
  return NewAlignedOrThrow(n, a);
}
QUIVLET_OPERATOR void* operator new(std::size_t n, std::align_val_t a,
                                    const std::nothrow_t&) noexcept {
  return AlignedAllocate(static_cast<std::size_t>(a), n == 0 ? 1 : n);
}
QUIVLET_OPERATOR void* operator new[](std::size_t n, std::align_val_t a,
                                      const std::nothrow_t&) noexcept {
  return AlignedAllocate(static_cast<std::size_t>(a), n == 0 ? 1 : n);
}
QUIVLET_OPERATOR void operator delete(void* p) noexcept {
  Delete(p);
}
QUIVLET_OPERATOR void operator delete[](void* p) noexcept {
  Delete(p);
}
QUIVLET_OPERATOR void operator delete(void* p, std::size_t) noexcept {
  Delete(p);
}
QUIVLET_OPERATOR void operator delete[](void* p, std::size_t) noexcept {
  Delete(p);
}
QUIVLET_OPERATOR void operator delete(void* p, const std::nothrow_t&) noexcept {
  Delete(p);
}
QUIVLET_OPERATOR void operator delete[](void* p, const std::nothrow_t&) noexcept {
  Delete(p);
}
QUIVLET_OPERATOR void operator delete(void* p, std::align_val_t) noexcept {
  Delete(p);
}
QUIVLET_OPERATOR void operator delete[](void* p, std::align_val_t) noexcept {
  Delete(p);
}
QUIVLET_OPERATOR void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  Delete(p);
}
QUIVLET_OPERATOR void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  Delete(p);
}
QUIVLET_OPERATOR void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  Delete(p);
}
QUIVLET_OPERATOR void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  Delete(p);
}

namespace {

namespace ops = qhost::ops;
using qhost::Block;

struct Counts {
  long allocations;
  long locks;
  long systemCalls;
};

/// Runs `fn` with this thread's calls counted.
template <class Fn>
Counts Measure(Fn&& fn) {
  gAllocations.store(0);
  gLocks.store(0);
  gSystemCalls.store(0);
  tMeasuring = true;
  fn();
  tMeasuring = false;
  return {gAllocations.load(), gLocks.load(), gSystemCalls.load()};
}

// The counters see what happens inside a measured region, so a zero below
// means none happened rather than that nothing was watched.
TEST(RealTimeProbe, CountsAllocationsAndLocksInsideTheRegionOnly) {
  void* (*volatile allocate)(std::size_t) = &malloc;
  void (*volatile release)(void*) = &free;
  std::mutex mutex;
  // Escapes a pointer, so that the optimiser may not drop the allocation
  // behind it (a new-expression whose result goes unused may be elided).
  const auto keep = [](void* p) { asm volatile("" : : "r"(p) : "memory"); };

  const Counts inside = Measure([&] {
    release(allocate(16));
    auto* boxed = new int(5);
    keep(boxed);
    delete boxed;
    std::vector<double> grown(100);
    keep(grown.data());
    mutex.lock();
    mutex.unlock();
    (void)mutex.try_lock();
    mutex.unlock();
  });
  EXPECT_GE(inside.allocations, 6);  // malloc, free, new, delete, vector's pair
  EXPECT_GE(inside.locks, 4);

  release(allocate(16));
  mutex.lock();
  mutex.unlock();
  const Counts outside = Measure([] {});
  EXPECT_EQ(outside.allocations, 0);
  EXPECT_EQ(outside.locks, 0);
}

// The further lock kinds and the system call wrappers are counted too, and
// so are the module's own calls: its allocation in LoadEffect and its release
// in UnLoadEffect.
TEST(RealTimeProbe, CountsFurtherLocksSystemCallsAndTheModulesOwnCalls) {
  pthread_rwlock_t rwlock = PTHREAD_RWLOCK_INITIALIZER;
  const Counts inside = Measure([&] {
    pthread_rwlock_rdlock(&rwlock);
    pthread_rwlock_unlock(&rwlock);
    pthread_rwlock_wrlock(&rwlock);
    pthread_rwlock_unlock(&rwlock);
    sched_yield();
    (void)write(-1, "", 0);
  });
  EXPECT_GE(inside.locks, 2);
  EXPECT_GE(inside.systemCalls, 2);

  qhost::Module module(qtest::ModulePath());
  qtest::LockFreeHost host;
  TAEffect* effect = nullptr;
  const Counts load = Measure([&] { effect = module.loadEffect()(&host.Callback, &host, 0); });
  ASSERT_NE(effect, nullptr);
  const Counts unload = Measure([&] { module.unloadEffect()(effect); });
  EXPECT_GE(load.allocations, 1);
  EXPECT_GE(unload.allocations, 1);
}

// Out of memory, LoadEffect returns null without calling the host, and the
// module stays usable.
TEST(RealTimeProbe, LoadEffectReturnsNullWhenMemoryRunsOut) {
  qhost::Module module(qtest::ModulePath());
  qtest::LockFreeHost host;
  tOutOfMemory = true;
  TAEffect* effect = module.loadEffect()(&host.Callback, &host, 0);
  tOutOfMemory = false;
  EXPECT_EQ(effect, nullptr);
  EXPECT_EQ(host.Total(), 0);
  EXPECT_EQ(module.unloadEffect()(effect), 1);

  TAEffect* next = module.loadEffect()(&host.Callback, &host, 0);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(host.Total(), 2);
  module.unloadEffect()(next);
}

struct RtCase {
  const char* name;
  uint32_t flags;
  int32_t count;
  int32_t rate;
  int32_t mute;
  bool phase, ampl, out;
};

void PrintTo(const RtCase& c, std::ostream* os) {
  *os << c.name;
}

class RealTime : public qtest::ModuleTest, public ::testing::WithParamInterface<RtCase> {};

TEST_P(RealTime, ProcessAllocatesNothingAndTakesNoLock) {
  const RtCase c = GetParam();
  auto effect = NewEffect();
  qtest::Settings::SetSampleRate(effect->get(), c.rate);
  qtest::Settings::SetMute(effect->get(), c.mute);
  ops::Reset(effect->get());

  std::vector<double> phase(1024, 0.25), ampl(1024, 0.5), out(1024);
  Block block;
  *block.phase.record() = {c.phase ? phase.data() : nullptr, c.flags, 0, c.count};
  *block.ampl.record() = {c.ampl ? ampl.data() : nullptr, c.flags, 0, c.count};
  *block.out.record() = {c.out ? out.data() : nullptr, c.flags, 0, c.count};

  int32_t result = 0;
  // Two blocks: the first call and one in steady state.
  const Counts counts = Measure([&] {
    result = block.Run(effect->get());
    result &= block.Run(effect->get());
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(counts.allocations, 0);
  EXPECT_EQ(counts.locks, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RealTime,
    ::testing::Values(RtCase{"int16", ta::kPinInt16, 1000, 48000, 0, true, true, true},
                      RtCase{"int32", ta::kPinInt32, 1000, 48000, 0, true, true, true},
                      RtCase{"float32", ta::kPinFloat32, 1000, 48000, 0, true, true, true},
                      RtCase{"float64", ta::kPinFloat64, 1000, 48000, 0, true, true, true},
                      RtCase{"float64_alt", ta::kPinFloat64Alt, 777, 44100, 0, true, true, true},
                      RtCase{"muted", ta::kPinFloat64, 1000, 48000, 1, true, true, true},
                      RtCase{"no_phase", ta::kPinInt16, 1000, 48000, 0, false, true, true},
                      RtCase{"no_ampl", ta::kPinFloat32, 1000, 48000, 0, true, false, true},
                      RtCase{"no_output", ta::kPinFloat64, 1000, 48000, 0, true, true, false},
                      RtCase{"rate_zero", ta::kPinFloat64, 1000, 0, 0, true, true, true},
                      RtCase{"unknown_flags", 0x10, 1000, 48000, 0, true, true, true},
                      RtCase{"negative_count", ta::kPinFloat64, -5, 48000, 0, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A long run ---------------------------------------------------------------

class RealTimeLongRun : public ::testing::TestWithParam<qhost::SampleFormat> {};

// 100,000 blocks per format, of 0 to 511 samples, with the settings changed
// between blocks through the table (mute, frequency, note position, pin
// format, sample rate including 0 and negative, pin data type), a Reset now
// and then, and blocks with an input or the output missing. Nothing counted
// may happen inside Process or Reset, and every sample must be written.
TEST_P(RealTimeLongRun, ProcessAndResetStayRealTimeSafe) {
  const qhost::FormatInfo& format = qhost::Info(GetParam());
  qhost::Module module(qtest::ModulePath());
  qtest::LockFreeHost host;
  TAEffect* effect = module.loadEffect()(&host.Callback, &host, 0);
  ASSERT_NE(effect, nullptr);

  constexpr int kBlocks = 100'000;
  constexpr int32_t kMaxCount = 512;
  const double amplitude = format.isInteger ? 1000 : 1;
  qhost::Block block(format.format, kMaxCount);
  block.phase.Fill(format.isInteger ? 1 : 0.25);
  block.ampl.Fill(amplitude);

  const double frequencies[] = {440.0, 20000.0, 0.0, 1000.0, 3.0};
  const std::array<double, 3> pitches[] = {{4, 9, 0}, {9, 11, 50}, {-11, 0, -50}, {12, 5.5, -70}};
  const int32_t rates[] = {48000, 44100, 0, 96000, -1, 8000};
  uint32_t random = 12345;
  auto next = [&random] {
    random = random * 1664525u + 1013904223u;
    return random >> 8;
  };

  Counts total{0, 0, 0};
  long samples = 0, nonzero = 0, outOfRange = 0;
  for (int b = 0; b < kBlocks; ++b) {
    const uint32_t change = next() % 16;
    if (change == 0) {
      int32_t mute = static_cast<int32_t>(next() % 4 == 0);
      ops::SetProperty(effect, 1, &mute);
    } else if (change == 1) {
      double f = frequencies[next() % std::size(frequencies)];
      ops::SetProperty(effect, 2, &f);
    } else if (change == 2) {
      std::array<double, 3> pitch = pitches[next() % std::size(pitches)];
      ops::SetProperty(effect, 3, pitch.data());
    } else if (change == 3) {
      ops::SampleRateChanged(effect, rates[next() % std::size(rates)], 1);
    } else if (change == 4) {
      const int32_t types[] = {ta::kPinInt16, ta::kPinInt32, ta::kPinFloat32, ta::kPinFloat64};
      ops::PinTypeChanged(effect, types[next() % 4], 1);
    } else if (change == 5) {
      std::array<uint8_t, ta::kPinFormatRecordSize> record{};
      ops::GetProperty(effect, 0, record.data());
      ops::SetProperty(effect, 0, record.data());
    }
    const uint32_t shape = next() % 32;  // now and then an input or the output missing
    const auto count = static_cast<int32_t>(next() % kMaxCount);
    *block.phase.record() = {shape == 0 ? nullptr : block.phase.data(), format.flag, 0, count};
    *block.ampl.record() = {shape == 1 ? nullptr : block.ampl.data(), format.flag, 0, count};
    *block.out.record() = {shape == 2 ? nullptr : block.out.data(), format.flag, 0, count};
    block.out.FillBytes(0x5A);  // far outside the amplitude in every format
    const Counts counts = Measure([&] {
      if (b % 1000 == 0) ops::Reset(effect);
      block.Run(effect);
    });
    total.allocations += counts.allocations;
    total.locks += counts.locks;
    total.systemCalls += counts.systemCalls;
    if (block.out.record()->data == nullptr) continue;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
      const double v = block.out.Get(i);
      if (!(std::fabs(v) <= amplitude)) ++outOfRange;
      if (v != 0) ++nonzero;
    }
    samples += count;
  }
  module.unloadEffect()(effect);

  std::printf(
      "%s: %d blocks, %ld samples (%ld not zero); inside Process/Reset: %ld "
      "allocations, %ld lock operations, %ld system calls\n",
      format.name, kBlocks, samples, nonzero, total.allocations, total.locks, total.systemCalls);
  EXPECT_EQ(total.allocations, 0);
  EXPECT_EQ(total.locks, 0);
  EXPECT_EQ(total.systemCalls, 0);
  EXPECT_EQ(outOfRange, 0) << "samples unwritten or beyond the amplitude";
  EXPECT_GT(nonzero, samples / 4) << "too few blocks rendered to prove anything";
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, RealTimeLongRun,
                         ::testing::Values(qhost::SampleFormat::kInt16, qhost::SampleFormat::kInt32,
                                           qhost::SampleFormat::kFloat32,
                                           qhost::SampleFormat::kFloat64),
                         [](const auto& info) { return qhost::Info(info.param).name; });

#if QHOST_HAVE_RENDER

// The render engine, built, plays its blocks without allocating, locking or
// a system call of its own: every kind of event queued and played, voices
// taken over, notes gliding, bent and held by the pedal, a wire ramped.
TEST(RealTimeEngine, ProcessAllocatesNothing) {
  const qhost::Module module(QUIVLET_MODULE_PATH);
  const qhost::Patch patch = qhost::ParsePatch(R"({"sample_rate": 48000, "block_size": 64,
      "operators": {"drone": {"Frequency": 55}},
      "voice": {"operators": {"m": {"ratio": 2, "detune": 3}, "c": {"pan": 0.3}},
                "envelopes": {"i": {"decay": 0.2, "sustain": 0.1, "curve": "exp", "velocity": 1},
                              "a": {"attack": 0.001, "decay": 0.3, "sustain": 0.5,
                                    "release": 0.01}},
                "wires": [{"env": "i", "to": "m.ampl"},
                          {"from": "m", "to": "c.phase", "gain": 2, "name": "index"},
                          {"env": "a", "to": "c.ampl"}]},
      "voices": 4, "glide": 0.01, "vibrato": {"rate": 6, "depth": 10}})",
                                               "p.json");
  qhost::Engine engine(module, patch, qhost::ResolveSettings(patch, {}));
  const std::size_t drone = *engine.FindOperator("drone");
  auto number = [](double v) {
    qhost::PropertyValue value;
    value.numbers = {v};
    value.line = 1;
    return value;
  };
  const qhost::PropertySetting pitch =
      qhost::ResolveSetting(patch, "drone", engine.PropertiesOf(drone), "Frequency", number(82.5));
  const qhost::PropertySetting mute = qhost::ResolveSetting(
      patch, "c", engine.PropertiesOf(*engine.FindOperator("c")), "Mute", number(0));
  std::vector<double> left(64), right(64);
  double* out[] = {left.data(), right.data()};
  Counts total{0, 0, 0};
  uint32_t note = 0;
  for (int block = 0; block < 2000; ++block) {
    using K = qhost::EngineEvent::Kind;
    const Counts counts = Measure([&] {
      for (uint32_t k = 0; k < 3; ++k) {
        qhost::EngineEvent on;
        on.kind = K::kNoteOn;
        on.frame = 7 * k;
        on.note = note++;
        on.value = 0.2 * k + 0.3;
        on.pitch = qhost::MidiNotePitch(48 + static_cast<int>((block * 7 + k * 5) % 36));
        engine.Queue(on);
        qhost::EngineEvent off = on;
        off.kind = K::kNoteOff;
        off.note = k == 0 || on.note < 5 ? on.note : on.note - 5;  // some notes end at once
        off.frame = 30 + k;
        engine.Queue(off);
      }
      qhost::EngineEvent control;
      control.kind = K::kControl;
      control.frame = 11;
      control.sustain = block % 10 < 3;
      control.value = control.sustain ? (block % 10 == 0 ? 1 : 0) : (block % 7) / 7.0 - 0.4;
      engine.Queue(control);
      qhost::EngineEvent setting;
      setting.kind = K::kSetting;
      setting.frame = 20;
      setting.target = block % 2 == 0 ? drone : *engine.FindOperator("c");
      setting.setting = block % 2 == 0 ? &pitch : &mute;
      setting.continuous = block % 2 == 0;
      engine.Queue(setting);
      qhost::EngineEvent gain;
      gain.kind = K::kWireGain;
      gain.frame = 40;
      gain.target = *engine.FindWire("index");
      gain.value = 1 + block % 3;
      gain.ramp = 500;
      engine.Queue(gain);
      engine.Process(64, out);
    });
    total.allocations += counts.allocations;
    total.locks += counts.locks;
    total.systemCalls += counts.systemCalls;
  }
  std::printf(
      "2000 blocks, %u notes, %zu taken over, %zu voices used: %ld allocations, %ld lock "
      "operations, %ld system calls\n",
      note, engine.steals(), engine.voicesUsed(), total.allocations, total.locks,
      total.systemCalls);
  EXPECT_GT(engine.steals(), 0u) << "no voice was taken over";
  EXPECT_EQ(engine.voicesUsed(), 4u);
  EXPECT_EQ(total.allocations, 0);
  EXPECT_EQ(total.locks, 0);
  EXPECT_EQ(total.systemCalls, 0);
}

#endif

}  // namespace
