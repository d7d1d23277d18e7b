#include "host/core/Registration.h"

#include <cstddef>
#include <cstring>

#include "host/core/Operations.h"
#include "host/core/RawTable.h"

namespace qhost {

namespace {

std::string Text(const uint8_t* bytes, std::size_t width) {
  const auto* chars = reinterpret_cast<const char*>(bytes);
  return std::string(chars, strnlen(chars, width));
}

PropertyDetail DecodeDetail(const std::vector<uint8_t>& bytes) {
  PropertyDetail d;
  d.bytes = bytes;
  const uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
  d.kind = ReadAt<int32_t>(p, offsetof(ta::DetailHeader, kind));
  d.size = ReadAt<int32_t>(p, offsetof(ta::DetailHeader, size));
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

}  // namespace qhost
