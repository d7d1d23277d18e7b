// What `info` shows of a module: its name and code, its pins, and the
// properties an instance registers with their values, gathered from a fresh
// instance and written out as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/HostRecorder.h"
#include "host/core/Module.h"
#include "host/core/Registration.h"

namespace qhost {

/// A value read with GetProperty, shown by its declared size: one 32-bit
/// integer, one or more doubles, or a pin format record.
std::string FormatValue(const PropertyInfo& property, const std::vector<uint8_t>& value);

/// The detail record in words, e.g. "kind 1, 32 bytes: range 0 ..
/// 1.7976931348623157e+308 (byte 8 = 1)".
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

/// Everything `info` shows, gathered from a fresh instance.
ModuleInfo InspectModule(const Module& module, HostRecorder& recorder);

/// The text `quivlet-host info` prints.
std::string FormatModuleInfo(const ModuleInfo& info);

/// Pin type flags in words, e.g. "0x21 (float32 + 0x01)".
std::string DescribeFlags(uint32_t flags);

}  // namespace qhost
