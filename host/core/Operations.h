// Typed calls of every entry of an effect's table of operations, each with
// the exact argument and result types a host passes. Nothing here goes
// through the C++ class: a module built by any compiler can be driven.
#pragma once

#include <cstdint>

#include "host/core/RawTable.h"

namespace qhost::ops {

inline void* Destroy(void* e, uint32_t flags) {
  return CallEntry<void*>(e, ta::kEntryDestroy, flags);
}
inline void GetName(void* e, char* buffer) {
  CallEntry<void>(e, ta::kEntryGetName, buffer);
}
inline void Reset(void* e) {
  CallEntry<void>(e, ta::kEntryReset);
}
inline int32_t Process(void* e, ta::BufferRecord** inputs, ta::BufferRecord** outputs,
                       int32_t reserved = 0) {
  return CallEntry<int32_t>(e, ta::kEntryProcess, inputs, outputs, reserved);
}
inline void ReservedHookA(void* e) {
  CallEntry<void>(e, ta::kEntryReservedHookA);
}
inline bool GetPinName(void* e, int32_t pin, int32_t direction, char* buffer) {
  return CallEntry<bool>(e, ta::kEntryGetPinName, pin, direction, buffer);
}
inline int32_t NotifyHost129(void* e) {
  return CallEntry<int32_t>(e, ta::kEntryNotifyHost129);
}
inline int32_t NotifyHost130(void* e) {
  return CallEntry<int32_t>(e, ta::kEntryNotifyHost130);
}
inline int32_t RelayMessage2(void* e, int32_t a, intptr_t b) {
  return CallEntry<int32_t>(e, ta::kEntryRelayMessage2, a, b);
}
inline int32_t RelayMessage3(void* e, int32_t a, intptr_t b) {
  return CallEntry<int32_t>(e, ta::kEntryRelayMessage3, a, b);
}
inline void SetProperty(void* e, int32_t index, void* value, int32_t reserved = 0) {
  CallEntry<void>(e, ta::kEntrySetProperty, index, value, reserved);
}
inline int32_t GetProperty(void* e, int32_t index, void* destination) {
  return CallEntry<int32_t>(e, ta::kEntryGetProperty, index, destination);
}
inline int32_t GetPinFormat(void* e, int32_t pin, int32_t direction, void* info) {
  return CallEntry<int32_t>(e, ta::kEntryGetPinFormat, pin, direction, info);
}
inline int32_t ReservedHookB(void* e) {
  return CallEntry<int32_t>(e, ta::kEntryReservedHookB);
}
inline int32_t ReservedHookC(void* e, int32_t w1) {
  return CallEntry<int32_t>(e, ta::kEntryReservedHookC, w1);
}
inline int32_t ReservedHookD(void* e, int32_t w1, int32_t w2, int32_t w3, int32_t w4, int32_t w5,
                             int32_t w6, int32_t w7) {
  return CallEntry<int32_t>(e, ta::kEntryReservedHookD, w1, w2, w3, w4, w5, w6, w7);
}
inline int32_t ReservedHookE(void* e, int32_t w1, int32_t w2) {
  return CallEntry<int32_t>(e, ta::kEntryReservedHookE, w1, w2);
}
inline void ReservedHookF(void* e) {
  CallEntry<void>(e, ta::kEntryReservedHookF);
}
inline void ReservedHookG(void* e) {
  CallEntry<void>(e, ta::kEntryReservedHookG);
}
inline void SampleRateChanged(void* e, int32_t rate, int32_t applyFlag) {
  CallEntry<void>(e, ta::kEntrySampleRateChanged, rate, applyFlag);
}
inline void PinTypeChanged(void* e, int32_t type, int32_t applyFlag) {
  CallEntry<void>(e, ta::kEntryPinTypeChanged, type, applyFlag);
}
inline void ReservedHookH(void* e, int32_t w1, int32_t w2, int32_t w3) {
  CallEntry<void>(e, ta::kEntryReservedHookH, w1, w2, w3);
}
inline int32_t RequestPinFormat(void* e, int32_t a, int32_t b, void* record) {
  return CallEntry<int32_t>(e, ta::kEntryRequestPinFormat, a, b, record);
}
inline int32_t ReservedHookI(void* e, int32_t w1, int32_t w2, int32_t w3, int32_t w4, int32_t w5,
                             int32_t w6, int32_t w7, int32_t w8, int32_t w9, int32_t w10,
                             int32_t w11) {
  return CallEntry<int32_t>(e, ta::kEntryReservedHookI, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10,
                            w11);
}
inline int32_t ReservedHookJ(void* e, int32_t w1, int32_t w2, int32_t w3, int32_t w4) {
  return CallEntry<int32_t>(e, ta::kEntryReservedHookJ, w1, w2, w3, w4);
}
inline void RegisterProperties(void* e) {
  CallEntry<void>(e, ta::kEntryRegisterProperties);
}

}  // namespace qhost::ops
