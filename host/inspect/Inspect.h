// What a host learns about a module: its name and code, its pins, and the
// properties an effect registers, decoded from the raw records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/HostRecorder.h"
#include "host/Module.h"

namespace qhost {

/// A detail record sent with a property descriptor, decoded by kind.
struct PropertyDetail {
  int32_t kind = 0;
  int32_t size = 0;
  // kind 1: a range
  uint8_t rangeByte = 0;
  double upper = 0;
  double lower = 0;
  // kind 4: a list of labels
  std::vector<std::string> labels;
  // kind 6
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

/// A value read with GetProperty, shown by its declared size: one 32-bit
/// integer, one or more doubles, or a pin format record.
std::string FormatValue(const PropertyInfo& property, const std::vector<uint8_t>& value);

/// The type-code's detail in words, e.g. "range 0 .. 1.79769e+308".
std::string DescribeDetail(const PropertyDetail& detail);

struct PinInfo {
  int32_t index = 0;
  int32_t direction = 0;
  bool nameResult = false;
  std::string name;
  int32_t formatResult = 0;  ///< GetPinFormat's result (the direction)
  ta::PinFormatInfo format{};
};

struct PropertyReading {
  PropertyInfo property;
  int32_t getResult = 0;
  std::vector<uint8_t> value;
};

struct ModuleInfo {
  std::string name;
  int32_t code = 0;
  ta::DefaultProps defaults{};
  std::string instanceName;  ///< GetName of an instance
  std::vector<PinInfo> inputs;
  std::vector<PinInfo> outputs;
  std::vector<PropertyReading> properties;
};

/// The name a module reports without an instance, zero-terminated within
/// the 12-byte field.
std::string ModuleName(const Module& module, int32_t* code = nullptr,
                       ta::DefaultProps* defaults = nullptr);

/// Pin name through GetPinName; empty when the module writes none.
std::string PinName(void* effect, int32_t pin, int32_t direction, bool* result = nullptr);

/// Everything `info` shows, gathered from a fresh instance.
ModuleInfo InspectModule(const Module& module, HostRecorder& recorder);

/// The text `quivlet-host info` prints.
std::string FormatModuleInfo(const ModuleInfo& info);

/// Pin type flags in words, e.g. "0x21 (float32 + 0x01)".
std::string DescribeFlags(uint32_t flags);

}  // namespace qhost
