// Each area lives in a unit of its own: an inaccessible page, as many
// readable and writable pages as the area needs, another inaccessible page.
// The area sits at the end of the data pages or at their start, by the side
// guarded. Units are kept for reuse by their number of data pages.
#include "host/validate/GuardedBytes.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace qhost::validate {

namespace {

std::atomic<GuardSide> gSide{GuardSide::kAfterEnd};

std::size_t PageSize() {
#if defined(_WIN32)
  static const std::size_t size = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<std::size_t>(info.dwPageSize);
  }();
#else
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
  return size;
}

/// A new unit of `pages` data pages between two inaccessible pages.
uint8_t* MapUnit(std::size_t pages) {
  const std::size_t page = PageSize();
  const std::size_t bytes = (pages + 2) * page;
#if defined(_WIN32)
  auto* unit =
      static_cast<uint8_t*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  DWORD old = 0;
  if (unit == nullptr || !VirtualProtect(unit, page, PAGE_NOACCESS, &old) ||
      !VirtualProtect(unit + (pages + 1) * page, page, PAGE_NOACCESS, &old)) {
    throw std::bad_alloc();
  }
#else
  void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  auto* unit = static_cast<uint8_t*>(mapped);
  if (mprotect(unit, page, PROT_NONE) != 0 ||
      mprotect(unit + (pages + 1) * page, page, PROT_NONE) != 0) {
    throw std::bad_alloc();
  }
#endif
  return unit;
}

/// Makes a unit's data pages inaccessible, or readable only, or readable
/// and writable again.
enum class Access { kNone, kRead, kReadWrite };
void Protect(uint8_t* unit, std::size_t pages, Access access) {
  const std::size_t page = PageSize();
#if defined(_WIN32)
  const DWORD flags = access == Access::kNone   ? PAGE_NOACCESS
                      : access == Access::kRead ? PAGE_READONLY
                                                : PAGE_READWRITE;
  DWORD old = 0;
  if (!VirtualProtect(unit + page, pages * page, flags, &old)) throw std::bad_alloc();
#else
  const int flags = access == Access::kNone   ? PROT_NONE
                    : access == Access::kRead ? PROT_READ
                                              : PROT_READ | PROT_WRITE;
  if (mprotect(unit + page, pages * page, flags) != 0) throw std::bad_alloc();
#endif
}

void UnmapUnit(uint8_t* unit, std::size_t pages) {
#if defined(_WIN32)
  (void)pages;
  VirtualFree(unit, 0, MEM_RELEASE);
#else
  munmap(unit, (pages + 2) * PageSize());
#endif
}

/// Units given back, by their number of data pages.
class Pool {
 public:
  uint8_t* Take(std::size_t pages) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::vector<uint8_t*>& free = free_[pages];
      if (!free.empty()) {
        uint8_t* unit = free.back();
        free.pop_back();
        return unit;
      }
    }
    return MapUnit(pages);
  }
  void Give(uint8_t* unit, std::size_t pages) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::vector<uint8_t*>& free = free_[pages];
      if (free.size() < kKeptPerSize) {
        free.push_back(unit);
        return;
      }
    }
    UnmapUnit(unit, pages);
  }

 private:
  /// Enough for the most areas of one size a check holds at once.
  static constexpr std::size_t kKeptPerSize = 256;
  std::mutex mutex_;
  std::unordered_map<std::size_t, std::vector<uint8_t*>> free_;
};

Pool& ThePool() {
  // Never destroyed: areas may outlive static destruction's order.
  static Pool* pool = new Pool;
  return *pool;
}

/// The live areas, for fault reports. Written in normal code only; a fault
/// handler reads it while the code that writes it is not running.
struct Area {
  uint8_t* unit;
  std::size_t pages;
  const uint8_t* data;
  std::size_t size;
  const char* label;
  bool readOnly;
};
constexpr int kAreas = 1024;
Area gAreas[kAreas];
std::mutex gAreasMutex;

/// The areas freed last, their pages inaccessible until they leave for
/// the pool, oldest first out: a module that reads or writes an area the
/// host freed after the call faults, and the report names the area. Under
/// gAreasMutex.
constexpr int kFreed = 256;
Area gFreed[kFreed];
int gNextFreed = 0;

/// Takes `area` out of use: into the freed areas, the oldest of which goes
/// back to the pool. In the pass with the guard pages before the areas,
/// straight back to the pool: the first pass catches a pointer kept.
void Free(const Area& area) {
  if (CurrentGuardSide() == GuardSide::kBeforeStart) {
    ThePool().Give(area.unit, area.pages);
    return;
  }
  Protect(area.unit, area.pages, Access::kNone);
  Area oldest;
  {
    std::lock_guard<std::mutex> lock(gAreasMutex);
    oldest = gFreed[gNextFreed];
    gFreed[gNextFreed] = area;
    gNextFreed = (gNextFreed + 1) % kFreed;
  }
  if (oldest.unit == nullptr) return;
  Protect(oldest.unit, oldest.pages, Access::kReadWrite);
  ThePool().Give(oldest.unit, oldest.pages);
}

int Register(const Area& area) {
  std::lock_guard<std::mutex> lock(gAreasMutex);
  for (int i = 0; i < kAreas; ++i) {
    if (gAreas[i].unit == nullptr) {
      gAreas[i] = area;
      return i;
    }
  }
  return -1;  // reported without a name
}

}  // namespace

void SetGuardSide(GuardSide side) {
  gSide.store(side);
}

GuardSide CurrentGuardSide() {
  return gSide.load();
}

GuardedBytes::GuardedBytes(std::size_t size, const char* label) : size_(size) {
  const std::size_t page = PageSize();
  pages_ = size == 0 ? 1 : (size + page - 1) / page;
  unit_ = ThePool().Take(pages_);
  uint8_t* first = unit_ + page;
  data_ = CurrentGuardSide() == GuardSide::kBeforeStart ? first : first + pages_ * page - size;
  std::memset(data_, 0, size_);
  slot_ = Register({unit_, pages_, data_, size_, label, false});
}

GuardedBytes::~GuardedBytes() {
  Area area{unit_, pages_, data_, size_, nullptr, false};
  if (slot_ >= 0) {
    std::lock_guard<std::mutex> lock(gAreasMutex);
    area = gAreas[slot_];
    gAreas[slot_] = Area{};
  }
  area.readOnly = false;
  Free(area);
}

const void* MakeReadOnly(const void* address) {
  // As a kept pointer, caught in the first pass.
  if (CurrentGuardSide() == GuardSide::kBeforeStart) return nullptr;
  const auto at = reinterpret_cast<const uint8_t*>(address);
  std::lock_guard<std::mutex> lock(gAreasMutex);
  for (Area& area : gAreas) {
    if (area.unit == nullptr || at < area.data || at >= area.data + area.size) continue;
    area.readOnly = true;
    Protect(area.unit, area.pages, Access::kRead);
    return area.data;
  }
  return nullptr;
}

void MakeWritable(const void* area) {
  std::lock_guard<std::mutex> lock(gAreasMutex);
  for (Area& a : gAreas) {
    if (a.unit == nullptr || a.data != area) continue;
    a.readOnly = false;
    Protect(a.unit, a.pages, Access::kReadWrite);
    return;
  }
}

void GuardedBytes::SetLabel(const char* label) {
  if (slot_ < 0) return;
  std::lock_guard<std::mutex> lock(gAreasMutex);
  gAreas[slot_].label = label;
}

namespace {

/// Where `address` lies in the data of one of `areas`, appends that to
/// `text` and returns true.
bool DescribeInside(const Area* areas, int count, bool freed, uintptr_t address, FaultText& text) {
  for (int i = 0; i < count; ++i) {
    const Area& area = areas[i];
    if (area.unit == nullptr || (!freed && !area.readOnly)) continue;
    const auto data = reinterpret_cast<uintptr_t>(area.data);
    if (address < data || address >= data + area.size) continue;
    text.Add(", in ").Add(area.label).Add(" (").Unsigned(area.size).Add(" bytes), ");
    text.Add(freed ? "which the host freed after the call that passed it"
                   : "which is the host's and read-only");
    text.Add(": at offset ").Unsigned(address - data);
    return true;
  }
  return false;
}

}  // namespace

bool DescribeGuardedAddress(uintptr_t address, FaultText& text) {
  if (DescribeInside(gAreas, kAreas, false, address, text) ||
      DescribeInside(gFreed, kFreed, true, address, text)) {
    return true;
  }
  const std::size_t page = PageSize();
  for (const Area& area : gAreas) {
    if (area.unit == nullptr) continue;
    const auto unit = reinterpret_cast<uintptr_t>(area.unit);
    const auto data = reinterpret_cast<uintptr_t>(area.data);
    const uintptr_t trailing = unit + (area.pages + 1) * page;
    const bool past = address >= trailing && address < trailing + page;
    if (!past && !(address >= unit && address < unit + page)) continue;
    text.Add(past ? ", past the end of " : ", before the start of ").Add(area.label);
    text.Add(" (").Unsigned(area.size).Add(" bytes): at offset ");
    text.Decimal(static_cast<int64_t>(address) - static_cast<int64_t>(data));
    return true;
  }
  return false;
}

}  // namespace qhost::validate
