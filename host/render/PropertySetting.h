// A patch's value for a property, checked against what the module
// registers and turned into the bytes SetProperty takes: for an operator's
// initial settings and for automation events alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/Registration.h"
#include "host/patch/Patch.h"

namespace qhost {

struct PropertySetting {
  PropertyInfo property;       ///< as the module registers it
  std::vector<uint8_t> bytes;  ///< one 32-bit integer, or the doubles
  std::vector<double> asked;   ///< the numbers asked for (a label as its number)
  int line = 0;                ///< of the value in the patch
};

/// Property `name` of operator `op`, whose module registers `registered`,
/// set to `value`. What a property takes follows from its registration: a
/// 4-byte one a whole number, or 0, 1 or a label where it registers two
/// labels (the first for 1); one of n doubles a number (n = 1) or a list of
/// n numbers. Fails the patch at the value's line for a property the
/// module does not register, the pin format record (the host sets it), and
/// a value the property does not take, saying what it takes.
PropertySetting ResolveSetting(const Patch& patch, const std::string& op,
                               const std::vector<PropertyInfo>& registered, const std::string& name,
                               const PropertyValue& value);

/// SetProperty with a copy of the setting's bytes: the module may rewrite
/// what it is given (a note position writes its limited values back).
void ApplySetting(void* effect, const PropertySetting& setting);

}  // namespace qhost
