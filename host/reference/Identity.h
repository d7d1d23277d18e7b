// What a module of this kind says about itself before any instance exists,
// and the pins every instance has: its name and code, the words of the
// defaults record, and the pins' names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sdk/TARecords.h"

namespace qhost::reference {

/// The effect's name, as TAMOLFDefProps and GetName write it.
inline constexpr char kName[] = "Quivlet";
/// The kind code TAMOLFDefProps writes.
inline constexpr int32_t kCode = 75;

inline constexpr int32_t kInputPins = 2;
inline constexpr int32_t kOutputPins = 1;

/// One word of the defaults record: its byte offset and its value.
struct DefaultsWord {
  std::size_t offset;
  int32_t value;
};
/// Every word TAMOLFDefProps writes into the defaults record; the word at
/// offset 8 keeps what the caller had there.
inline constexpr DefaultsWord kDefaultsWords[] = {
    {offsetof(ta::DefaultProps, inputPins), kInputPins},
    {offsetof(ta::DefaultProps, outputPins), kOutputPins},
    {offsetof(ta::DefaultProps, word12), ta::kDefaultPropsWord12Value},
    {offsetof(ta::DefaultProps, word16), ta::kDefaultPropsWord16Value},
};

/// Pin indices, by direction.
inline constexpr int32_t kPhasePin = 0;
inline constexpr int32_t kAmplPin = 1;
inline constexpr int32_t kOutPin = 0;

/// Pin names by index: inputs, then outputs.
inline constexpr const char* kInputPinNames[kInputPins] = {"phase", "ampl"};
inline constexpr const char* kOutputPinNames[kOutputPins] = {"Out"};

/// The name field as written: the name, then zero bytes up to its size.
inline std::array<uint8_t, ta::kEffectNameSize> NameField() {
  std::array<uint8_t, ta::kEffectNameSize> field{};
  static_assert(sizeof(kName) <= ta::kEffectNameSize);
  std::memcpy(field.data(), kName, sizeof(kName) - 1);
  return field;
}

}  // namespace qhost::reference
