// Typed calls of every entry of an effect's table of operations, one
// function per entry of the interface's list (sdk/TAOperations.h), each with
// the exact argument and result types a host passes. Nothing here goes
// through the C++ class: a module built by any compiler can be driven.
#pragma once

#include <cstdint>
#include <type_traits>

#include "host/core/RawTable.h"
#include "sdk/TAOperations.h"
#include "sdk/TAParameterLists.h"

namespace qhost::ops {

/// How a host passes a parameter of type T: a record the effect fills or
/// reads as the address of raw memory, since the host's area may be larger
/// than the record, unaligned or filled with a pattern on purpose; anything
/// else as the interface types it. Both are one pointer to the callee.
template <class T>
struct HostParameter {
  using type = T;
};
template <class T>
requires std::is_class_v<T>
struct HostParameter<T*> {
  using type = void*;
};
template <class T>
using HostArg = typename HostParameter<T>::type;

/// `, HostArg<T1> n1, HostArg<T2> n2, ...` for a list of (type, name) pairs.
#define QHOST_HOST_PARAMETERS(pairs) TA_SEQUENCE_END(QHOST_HOST_PARAMETERS_1 pairs)
#define QHOST_HOST_PARAMETERS_1(T, name) , HostArg<T> name QHOST_HOST_PARAMETERS_2
#define QHOST_HOST_PARAMETERS_2(T, name) , HostArg<T> name QHOST_HOST_PARAMETERS_1
#define QHOST_HOST_PARAMETERS_1_END
#define QHOST_HOST_PARAMETERS_2_END

// ops::Name(effect, arguments...) calls entry ta::kEntryName.
#define QHOST_OPERATION(slot, name, thread, realTime, Result, parameters, body)  \
  inline Result name(void* effect QHOST_HOST_PARAMETERS(parameters)) {           \
    return CallEntry<Result>(effect, ta::kEntry##name TA_ARGUMENTS(parameters)); \
  }
TA_OPERATIONS(QHOST_OPERATION)
#undef QHOST_OPERATION

/// Process and SetProperty with their reserved word 0, as a host passes it.
inline int32_t Process(void* effect, ta::BufferRecord** inputs, ta::BufferRecord** outputs) {
  return Process(effect, inputs, outputs, 0);
}
inline void SetProperty(void* effect, int32_t index, void* value) {
  SetProperty(effect, index, value, 0);
}

}  // namespace qhost::ops
