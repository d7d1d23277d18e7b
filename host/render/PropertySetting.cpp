#include "host/render/PropertySetting.h"

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/core/Operations.h"
#include "host/patch/Quote.h"
#include "host/render/SettingReadback.h"
#include "sdk/TARecords.h"

namespace qhost {

namespace {

using Form = PropertyValue::Form;

/// What a property takes from a patch, read from its registration.
struct Takes {
  enum class Kind {
    kWhole,      ///< a 4-byte property: a whole number
    kSwitch,     ///< a 4-byte property with two labels: 0, 1 or a label
    kNumbers,    ///< `count` doubles: a number, or a list of them
    kPinFormat,  ///< the pin format record, set by the host
    kNothing,    ///< any other size: nothing a patch can write
  };
  Kind kind = Kind::kNothing;
  std::size_t count = 1;
  /// kSwitch: the labels of 1 and of 0, in the order registered (Mute:
  /// "ON" mutes, "OFF" plays).
  std::vector<std::string> labels;

  /// In words, to follow "takes".
  std::string Describe() const {
    switch (kind) {
      case Kind::kWhole:
        return "a whole number";
      case Kind::kSwitch:
        return "0, 1 or a label (" + Quote(labels[0]) + " for 1, " + Quote(labels[1]) + " for 0)";
      case Kind::kNumbers:
        return count == 1 ? "a number" : "a list of " + std::to_string(count) + " numbers";
      case Kind::kPinFormat:
      case Kind::kNothing:
        break;
    }
    return "nothing";
  }
};

Takes TakesOf(const PropertyInfo& p) {
  Takes t;
  if (p.valueSize == static_cast<int32_t>(ta::kPinFormatRecordSize)) {
    t.kind = Takes::Kind::kPinFormat;
  } else if (p.valueSize == 4) {
    const bool labelled = p.detail && p.detail->kind == ta::kDetailKindLabels &&
                          p.detail->labels.size() == 2 && !p.detail->labels[0].empty() &&
                          !p.detail->labels[1].empty() &&
                          p.detail->labels[0] != p.detail->labels[1];
    t.kind = labelled ? Takes::Kind::kSwitch : Takes::Kind::kWhole;
    if (labelled) t.labels = p.detail->labels;
  } else if (p.valueSize > 0 && p.valueSize % 8 == 0) {
    t.kind = Takes::Kind::kNumbers;
    t.count = static_cast<std::size_t>(p.valueSize / 8);
  }
  return t;
}

/// The value as written, in a few words: "the number 0.5", "a list of 2
/// numbers", "an empty list", "the string 'on'", "true".
std::string DescribeValue(const PropertyValue& value) {
  switch (value.form) {
    case Form::kNumber:
      return "the number " + ShortestDecimal(value.numbers[0]);
    case Form::kList:
      if (value.numbers.empty()) return "an empty list";
      return "a list of " + std::to_string(value.numbers.size()) +
             (value.numbers.size() == 1 ? " number" : " numbers");
    case Form::kLabel:
      return "the string " + Quote(value.text);
    case Form::kOther:
      break;
  }
  return value.text;
}

/// The whole number a 4-byte property is set to, or nullopt for a value
/// that is not one.
std::optional<int32_t> WholeNumber(const PropertyValue& value) {
  if (value.form != Form::kNumber) return std::nullopt;
  const double v = value.numbers[0];
  if (!(v >= INT32_MIN && v <= INT32_MAX) || v != std::floor(v)) return std::nullopt;
  return static_cast<int32_t>(v);
}

/// A switch's value: 0 or 1, or the label of one of them.
std::optional<int32_t> SwitchValue(const PropertyValue& value, const Takes& takes) {
  if (value.form == Form::kLabel) {
    if (value.text == takes.labels[0]) return 1;
    if (value.text == takes.labels[1]) return 0;
    return std::nullopt;
  }
  const std::optional<int32_t> i = WholeNumber(value);
  return i && (*i == 0 || *i == 1) ? i : std::nullopt;
}

/// The bytes SetProperty takes for `value` of a property that takes
/// `takes` (a whole number, a switch or numbers), with the numbers asked
/// for in `asked`; nullopt for a value the property does not take.
std::optional<std::vector<uint8_t>> PropertyBytes(const PropertyValue& value, const Takes& takes,
                                                  std::vector<double>& asked) {
  if (takes.kind == Takes::Kind::kNumbers) {
    const Form form = takes.count == 1 ? Form::kNumber : Form::kList;
    if (value.form != form || value.numbers.size() != takes.count) return std::nullopt;
    asked = value.numbers;
    std::vector<uint8_t> bytes(takes.count * 8);
    std::memcpy(bytes.data(), value.numbers.data(), bytes.size());
    return bytes;
  }
  const std::optional<int32_t> i =
      takes.kind == Takes::Kind::kSwitch ? SwitchValue(value, takes) : WholeNumber(value);
  if (!i) return std::nullopt;
  asked = {static_cast<double>(*i)};
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &*i, 4);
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
  const Takes takes = TakesOf(*p);
  if (takes.kind == Takes::Kind::kPinFormat) {
    patch.Fail(value.line, "property '" + name +
                               "' is a pin format record, set by the host from the sample "
                               "format (--format)");
  }
  if (takes.kind == Takes::Kind::kNothing) {
    patch.Fail(value.line, "property '" + name + "' holds " + std::to_string(p->valueSize) +
                               " bytes, which a patch cannot write");
  }
  std::optional<std::vector<uint8_t>> bytes = PropertyBytes(value, takes, s.asked);
  if (!bytes) {
    patch.Fail(value.line, "property '" + name + "' takes " + takes.Describe() + ", not " +
                               DescribeValue(value));
  }
  s.bytes = std::move(*bytes);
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
