// The table of operations of an effect object, written once.
//
// A host calls entry k of the object's table with the object as hidden first
// argument, in the TA_METHOD convention. The table has exactly 26 entries,
// in the order of TA_OPERATIONS below; the destructor occupies one of them
// (entry 0, Destroy). From the list come the entry positions (Entry),
// TAEffect's virtual operations and their base bodies (sdk/TAEffect.h,
// sdk/TAEffect.cpp) and the host's typed calls (host/core/Operations.h).
//
// Per entry:
//   slot       position in the table (0-based); checked against the list's order
//   name       the operation
//   thread     the thread a host calls it on (Thread)
//   real time  what it may do on a real-time thread (RealTime)
//   result     its result: void, a one-byte bool, a 32-bit word or a pointer
//   parameters (type, name) pairs (sdk/TAParameterLists.h), each a 32-bit
//              word or a pointer; none for an operation without arguments
//   base body  what TAEffect does when a derived effect does not override it
//
// What the operations mean:
//   Destroy            destroys the object; with kDestroyFree in `flags` also
//                      frees its memory; returns the object's address. Every
//                      concrete effect overrides it with DestroyAs<Self>, so
//                      that the whole object is destroyed.
//   GetName            writes the effect's name into a kEffectNameSize-byte buffer
//   Reset              restarts the effect's time base
//   Process            renders one block; `inputs` and `outputs` point to one
//                      BufferRecord pointer per input and per output pin
//   GetPinName         writes the name of pin `pin` of `direction` into `buffer`
//   NotifyHost129/130  notify the host; return its reply
//   RelayMessage2/3    pass `a` and `b` on to the host; return its reply
//   SetProperty        sets property `index` from the value at `value`
//   GetProperty        copies property `index` to `destination`; 1 for a known
//                      index, 0 otherwise
//   GetPinFormat       fills `info` for a pin; returns the direction, or -1 for
//                      an invalid one
//   SampleRateChanged  the host's sample rate (samples per second) changed;
//                      applied when `applyFlag` is 1
//   PinTypeChanged     the host's pin data type word changed; applied when
//                      `applyFlag` is 1
//   RequestPinFormat   offers the pin format `record`; returns 0
//   RegisterProperties describes every property to the host (kMsgAddProperty)
//   ReservedHookA..J   answer a host that calls them, with the base results;
//                      their arguments are 32-bit words w1, w2, ...
#pragma once

#include <cstdint>

#include "sdk/TARecords.h"

namespace ta {

/// The thread a host calls an operation on.
enum class Thread : uint8_t {
  kAny,         ///< any thread, also while another operation runs
  kProcessing,  ///< the host's processing thread
  kAlone,       ///< any thread, never while another call on the object runs
};

/// What an operation may do when a host calls it on a real-time thread.
enum class RealTime : uint8_t {
  kSafe,        ///< no allocation, lock or system call
  kUnsafe,      ///< may allocate, lock, make system calls or call the host
  kAsCallback,  ///< calls the host's callback and nothing else: as safe as it
};

// The reserved hooks' arguments: n 32-bit words w1 ... wn.
#define TA_WORDS_1 (int32_t, w1)
#define TA_WORDS_2 TA_WORDS_1(int32_t, w2)
#define TA_WORDS_3 TA_WORDS_2(int32_t, w3)
#define TA_WORDS_4 TA_WORDS_3(int32_t, w4)
#define TA_WORDS_7 TA_WORDS_4(int32_t, w5)(int32_t, w6)(int32_t, w7)
#define TA_WORDS_11 TA_WORDS_7(int32_t, w8)(int32_t, w9)(int32_t, w10)(int32_t, w11)

// clang-format off
//  X(slot, name,            thread,      real time,   result,
//        parameters,                     base body)
#define TA_OPERATIONS(X)                                                                           \
  X( 0, Destroy,            kAlone,      kUnsafe,     void*,                                       \
        (uint32_t, flags),                    { return DestroyBase(flags); })                      \
  X( 1, GetName,            kAny,        kSafe,       void,                                        \
        (char*, buffer),                      {})                                                  \
  X( 2, Reset,              kProcessing, kSafe,       void,                                        \
        ,                                     {})                                                  \
  X( 3, Process,            kProcessing, kSafe,       int32_t,                                     \
        (ta::BufferRecord**, inputs)(ta::BufferRecord**, outputs)(int32_t, reserved),              \
                                              { return 1; })                                       \
  X( 4, ReservedHookA,      kAny,        kSafe,       void,                                        \
        ,                                     {})                                                  \
  X( 5, GetPinName,         kAny,        kSafe,       bool,                                        \
        (int32_t, pin)(int32_t, direction)(char*, buffer),                                         \
                                              { return false; })                                   \
  X( 6, NotifyHost129,      kAny,        kAsCallback, int32_t,                                     \
        ,                                     { return SendToHost(kMsgNotify129, 0, 0); })         \
  X( 7, NotifyHost130,      kAny,        kAsCallback, int32_t,                                     \
        ,                                     { return SendToHost(kMsgNotify130, 0, 0); })         \
  X( 8, RelayMessage2,      kAny,        kAsCallback, int32_t,                                     \
        (int32_t, a)(intptr_t, b),            { return SendToHost(kMsgRelay2, a, b); })            \
  X( 9, RelayMessage3,      kAny,        kAsCallback, int32_t,                                     \
        (int32_t, a)(intptr_t, b),            { return SendToHost(kMsgRelay3, a, b); })            \
  X(10, SetProperty,        kAny,        kUnsafe,     void,                                        \
        (int32_t, index)(void*, value)(int32_t, reserved),                                         \
                                              {})                                                  \
  X(11, GetProperty,        kAny,        kUnsafe,     int32_t,                                     \
        (int32_t, index)(void*, destination),                                                      \
                                              { return 0; })                                       \
  X(12, GetPinFormat,       kAny,        kSafe,       int32_t,                                     \
        (int32_t, pin)(int32_t, direction)(ta::PinFormatInfo*, info),                              \
                                              { return 0; })                                       \
  X(13, ReservedHookB,      kAny,        kSafe,       int32_t,                                     \
        ,                                     { return 0; })                                       \
  X(14, ReservedHookC,      kAny,        kSafe,       int32_t,                                     \
        TA_WORDS_1,                           { return 0; })                                       \
  X(15, ReservedHookD,      kAny,        kSafe,       int32_t,                                     \
        TA_WORDS_7,                           { return 1; })                                       \
  X(16, ReservedHookE,      kAny,        kSafe,       int32_t,                                     \
        TA_WORDS_2,                           { return 1; })                                       \
  X(17, ReservedHookF,      kAny,        kSafe,       void,                                        \
        ,                                     {})                                                  \
  X(18, ReservedHookG,      kAny,        kSafe,       void,                                        \
        ,                                     {})                                                  \
  X(19, SampleRateChanged,  kAny,        kSafe,       void,                                        \
        (int32_t, rate)(int32_t, applyFlag),  {})                                                  \
  X(20, PinTypeChanged,     kAny,        kUnsafe,     void,                                        \
        (int32_t, type)(int32_t, applyFlag),  {})                                                  \
  X(21, ReservedHookH,      kAny,        kSafe,       void,                                        \
        TA_WORDS_3,                           {})                                                  \
  X(22, RequestPinFormat,   kAny,        kUnsafe,     int32_t,                                     \
        (int32_t, a)(int32_t, b)(ta::PinFormatRecord*, record),                                    \
                                              { return 0; })                                       \
  X(23, ReservedHookI,      kAny,        kSafe,       int32_t,                                     \
        TA_WORDS_11,                          { return 0; })                                       \
  X(24, ReservedHookJ,      kAny,        kSafe,       int32_t,                                     \
        TA_WORDS_4,                           { return 0; })                                       \
  X(25, RegisterProperties, kAny,        kUnsafe,     void,                                        \
        ,                                     {})
// clang-format on

/// Entry positions in the table of operations.
// clang-format off
enum Entry : int {
#define TA_ENTRY(slot, name, ...) kEntry##name,
  TA_OPERATIONS(TA_ENTRY)
#undef TA_ENTRY
  kEntryCount  ///< 26
};
// clang-format on
static_assert(kEntryCount == 26);

// The slot written beside each entry is the one its place in the list gives.
#define TA_CHECK_SLOT(slot, name, ...) \
  static_assert(kEntry##name == slot, #name " is listed at another slot than its place");
TA_OPERATIONS(TA_CHECK_SLOT)
#undef TA_CHECK_SLOT

// What a host calls on its processing thread must be real-time safe.
#define TA_CHECK_RULES(slot, name, thread, realTime, ...)                                       \
  static_assert(Thread::thread != Thread::kProcessing || RealTime::realTime == RealTime::kSafe, \
                #name " runs on the processing thread but is not real-time safe");
TA_OPERATIONS(TA_CHECK_RULES)
#undef TA_CHECK_RULES

}  // namespace ta
