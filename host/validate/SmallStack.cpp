// One small-stack thread at a time: its state is global, so that the fault
// handlers and the watch's hooks find it without thread-local storage
// (which MinGW's runtime allocates on first use).
#include "host/validate/SmallStack.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "host/reference/CallTable.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace qhost::validate {

namespace {

constexpr uint64_t kPaint = 0xA5A5A5A5A5A5A5A5u;
/// Left unpainted below the frame that paints: its own frame's red zone.
constexpr uintptr_t kPaintMargin = 512;

std::size_t PageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

/// An address just below the caller's frame: this function's own frame,
/// as near the caller's stack pointer as the compiler can say.
[[gnu::noinline]] uintptr_t StackPointer() {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

}  // namespace

struct SmallStackThread::State {
  std::mutex mutex;
  std::condition_variable wake;
  const std::function<void()>* job = nullptr;
  bool done = false;
  bool stop = false;
  std::exception_ptr error;

  uintptr_t inaccessible = 0;  ///< the lowest address of the region below the stack
  uintptr_t limit = 0;         ///< the lowest address of the stack
  uintptr_t callerSp = 0;      ///< the frame of the call under way
  int depth = 0;
  std::size_t deepest[reference::kCallCount] = {};  ///< bytes, by call
#if defined(_WIN32)
  HANDLE thread = nullptr;
  DWORD id = 0;
#else
  pthread_t thread{};
  uint8_t* region = nullptr;
  std::size_t regionBytes = 0;
  std::vector<char> signalStack = std::vector<char>(64 * 1024);
#endif

  bool OnThisThread() const {
#if defined(_WIN32)
    return GetCurrentThreadId() == id;
#else
    return pthread_equal(pthread_self(), thread) != 0;
#endif
  }

  void Paint(uintptr_t below) const {
    if (below > limit + kPaintMargin) {
      // Word by word, from the top down: the pages of a Windows stack are
      // committed in that order.
      for (auto* p = reinterpret_cast<uint64_t*>((below - kPaintMargin) & ~uintptr_t{7});
           reinterpret_cast<uintptr_t>(p) > limit;) {
        *--p = kPaint;
      }
    }
  }

  uintptr_t Deepest() const {
    auto* p = reinterpret_cast<const uint64_t*>(limit);
    while (reinterpret_cast<uintptr_t>(p) < callerSp && *p == kPaint) ++p;
    return reinterpret_cast<uintptr_t>(p);
  }

  /// The thread's first frame: the stack set up, then calls until stopped.
  void Serve() {
    const uintptr_t top = StackPointer();
    const std::size_t page = PageSize();
    // Everything more than the small stack below this frame is made
    // inaccessible.
    limit = (top - kSmallStackBytes) & ~(page - 1);
#if defined(_WIN32)
    // The system reserves more than asked for: the pages below the limit
    // are committed inaccessible, so that the stack cannot grow there.
    MEMORY_BASIC_INFORMATION region{};
    VirtualQuery(reinterpret_cast<void*>(top), &region, sizeof(region));
    inaccessible = reinterpret_cast<uintptr_t>(region.AllocationBase) + page;
    Paint(top);
    if (limit > inaccessible) {
      VirtualAlloc(reinterpret_cast<void*>(inaccessible), limit - inaccessible, MEM_COMMIT,
                   PAGE_NOACCESS);
    }
#else
    stack_t alternate{};
    alternate.ss_sp = signalStack.data();
    alternate.ss_size = signalStack.size();
    sigaltstack(&alternate, nullptr);
    mprotect(region, limit - reinterpret_cast<uintptr_t>(region), PROT_NONE);
    inaccessible = reinterpret_cast<uintptr_t>(region);
    Paint(top);
#endif
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return job != nullptr || stop; });
      if (stop) break;
      lock.unlock();
      try {
        (*job)();
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      job = nullptr;
      done = true;
      wake.notify_all();
    }
#if !defined(_WIN32)
    alternate.ss_flags = SS_DISABLE;
    sigaltstack(&alternate, nullptr);
#endif
  }
};

namespace {

std::atomic<SmallStackThread::State*> gState{nullptr};

/// The state of the small-stack thread if the caller runs on it, or null.
SmallStackThread::State* OnSmallStack() {
  SmallStackThread::State* state = gState.load(std::memory_order_acquire);
  return state != nullptr && state->OnThisThread() ? state : nullptr;
}

#if defined(_WIN32)
DWORD WINAPI ThreadMain(void* state) {
  static_cast<SmallStackThread::State*>(state)->Serve();
  return 0;
}
#else
void* ThreadMain(void* state) {
  static_cast<SmallStackThread::State*>(state)->Serve();
  return nullptr;
}
#endif

}  // namespace

SmallStackThread::SmallStackThread() : state_(std::make_unique<State>()) {
  State* s = state_.get();
  // Room for the small stack below the thread's first frame, and above it
  // for what the system keeps at a thread stack's top.
  const std::size_t room = kSmallStackBytes + 64 * 1024;
#if defined(_WIN32)
  s->thread = CreateThread(nullptr, room, ThreadMain, s,
                           STACK_SIZE_PARAM_IS_A_RESERVATION | CREATE_SUSPENDED, &s->id);
  if (s->thread == nullptr) throw std::runtime_error("cannot start a thread with a small stack");
  gState.store(s, std::memory_order_release);
  ResumeThread(s->thread);
#else
  constexpr std::size_t kInaccessible = 16 * kSmallStackBytes;
  s->regionBytes = kInaccessible + room;
  void* mapped =
      mmap(nullptr, s->regionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::runtime_error("cannot map a small stack");
  s->region = static_cast<uint8_t*>(mapped);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, s->region + kInaccessible, room);
  gState.store(s, std::memory_order_release);
  const int r = pthread_create(&s->thread, &attr, ThreadMain, s);
  pthread_attr_destroy(&attr);
  if (r != 0) {
    gState.store(nullptr);
    munmap(s->region, s->regionBytes);
    throw std::runtime_error("cannot start a thread with a small stack: " +
                             std::string(std::strerror(r)));
  }
#endif
}

SmallStackThread::~SmallStackThread() {
  State* s = state_.get();
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->stop = true;
  }
  s->wake.notify_all();
#if defined(_WIN32)
  WaitForSingleObject(s->thread, INFINITE);
  CloseHandle(s->thread);
#else
  pthread_join(s->thread, nullptr);
  munmap(s->region, s->regionBytes);
#endif
  gState.store(nullptr, std::memory_order_release);
}

void SmallStackThread::Run(const std::function<void()>& fn) {
  State* s = state_.get();
  std::unique_lock<std::mutex> lock(s->mutex);
  s->job = &fn;
  s->done = false;
  s->error = nullptr;
  s->wake.notify_all();
  s->wake.wait(lock, [s] { return s->done; });
  if (s->error) std::rethrow_exception(s->error);
}

std::string SmallStackThread::StackUse() const {
  std::string out;
  for (int call = 0; call < reference::kCallCount; ++call) {
    const std::size_t bytes = state_->deepest[call];
    if (bytes == 0) continue;
    // At most the margin left unpainted: that much or less.
    char text[96];
    std::snprintf(text, sizeof(text), "%s%s %s%.1f KB", out.empty() ? "" : ", ",
                  reference::CallName(call), bytes <= kPaintMargin + 64 ? "under " : "",
                  static_cast<double>(bytes) / 1024);
    out += text;
  }
  return out;
}

void StackBeforeCall() {
  SmallStackThread::State* s = OnSmallStack();
  if (s == nullptr || s->depth++ > 0) return;
  s->callerSp = StackPointer();
  s->Paint(s->callerSp);
}

void StackAfterCall(int call) {
  SmallStackThread::State* s = OnSmallStack();
  if (s == nullptr || s->depth == 0 || --s->depth > 0) return;
  const uintptr_t deepest = s->Deepest();
  if (call >= 0 && call < reference::kCallCount && deepest < s->callerSp) {
    s->deepest[call] = std::max(s->deepest[call], s->callerSp - deepest);
  }
}

bool DescribeStackOverflow(uintptr_t address, FaultText& text) {
  const SmallStackThread::State* s = gState.load(std::memory_order_acquire);
  const bool below = s != nullptr && address >= s->inaccessible && address < s->limit;
  if (!below && !(address == 0 && OnSmallStack() != nullptr)) return false;
  text.Add("stack overflow");
  if (below) text.Add(", ").Unsigned(s->limit - address).Add(" bytes below");
  text.Add(below ? " the small stack (" : " of the small stack (")
      .Unsigned(kSmallStackBytes / 1024);
  text.Add(" KB, as a host's real-time thread may have)");
  return true;
}

}  // namespace qhost::validate
