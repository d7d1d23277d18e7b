// Calling conventions and export attributes of the host interface.
//
// One macro per convention, so that every declaration that crosses the
// boundary says which one it uses and no operation can silently fall back to
// the compiler's default.
#pragma once

#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
// 32-bit Windows: operations use the platform compiler's member-function
// convention (object in ECX, callee pops the stack arguments); callbacks and
// exports use cdecl (caller pops).
#if defined(_MSC_VER) && !defined(__clang__)
#define TA_METHOD __thiscall
#define TA_CDECL __cdecl
#else
#define TA_METHOD __attribute__((thiscall))
#define TA_CDECL __attribute__((cdecl))
#endif
#else
// Linux (x86-64 and i686) and 64-bit Windows: the platform's only convention
// for member functions takes the object as the first ordinary argument.
#define TA_METHOD
#define TA_CDECL
#endif

#if defined(_WIN32)
#define TA_EXPORT extern "C" __declspec(dllexport)
#else
#define TA_EXPORT extern "C" __attribute__((visibility("default")))
#endif
