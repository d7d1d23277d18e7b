#include "host/inspect/Inspect.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "host/core/Effect.h"
#include "host/core/Operations.h"
#include "host/core/PinName.h"
#include "host/core/RawTable.h"
#include "host/reference/SampleFormats.h"

namespace qhost {

namespace {

// Values larger than this are not read back (no module of this kind has one).
constexpr int32_t kMaxValueSize = 4096;

std::string Number(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.17g", v);
  return buffer;
}

}  // namespace

std::string DescribeFlags(uint32_t flags) {
  std::string out;
  char hex[16];
  std::snprintf(hex, sizeof(hex), "0x%X", flags);
  out = hex;
  std::string words;
  std::vector<std::pair<uint32_t, const char*>> bits;
  for (const reference::FormatInfo& f : reference::kFormats) bits.emplace_back(f.flag, f.name);
  bits.insert(
      bits.end(),
      {{ta::kPinFloat64Alt, "0x02"}, {ta::kPinCompanionA, "0x01"}, {ta::kPinCompanionB, "0x100"}});
  for (const auto& [bit, name] : bits) {
    if (flags & bit) {
      if (!words.empty()) words += " + ";
      words += name;
    }
  }
  if (!words.empty()) out += " (" + words + ")";
  return out;
}

std::string FormatValue(const PropertyInfo& property, const std::vector<uint8_t>& value) {
  const std::size_t size = value.size();
  if (property.valueSize == 4 && size >= 4) {
    return std::to_string(ReadAt<int32_t>(value.data(), 0));
  }
  if (property.valueSize == static_cast<int32_t>(ta::kPinFormatRecordSize) &&
      size >= ta::kPinFormatRecordSize) {
    return "pin format record, flags " +
           DescribeFlags(ReadAt<uint32_t>(value.data(), offsetof(ta::PinFormatRecord, flags)));
  }
  if (property.valueSize > 0 && property.valueSize % 8 == 0 &&
      size >= static_cast<std::size_t>(property.valueSize)) {
    std::string out;
    for (std::size_t i = 0; i < static_cast<std::size_t>(property.valueSize) / 8; ++i) {
      if (i > 0) out += ", ";
      out += Number(ReadAt<double>(value.data(), i * 8));
    }
    return out;
  }
  std::string out;
  char byte[4];
  for (uint8_t b : value) {
    std::snprintf(byte, sizeof(byte), "%02x", b);
    out += byte;
  }
  return out.empty() ? "(empty)" : out;
}

std::string DescribeDetail(const PropertyDetail& d) {
  std::ostringstream out;
  out << "kind " << d.kind << ", " << d.size << " bytes";
  if (d.kind == ta::kDetailKindRange) {
    out << ": range " << Number(d.lower) << " .. " << Number(d.upper)
        << " (byte 8 = " << int(d.rangeByte) << ")";
  } else if (d.kind == ta::kDetailKindLabels) {
    out << ": labels";
    for (const std::string& label : d.labels) out << " \"" << label << "\"";
  } else if (d.kind == ta::kDetailKindEmpty) {
    out << ": words " << d.word8 << ", " << int(d.byte12) << ", \"" << d.text << "\", "
        << int(d.byte32) << ", " << d.word36;
  }
  return out.str();
}

ModuleInfo InspectModule(const Module& module, HostRecorder& recorder) {
  ModuleInfo info;
  info.name = ModuleName(module, &info.code, &info.defaults);
  Effect effect(module, recorder);
  void* e = effect.get();
  std::array<char, 64> name{};
  ops::GetName(e, name.data());
  info.instanceName = std::string(name.data(), strnlen(name.data(), ta::kEffectNameSize));

  auto pins = [&](int32_t count, int32_t direction, std::vector<PinInfo>& into) {
    for (int32_t i = 0; i < std::clamp(count, 0, kMaxPins); ++i) {
      PinInfo pin;
      pin.index = i;
      pin.direction = direction;
      pin.name = PinName(e, i, direction, &pin.nameResult);
      pin.formatResult = ops::GetPinFormat(e, i, direction, &pin.format);
      into.push_back(pin);
    }
  };
  pins(info.defaults.inputPins, ta::kDirectionInput, info.inputs);
  pins(info.defaults.outputPins, ta::kDirectionOutput, info.outputs);

  for (PropertyInfo& property : RegisterAndDecode(e, recorder)) {
    PropertyReading reading;
    const int32_t size = std::clamp(property.valueSize, 0, kMaxValueSize);
    reading.value.assign(static_cast<std::size_t>(size), 0);
    // Keep a little room after the declared size for a module that writes
    // more than it declares; the value shown is the declared size.
    std::vector<uint8_t> area(static_cast<std::size_t>(size) + 64, 0);
    reading.getResult = ops::GetProperty(e, property.index, area.data());
    std::copy_n(area.begin(), size, reading.value.begin());
    reading.property = std::move(property);
    info.properties.push_back(std::move(reading));
  }
  return info;
}

std::string FormatModuleInfo(const ModuleInfo& info) {
  std::ostringstream out;
  out << "effect:   " << info.name << "\n";
  out << "code:     " << info.code << "\n";
  out << "pins:     " << info.defaults.inputPins << " in, " << info.defaults.outputPins
      << " out (defaults words 12 and 16: " << info.defaults.word12 << ", " << info.defaults.word16
      << ")\n";
  out << "instance: GetName \"" << info.instanceName << "\"\n";
  auto pins = [&](const char* title, const std::vector<PinInfo>& list) {
    for (const PinInfo& pin : list) {
      out << "  " << title << " " << pin.index << ": \"" << pin.name << "\""
          << (pin.nameResult ? "" : " (GetPinName returned false)") << ", format: GetPinFormat "
          << pin.formatResult << ", word 4 = " << pin.format.kind << ", pin type "
          << DescribeFlags(static_cast<uint32_t>(pin.format.pinType)) << "\n";
    }
  };
  out << "pins:\n";
  pins("input ", info.inputs);
  pins("output", info.outputs);
  out << "properties (in the order registered):\n";
  if (info.properties.empty()) out << "  (none registered)\n";
  for (const PropertyReading& r : info.properties) {
    const PropertyInfo& p = r.property;
    out << "  [" << p.index << "] \"" << p.name << "\": type " << p.typeCode << ", " << p.valueSize
        << " bytes, more " << p.more << "\n";
    out << "      detail: " << (p.detail ? DescribeDetail(*p.detail) : std::string("none")) << "\n";
    out << "      value:  ";
    if (r.getResult == 0) {
      out << "(GetProperty returned 0)\n";
    } else {
      out << FormatValue(p, r.value) << "\n";
    }
  }
  return out.str();
}

}  // namespace qhost
