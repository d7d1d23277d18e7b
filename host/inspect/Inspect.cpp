#include "host/inspect/Inspect.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "host/Effect.h"
#include "host/Operations.h"
#include "host/RawTable.h"

namespace qhost {

namespace {

// Pin counts above this are not believed: a module describing thousands of
// pins is broken, and the host would otherwise loop over garbage.
constexpr int32_t kMaxPins = 64;
constexpr std::size_t kNameBuffer = 256;
// Values larger than this are not read back (no module of this kind has one).
constexpr int32_t kMaxValueSize = 4096;

std::string Text(const uint8_t* bytes, std::size_t width) {
  const auto* chars = reinterpret_cast<const char*>(bytes);
  return std::string(chars, strnlen(chars, width));
}

std::string Number(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.17g", v);
  return buffer;
}

PropertyDetail DecodeDetail(const std::vector<uint8_t>& bytes) {
  PropertyDetail d;
  d.bytes = bytes;
  const uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
  d.kind = ReadAt<int32_t>(p, 0);
  d.size = ReadAt<int32_t>(p, 4);
  if (d.kind == ta::kDetailKindRange && n >= sizeof(ta::DetailRange)) {
    d.rangeByte = p[offsetof(ta::DetailRange, byte8)];
    d.upper = ReadAt<double>(p, offsetof(ta::DetailRange, upper));
    d.lower = ReadAt<double>(p, offsetof(ta::DetailRange, lower));
  } else if (d.kind == ta::kDetailKindLabels && n >= sizeof(ta::DetailLabels)) {
    d.labels.push_back(Text(p + offsetof(ta::DetailLabels, first), ta::kPropertyNameSize));
    d.labels.push_back(Text(p + offsetof(ta::DetailLabels, second), ta::kPropertyNameSize));
  } else if (d.kind == ta::kDetailKindEmpty && n >= sizeof(ta::DetailEmpty)) {
    d.word8 = ReadAt<int32_t>(p, offsetof(ta::DetailEmpty, word8));
    d.byte12 = p[offsetof(ta::DetailEmpty, byte12)];
    d.text = Text(p + offsetof(ta::DetailEmpty, text), ta::kDetailTextSize);
    d.byte32 = p[offsetof(ta::DetailEmpty, byte32)];
    d.word36 = ReadAt<int32_t>(p, offsetof(ta::DetailEmpty, word36));
  }
  return d;
}

}  // namespace

std::vector<PropertyInfo> DecodeRegistration(const std::vector<HostCall>& calls) {
  std::vector<PropertyInfo> out;
  for (const HostCall& call : calls) {
    if (call.message != ta::kMsgAddProperty || call.record.size() < ta::kPropertyDescriptorSize) {
      continue;
    }
    const uint8_t* d = call.record.data();
    PropertyInfo info;
    info.name = Text(d, ta::kPropertyNameSize);
    info.flag = d[offsetof(ta::PropertyDescriptor, flag)];
    info.typeCode = ReadAt<int32_t>(d, offsetof(ta::PropertyDescriptor, typeCode));
    info.valueSize = ReadAt<int32_t>(d, offsetof(ta::PropertyDescriptor, valueSize));
    info.index = ReadAt<int32_t>(d, offsetof(ta::PropertyDescriptor, index));
    info.more = call.a;
    info.descriptor = call.record;
    if (call.detail.size() >= sizeof(ta::DetailHeader)) info.detail = DecodeDetail(call.detail);
    out.push_back(std::move(info));
  }
  return out;
}

std::vector<PropertyInfo> RegisterAndDecode(void* effect, HostRecorder& recorder) {
  const std::size_t before = recorder.CallCount();
  ops::RegisterProperties(effect);
  const auto calls = recorder.Calls();
  return DecodeRegistration(
      std::vector<HostCall>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()));
}

const PropertyInfo* FindProperty(const std::vector<PropertyInfo>& properties,
                                 const std::string& name) {
  for (const PropertyInfo& p : properties) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::string DescribeFlags(uint32_t flags) {
  std::string out;
  char hex[16];
  std::snprintf(hex, sizeof(hex), "0x%X", flags);
  out = hex;
  std::string words;
  const std::pair<uint32_t, const char*> bits[] = {
      {ta::kPinInt16, "int16"},     {ta::kPinInt32, "int32"},     {ta::kPinFloat32, "float32"},
      {ta::kPinFloat64, "float64"}, {ta::kPinFloat64Alt, "0x02"}, {ta::kPinCompanionA, "0x01"},
      {ta::kPinCompanionB, "0x100"}};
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

std::string ModuleName(const Module& module, int32_t* code, ta::DefaultProps* defaults) {
  std::array<char, ta::kEffectNameSize + 1> name{};
  int32_t kind = 0;
  ta::DefaultProps props{};
  module.defProps()(name.data(), &kind, &props);
  if (code != nullptr) *code = kind;
  if (defaults != nullptr) *defaults = props;
  return std::string(name.data(), strnlen(name.data(), ta::kEffectNameSize));
}

std::string PinName(void* effect, int32_t pin, int32_t direction, bool* result) {
  std::array<char, kNameBuffer> buffer{};
  const bool ok = ops::GetPinName(effect, pin, direction, buffer.data());
  if (result != nullptr) *result = ok;
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size() - 1));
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
