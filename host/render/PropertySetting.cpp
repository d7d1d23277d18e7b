#include "host/render/PropertySetting.h"

#include <array>
#include <cmath>
#include <cstring>

#include "host/core/Operations.h"
#include "sdk/TARecords.h"

namespace qhost {

namespace {

/// The bytes SetProperty takes for a patch's value of property `p`: one
/// 32-bit integer, or as many doubles as the property holds. Fails the patch
/// at the value's line for anything else.
std::vector<uint8_t> PropertyBytes(const Patch& patch, const std::string& name,
                                   const PropertyValue& value, const PropertyInfo& p) {
  std::vector<uint8_t> bytes;
  const std::size_t n = value.numbers.size();
  if (p.valueSize == 4 && n == 1) {
    const double v = value.numbers[0];
    if (!(v >= INT32_MIN && v <= INT32_MAX) || v != std::floor(v)) {
      patch.Fail(value.line, "property '" + name + "' takes a whole number");
    }
    const auto i = static_cast<int32_t>(v);
    bytes.resize(4);
    std::memcpy(bytes.data(), &i, 4);
  } else if (p.valueSize > 0 && p.valueSize % 8 == 0 &&
             n == static_cast<std::size_t>(p.valueSize / 8) &&
             p.valueSize != static_cast<int32_t>(ta::kPinFormatRecordSize)) {
    bytes.resize(n * 8);
    std::memcpy(bytes.data(), value.numbers.data(), n * 8);
  } else if (p.valueSize == static_cast<int32_t>(ta::kPinFormatRecordSize)) {
    patch.Fail(value.line, "property '" + name +
                               "' is a pin format record, set by the host from the "
                               "sample format (--format)");
  } else {
    const int32_t want = p.valueSize % 8 == 0 ? p.valueSize / 8 : 1;
    patch.Fail(value.line, "property '" + name + "' takes " + std::to_string(want) +
                               (want == 1 ? " number" : " numbers") + ", not " + std::to_string(n));
  }
  return bytes;
}

}  // namespace

PropertySetting ResolveSetting(const Patch& patch, const std::string& op,
                               const std::vector<PropertyInfo>& registered, const std::string& name,
                               const PropertyValue& value) {
  const PropertyInfo* p = FindProperty(registered, name);
  if (p == nullptr) {
    std::string known;
    for (const PropertyInfo& q : registered) known += (known.empty() ? "" : ", ") + q.name;
    patch.Fail(value.line, "operator '" + op + "': the module has no property '" + name +
                               "' (it registers: " + (known.empty() ? std::string("none") : known) +
                               ")");
  }
  PropertySetting s;
  s.property = *p;
  s.bytes = PropertyBytes(patch, name, value, *p);
  s.asked = value.numbers;
  s.line = value.line;
  return s;
}

void ApplySetting(void* effect, const PropertySetting& setting) {
  // On the stack for any property of a few numbers, so that a setting
  // played while rendering allocates nothing.
  std::array<uint8_t, 256> copy{};
  if (setting.bytes.size() <= copy.size()) {
    std::memcpy(copy.data(), setting.bytes.data(), setting.bytes.size());
    ops::SetProperty(effect, setting.property.index, copy.data());
    return;
  }
  std::vector<uint8_t> bytes = setting.bytes;
  ops::SetProperty(effect, setting.property.index, bytes.data());
}

}  // namespace qhost
