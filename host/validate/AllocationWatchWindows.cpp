// The allocator and the functions that may block as the validator sees
// them on Windows: a DLL calls the functions it imports through its import
// table, one slot per function, so the slots of every heap function it
// imports (the C runtime's, operator new and delete where they come from a
// DLL, the system's heaps, pages and COM's task memory) and of every lock,
// wait, sleep, file, page-protection and lookup function are pointed at
// stand-ins that call the function the slot held and note the call.
// GetProcAddress is one of them: asked for any function here, it answers
// with the stand-in, so that a function looked up by name is seen too.
#if defined(_WIN32)

#include <windows.h>

#include <cstring>

#include "host/core/Module.h"
#include "host/validate/AllocationWatch.h"
#include "host/validate/BlockingWatch.h"

namespace qhost::validate {

namespace {

using A = Allocator;

// One stand-in: the function the slot held, and the one put in its place,
// which calls it and then notes the call with NOTE (its result is `r`).
#define QHOST_STAND_IN(name, conv, R, params, args, NOTE) \
  R(conv* original_##name) params = nullptr;              \
  R conv StandIn_##name params {                          \
    R r = original_##name args;                           \
    NOTE;                                                 \
    return r;                                             \
  }
#define QHOST_STAND_IN_VOID(name, conv, params, args, NOTE) \
  void(conv * original_##name) params = nullptr;            \
  void conv StandIn_##name params {                         \
    NOTE;                                                   \
    original_##name args;                                   \
  }

// The C runtime (cdecl).
QHOST_STAND_IN(malloc, __cdecl, void*, (size_t n), (n), NoteAllocation(A::kMalloc, r, n))
QHOST_STAND_IN(malloc_base, __cdecl, void*, (size_t n), (n), NoteAllocation(A::kMalloc, r, n))
QHOST_STAND_IN(calloc, __cdecl, void*, (size_t c, size_t n), (c, n),
               NoteAllocation(A::kCalloc, r, c* n))
QHOST_STAND_IN(calloc_base, __cdecl, void*, (size_t c, size_t n), (c, n),
               NoteAllocation(A::kCalloc, r, c* n))
QHOST_STAND_IN(realloc, __cdecl, void*, (void* p, size_t n), (p, n),
               NoteReallocation(A::kRealloc, p, r, n))
QHOST_STAND_IN(realloc_base, __cdecl, void*, (void* p, size_t n), (p, n),
               NoteReallocation(A::kRealloc, p, r, n))
QHOST_STAND_IN(recalloc, __cdecl, void*, (void* p, size_t c, size_t n), (p, c, n),
               NoteReallocation(A::kRealloc, p, r, c* n))
QHOST_STAND_IN(expand, __cdecl, void*, (void* p, size_t n), (p, n),
               NoteReallocation(A::kRealloc, p, r, n))
QHOST_STAND_IN_VOID(free, __cdecl, (void* p), (p), NoteFree(A::kFree, p))
QHOST_STAND_IN_VOID(free_base, __cdecl, (void* p), (p), NoteFree(A::kFree, p))
QHOST_STAND_IN(aligned_malloc, __cdecl, void*, (size_t n, size_t a), (n, a),
               NoteAllocation(A::kAligned, r, n))
QHOST_STAND_IN(aligned_realloc, __cdecl, void*, (void* p, size_t n, size_t a), (p, n, a),
               NoteReallocation(A::kAligned, p, r, n))
QHOST_STAND_IN_VOID(aligned_free, __cdecl, (void* p), (p), NoteFree(A::kAligned, p))
QHOST_STAND_IN(strdup, __cdecl, char*, (const char* s), (s),
               NoteAllocation(A::kMalloc, r, r != nullptr ? std::strlen(r) + 1 : 0))
QHOST_STAND_IN(strdup_, __cdecl, char*, (const char* s), (s),
               NoteAllocation(A::kMalloc, r, r != nullptr ? std::strlen(r) + 1 : 0))

// operator new and delete, where a DLL imports them: GCC's names and the
// Microsoft compiler's.
QHOST_STAND_IN(new_gcc, __cdecl, void*, (size_t n), (n), NoteAllocation(A::kNew, r, n))
QHOST_STAND_IN(newa_gcc, __cdecl, void*, (size_t n), (n), NoteAllocation(A::kNew, r, n))
QHOST_STAND_IN(new_nothrow_gcc, __cdecl, void*, (size_t n, const void* t), (n, t),
               NoteAllocation(A::kNew, r, n))
QHOST_STAND_IN(newa_nothrow_gcc, __cdecl, void*, (size_t n, const void* t), (n, t),
               NoteAllocation(A::kNew, r, n))
QHOST_STAND_IN(new_msvc, __cdecl, void*, (size_t n), (n), NoteAllocation(A::kNew, r, n))
QHOST_STAND_IN(newa_msvc, __cdecl, void*, (size_t n), (n), NoteAllocation(A::kNew, r, n))
QHOST_STAND_IN_VOID(delete_gcc, __cdecl, (void* p), (p), NoteFree(A::kDelete, p))
QHOST_STAND_IN_VOID(deletea_gcc, __cdecl, (void* p), (p), NoteFree(A::kDelete, p))
QHOST_STAND_IN_VOID(delete_sized_gcc, __cdecl, (void* p, size_t n), (p, n), NoteFree(A::kDelete, p))
QHOST_STAND_IN_VOID(deletea_sized_gcc, __cdecl, (void* p, size_t n), (p, n),
                    NoteFree(A::kDelete, p))
QHOST_STAND_IN_VOID(delete_msvc, __cdecl, (void* p), (p), NoteFree(A::kDelete, p))
QHOST_STAND_IN_VOID(deletea_msvc, __cdecl, (void* p), (p), NoteFree(A::kDelete, p))
QHOST_STAND_IN_VOID(delete_sized_msvc, __cdecl, (void* p, size_t n), (p, n),
                    NoteFree(A::kDelete, p))
QHOST_STAND_IN_VOID(deletea_sized_msvc, __cdecl, (void* p, size_t n), (p, n),
                    NoteFree(A::kDelete, p))

// The system's heaps, pages and task memory (WINAPI).
QHOST_STAND_IN(HeapAlloc, WINAPI, LPVOID, (HANDLE h, DWORD f, SIZE_T n), (h, f, n),
               NoteAllocation(A::kHeapAlloc, r, n))
QHOST_STAND_IN(HeapReAlloc, WINAPI, LPVOID, (HANDLE h, DWORD f, LPVOID p, SIZE_T n), (h, f, p, n),
               NoteReallocation(A::kHeapAlloc, p, r, n))
QHOST_STAND_IN(HeapFree, WINAPI, BOOL, (HANDLE h, DWORD f, LPVOID p), (h, f, p),
               NoteFree(A::kHeapFree, p))
QHOST_STAND_IN(HeapCreate, WINAPI, HANDLE, (DWORD f, SIZE_T i, SIZE_T m), (f, i, m),
               NoteAllocation(A::kHeapAlloc, nullptr, 0))
QHOST_STAND_IN(HeapDestroy, WINAPI, BOOL, (HANDLE h), (h), NoteFree(A::kHeapFree, h))
QHOST_STAND_IN(RtlAllocateHeap, WINAPI, PVOID, (PVOID h, ULONG f, SIZE_T n), (h, f, n),
               NoteAllocation(A::kHeapAlloc, r, n))
QHOST_STAND_IN(RtlReAllocateHeap, WINAPI, PVOID, (PVOID h, ULONG f, PVOID p, SIZE_T n),
               (h, f, p, n), NoteReallocation(A::kHeapAlloc, p, r, n))
QHOST_STAND_IN(RtlFreeHeap, WINAPI, BOOLEAN, (PVOID h, ULONG f, PVOID p), (h, f, p),
               NoteFree(A::kHeapFree, p))
QHOST_STAND_IN(LocalAlloc, WINAPI, HLOCAL, (UINT f, SIZE_T n), (f, n),
               NoteAllocation(A::kHeapAlloc, r, n))
QHOST_STAND_IN(LocalReAlloc, WINAPI, HLOCAL, (HLOCAL p, SIZE_T n, UINT f), (p, n, f),
               NoteReallocation(A::kHeapAlloc, p, r, n))
QHOST_STAND_IN(LocalFree, WINAPI, HLOCAL, (HLOCAL p), (p), NoteFree(A::kHeapFree, p))
QHOST_STAND_IN(GlobalAlloc, WINAPI, HGLOBAL, (UINT f, SIZE_T n), (f, n),
               NoteAllocation(A::kHeapAlloc, r, n))
QHOST_STAND_IN(GlobalReAlloc, WINAPI, HGLOBAL, (HGLOBAL p, SIZE_T n, UINT f), (p, n, f),
               NoteReallocation(A::kHeapAlloc, p, r, n))
QHOST_STAND_IN(GlobalFree, WINAPI, HGLOBAL, (HGLOBAL p), (p), NoteFree(A::kHeapFree, p))
QHOST_STAND_IN(CoTaskMemAlloc, WINAPI, LPVOID, (SIZE_T n), (n), NoteAllocation(A::kHeapAlloc, r, n))
QHOST_STAND_IN(CoTaskMemRealloc, WINAPI, LPVOID, (LPVOID p, SIZE_T n), (p, n),
               NoteReallocation(A::kHeapAlloc, p, r, n))
QHOST_STAND_IN_VOID(CoTaskMemFree, WINAPI, (LPVOID p), (p), NoteFree(A::kHeapFree, p))
// Pages: a new reservation is a block; a release frees one.
QHOST_STAND_IN(VirtualAlloc, WINAPI, LPVOID, (LPVOID p, SIZE_T n, DWORD t, DWORD f), (p, n, t, f),
               NoteAllocation(A::kVirtualAlloc,
                              p == nullptr || (t & MEM_RESERVE) != 0 ? r : nullptr, n))
QHOST_STAND_IN(VirtualFree, WINAPI, BOOL, (LPVOID p, SIZE_T n, DWORD t), (p, n, t),
               NoteFree(A::kVirtualFree, (t & MEM_RELEASE) != 0 ? p : nullptr))

// Locks, waits, sleeps, files, page protection and the loader: noted as
// calls that may block, before the call (which may not return soon).
#define QHOST_BLOCKING(name, conv, R, params, args) \
  R(conv* original_##name) params = nullptr;        \
  R conv StandIn_##name params {                    \
    NoteBlockingCall(#name);                        \
    return original_##name args;                    \
  }
using Cs = LPCRITICAL_SECTION;
using Cv = PCONDITION_VARIABLE;
// Returning the result of a void call is valid C++, so functions with and without a result share
// the macro. The name is passed on as the text written here, "EnterCriticalSection" for this one.
QHOST_BLOCKING(EnterCriticalSection, WINAPI, void, (Cs c), (c))
QHOST_BLOCKING(TryEnterCriticalSection, WINAPI, BOOL, (Cs c), (c))
QHOST_BLOCKING(AcquireSRWLockExclusive, WINAPI, void, (PSRWLOCK l), (l))
QHOST_BLOCKING(AcquireSRWLockShared, WINAPI, void, (PSRWLOCK l), (l))
QHOST_BLOCKING(TryAcquireSRWLockExclusive, WINAPI, BOOLEAN, (PSRWLOCK l), (l))
QHOST_BLOCKING(TryAcquireSRWLockShared, WINAPI, BOOLEAN, (PSRWLOCK l), (l))
QHOST_BLOCKING(SleepConditionVariableCS, WINAPI, BOOL, (Cv v, Cs c, DWORD t), (v, c, t))
QHOST_BLOCKING(SleepConditionVariableSRW, WINAPI, BOOL, (Cv v, PSRWLOCK l, DWORD t, ULONG f),
               (v, l, t, f))
QHOST_BLOCKING(WaitForSingleObject, WINAPI, DWORD, (HANDLE h, DWORD t), (h, t))
QHOST_BLOCKING(WaitForSingleObjectEx, WINAPI, DWORD, (HANDLE h, DWORD t, BOOL a), (h, t, a))
QHOST_BLOCKING(WaitForMultipleObjects, WINAPI, DWORD, (DWORD n, const HANDLE* h, BOOL all, DWORD t),
               (n, h, all, t))
QHOST_BLOCKING(WaitForMultipleObjectsEx, WINAPI, DWORD,
               (DWORD n, const HANDLE* h, BOOL all, DWORD t, BOOL a), (n, h, all, t, a))
QHOST_BLOCKING(SignalObjectAndWait, WINAPI, DWORD, (HANDLE s, HANDLE w, DWORD t, BOOL a),
               (s, w, t, a))
QHOST_BLOCKING(Sleep, WINAPI, void, (DWORD t), (t))
QHOST_BLOCKING(SleepEx, WINAPI, DWORD, (DWORD t, BOOL a), (t, a))
QHOST_BLOCKING(SwitchToThread, WINAPI, BOOL, (), ())
QHOST_BLOCKING(CreateFileA, WINAPI, HANDLE,
               (LPCSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f, HANDLE t),
               (n, a, s, sa, c, f, t))
QHOST_BLOCKING(CreateFileW, WINAPI, HANDLE,
               (LPCWSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f, HANDLE t),
               (n, a, s, sa, c, f, t))
QHOST_BLOCKING(ReadFile, WINAPI, BOOL, (HANDLE h, LPVOID b, DWORD n, LPDWORD r, LPOVERLAPPED o),
               (h, b, n, r, o))
QHOST_BLOCKING(WriteFile, WINAPI, BOOL, (HANDLE h, LPCVOID b, DWORD n, LPDWORD w, LPOVERLAPPED o),
               (h, b, n, w, o))
QHOST_BLOCKING(VirtualProtect, WINAPI, BOOL, (LPVOID p, SIZE_T n, DWORD f, PDWORD old),
               (p, n, f, old))
QHOST_BLOCKING(LoadLibraryA, WINAPI, HMODULE, (LPCSTR n), (n))
QHOST_BLOCKING(LoadLibraryW, WINAPI, HMODULE, (LPCWSTR n), (n))
// winpthreads' locks, where a DLL imports them (cdecl).
QHOST_BLOCKING(pthread_mutex_lock, __cdecl, int, (void* m), (m))
QHOST_BLOCKING(pthread_mutex_trylock, __cdecl, int, (void* m), (m))
QHOST_BLOCKING(pthread_cond_wait, __cdecl, int, (void* c, void* m), (c, m))
#undef QHOST_BLOCKING

#undef QHOST_STAND_IN
#undef QHOST_STAND_IN_VOID

struct StandIn {
  // Compared exactly, case included, so decorated and plain spellings of one function need an
  // entry each, and each entry has its own saved original.
  const char* import;  ///< the name in the import table
  // One level of indirection more than `replacement`: it points at an original_ variable, which is
  // null until Adopt fills it. The table can therefore stay const while the saved functions
  // change.
  void* original;      ///< the address of the pointer to the function the slot held
  void* replacement;
};

template <class Fn>
StandIn Make(const char* import, Fn* original, Fn replacement) {
  void* address;
  static_assert(sizeof(address) == sizeof(replacement));
  // A function pointer does not convert to void* with a static_cast, so its bytes are copied; the
  // assertion above makes sure that they fit exactly.
  std::memcpy(&address, &replacement, sizeof(address));
  return {import, original, address};
}

#define QHOST_ENTRY(import, name) Make(import, &original_##name, &StandIn_##name)

FARPROC(WINAPI* original_GetProcAddress)(HMODULE, LPCSTR) = nullptr;
// Declared ahead of its body: the table in FindStandIn needs its address, and the body in turn
// calls FindStandIn.
FARPROC WINAPI StandIn_GetProcAddress(HMODULE module, LPCSTR name);

const StandIn* FindStandIn(const char* import) {
  // Built on the first call and kept until the program ends, so the returned pointers stay valid.
  // Entries hold the addresses of the original_ variables, not their values, so a function adopted
  // later needs no change here.
  static const StandIn kStandIns[] = {
      QHOST_ENTRY("malloc", malloc),
      QHOST_ENTRY("_malloc_base", malloc_base),
      QHOST_ENTRY("calloc", calloc),
      QHOST_ENTRY("_calloc_base", calloc_base),
      QHOST_ENTRY("realloc", realloc),
      QHOST_ENTRY("_realloc_base", realloc_base),
      QHOST_ENTRY("_recalloc", recalloc),
      QHOST_ENTRY("_expand", expand),
      QHOST_ENTRY("free", free),
      QHOST_ENTRY("_free_base", free_base),
      QHOST_ENTRY("_aligned_malloc", aligned_malloc),
      QHOST_ENTRY("_aligned_realloc", aligned_realloc),
      QHOST_ENTRY("_aligned_free", aligned_free),
      QHOST_ENTRY("_strdup", strdup),
      QHOST_ENTRY("strdup", strdup_),
      QHOST_ENTRY("_Znwj", new_gcc),
      QHOST_ENTRY("_Znaj", newa_gcc),
      QHOST_ENTRY("_ZnwjRKSt9nothrow_t", new_nothrow_gcc),
      QHOST_ENTRY("_ZnajRKSt9nothrow_t", newa_nothrow_gcc),
      QHOST_ENTRY("??2@YAPAXI@Z", new_msvc),
      QHOST_ENTRY("??_U@YAPAXI@Z", newa_msvc),
      QHOST_ENTRY("_ZdlPv", delete_gcc),
      QHOST_ENTRY("_ZdaPv", deletea_gcc),
      QHOST_ENTRY("_ZdlPvj", delete_sized_gcc),
      QHOST_ENTRY("_ZdaPvj", deletea_sized_gcc),
      QHOST_ENTRY("??3@YAXPAX@Z", delete_msvc),
      QHOST_ENTRY("??_V@YAXPAX@Z", deletea_msvc),
      QHOST_ENTRY("??3@YAXPAXI@Z", delete_sized_msvc),
      QHOST_ENTRY("??_V@YAXPAXI@Z", deletea_sized_msvc),
      QHOST_ENTRY("HeapAlloc", HeapAlloc),
      QHOST_ENTRY("HeapReAlloc", HeapReAlloc),
      QHOST_ENTRY("HeapFree", HeapFree),
      QHOST_ENTRY("HeapCreate", HeapCreate),
      QHOST_ENTRY("HeapDestroy", HeapDestroy),
      QHOST_ENTRY("RtlAllocateHeap", RtlAllocateHeap),
      QHOST_ENTRY("RtlReAllocateHeap", RtlReAllocateHeap),
      QHOST_ENTRY("RtlFreeHeap", RtlFreeHeap),
      QHOST_ENTRY("LocalAlloc", LocalAlloc),
      QHOST_ENTRY("LocalReAlloc", LocalReAlloc),
      QHOST_ENTRY("LocalFree", LocalFree),
      QHOST_ENTRY("GlobalAlloc", GlobalAlloc),
      QHOST_ENTRY("GlobalReAlloc", GlobalReAlloc),
      QHOST_ENTRY("GlobalFree", GlobalFree),
      QHOST_ENTRY("CoTaskMemAlloc", CoTaskMemAlloc),
      QHOST_ENTRY("CoTaskMemRealloc", CoTaskMemRealloc),
      QHOST_ENTRY("CoTaskMemFree", CoTaskMemFree),
      QHOST_ENTRY("VirtualAlloc", VirtualAlloc),
      QHOST_ENTRY("VirtualFree", VirtualFree),
      QHOST_ENTRY("EnterCriticalSection", EnterCriticalSection),
      QHOST_ENTRY("TryEnterCriticalSection", TryEnterCriticalSection),
      QHOST_ENTRY("AcquireSRWLockExclusive", AcquireSRWLockExclusive),
      QHOST_ENTRY("AcquireSRWLockShared", AcquireSRWLockShared),
      QHOST_ENTRY("TryAcquireSRWLockExclusive", TryAcquireSRWLockExclusive),
      QHOST_ENTRY("TryAcquireSRWLockShared", TryAcquireSRWLockShared),
      QHOST_ENTRY("SleepConditionVariableCS", SleepConditionVariableCS),
      QHOST_ENTRY("SleepConditionVariableSRW", SleepConditionVariableSRW),
      QHOST_ENTRY("WaitForSingleObject", WaitForSingleObject),
      QHOST_ENTRY("WaitForSingleObjectEx", WaitForSingleObjectEx),
      QHOST_ENTRY("WaitForMultipleObjects", WaitForMultipleObjects),
      QHOST_ENTRY("WaitForMultipleObjectsEx", WaitForMultipleObjectsEx),
      QHOST_ENTRY("SignalObjectAndWait", SignalObjectAndWait),
      QHOST_ENTRY("Sleep", Sleep),
      QHOST_ENTRY("SleepEx", SleepEx),
      QHOST_ENTRY("SwitchToThread", SwitchToThread),
      QHOST_ENTRY("CreateFileA", CreateFileA),
      QHOST_ENTRY("CreateFileW", CreateFileW),
      QHOST_ENTRY("ReadFile", ReadFile),
      QHOST_ENTRY("WriteFile", WriteFile),
      QHOST_ENTRY("VirtualProtect", VirtualProtect),
      QHOST_ENTRY("LoadLibraryA", LoadLibraryA),
      QHOST_ENTRY("LoadLibraryW", LoadLibraryW),
      QHOST_ENTRY("pthread_mutex_lock", pthread_mutex_lock),
      QHOST_ENTRY("pthread_mutex_trylock", pthread_mutex_trylock),
      QHOST_ENTRY("pthread_cond_wait", pthread_cond_wait),
      QHOST_ENTRY("GetProcAddress", GetProcAddress),
  };
  // A plain scan from the top, run for each named import when a module is watched and for each
  // successful lookup by name.
  for (const StandIn& s : kStandIns) {
    if (std::strcmp(s.import, import) == 0) return &s;
  }
  return nullptr;
}

#undef QHOST_ENTRY

/// Takes the function the stand-in calls from `held`, where it has none
/// yet; false where it calls another function of that name (a second
/// DLL's), which then keeps its own.
bool Adopt(const StandIn& standIn, void* held) {
  // Three outcomes: with nothing saved, `held` is saved and the answer is true; with the same
  // function saved, true again; with another one saved, false and nothing changes. If malloc was
  // first seen at A, later slots holding A are accepted and one holding B is refused.
  void* saved;
  // The variable behind `original` has a function pointer type of its own, so its bytes are copied
  // instead of being read through a void**.
  std::memcpy(&saved, standIn.original, sizeof(saved));
  if (saved == nullptr) std::memcpy(standIn.original, &held, sizeof(held));
  return saved == nullptr || saved == held;
}

FARPROC WINAPI StandIn_GetProcAddress(HMODULE module, LPCSTR name) {
  // Noted before the lookup, so ordinals, unknown names and failed lookups count as well.
  NoteBlockingCall("GetProcAddress");
  const FARPROC found = original_GetProcAddress(module, name);
  // A name, not an ordinal (which lies in the lowest 64 KB).
  if (found == nullptr || reinterpret_cast<uintptr_t>(name) < 0x10000) return found;
  // Only reached with a real string: an ordinal such as 17 arrives as the pointer value 17, and
  // comparing names would read memory at that address.
  const StandIn* standIn = FindStandIn(name);
  void* held;
  std::memcpy(&held, &found, sizeof(held));
  if (standIn == nullptr || held == standIn->replacement || !Adopt(*standIn, held)) return found;
  FARPROC replacement;
  // Back from void* to a function pointer by its bytes, the reverse of the copy in Make. The
  // caller casts the result to the real signature, as it would with any FARPROC.
  std::memcpy(&replacement, &standIn->replacement, sizeof(replacement));
  return replacement;
}

/// Points one import slot at its stand-in. A slot that held another
/// function of the same name than the one saved (a second DLL's) keeps it:
/// each stand-in calls one function.
void Redirect(void** slot, const StandIn& standIn) {
  void* held = *slot;
  if (held == standIn.replacement) return;  // the module was watched before
  if (!Adopt(standIn, held)) return;
  DWORD old = 0;
  // The page with the slot may be read-only once the module is loaded, and writing to it would
  // then fault. If it cannot be opened, the slot keeps its function and the module works on, with
  // those calls unnoted.
  if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old)) return;
  *slot = standIn.replacement;
  // Puts back the protection saved above. `old` is passed again only because VirtualProtect fails
  // without a place to write the previous value.
  VirtualProtect(slot, sizeof(void*), old, &old);
}

}  // namespace

void WatchAllocationsOf(const Module& module) {
  // The handle of a loaded module is the address its image starts at. The offsets in the headers
  // count from there, so each is added to `base`: with a base of 0x10000000, offset 0x3000 is at
  // 0x10003000.
  auto* base = static_cast<uint8_t*>(module.nativeHandle());
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // The null test has to come first, as the second half already reads the header.
  if (base == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) return;
  // The NT headers lie at no fixed place; the DOS header holds their offset. IMAGE_NT_HEADERS has
  // the layout of the tool's own word size, which a DLL loaded into the same process shares.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // A module without imports has no table here; going on would take the start of the image for
  // descriptors.
  if (imports.VirtualAddress == 0) return;
  // One descriptor for each DLL imported from; the array has no count and ends at an entry whose
  // Name is 0. The DLL's name is not looked at, so a function is matched by its own name whichever
  // DLL provides it.
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       d->Name != 0; ++d) {
    // The names live in the lookup table; without one, nothing is known.
    if (d->OriginalFirstThunk == 0) continue;
    // Two parallel arrays: entry i here tells which function slot i of the other is for. The names
    // must come from this one, since the loader has overwritten the slots with addresses.
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // Imported by number: the entry holds flag and ordinal instead of an offset, so there is no
      // name to read, and the slot stays as it is.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      // The structure starts with a 2-byte hint, so the lookup must be given its Name field, a
      // zero-terminated string, and not the start of the entry.
      const StandIn* standIn = FindStandIn(reinterpret_cast<const char*>(byName->Name));
      if (standIn != nullptr) Redirect(reinterpret_cast<void**>(&slots->u1.Function), *standIn);
    }
  }
}

}  // namespace qhost::validate

#endif  // _WIN32
