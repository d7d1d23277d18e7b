// A pin's name as an effect reports it through GetPinName.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/core/Operations.h"

namespace qhost {

/// Pin name through GetPinName; empty when the module writes none. The
/// result of GetPinName goes to `result` where asked for.
inline std::string PinName(void* effect, int32_t pin, int32_t direction, bool* result = nullptr) {
  std::array<char, 256> buffer{};
  const bool ok = ops::GetPinName(effect, pin, direction, buffer.data());
  if (result != nullptr) *result = ok;
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size() - 1));
}

}  // namespace qhost
