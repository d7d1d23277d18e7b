// The properties an effect registers, decoded from the descriptors and
// detail records it sends with message 27.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/HostRecorder.h"

namespace qhost {

/// A detail record sent with a property descriptor, decoded by kind.
struct PropertyDetail {
  int32_t kind = 0;
  int32_t size = 0;
  // ta::kDetailKindRange
  uint8_t rangeByte = 0;
  double upper = 0;
  double lower = 0;
  // ta::kDetailKindLabels
  std::vector<std::string> labels;
  // ta::kDetailKindEmpty
  int32_t word8 = 0;
  uint8_t byte12 = 0;
  std::string text;
  uint8_t byte32 = 0;
  int32_t word36 = 0;
  std::vector<uint8_t> bytes;  ///< the record as sent
};

/// One property as registered with message 27.
struct PropertyInfo {
  std::string name;
  uint8_t flag = 0;
  int32_t typeCode = 0;
  int32_t valueSize = 0;
  int32_t index = 0;
  int32_t more = 0;  ///< message 27's first argument
  std::optional<PropertyDetail> detail;
  std::vector<uint8_t> descriptor;  ///< the descriptor as sent
};

/// Decodes the message 27 calls among `calls`, in order.
std::vector<PropertyInfo> DecodeRegistration(const std::vector<HostCall>& calls);

/// Calls RegisterProperties on `effect` and decodes what it sent.
std::vector<PropertyInfo> RegisterAndDecode(void* effect, HostRecorder& recorder);

/// The property named `name` (exact match), or null.
const PropertyInfo* FindProperty(const std::vector<PropertyInfo>& properties,
                                 const std::string& name);

}  // namespace qhost
