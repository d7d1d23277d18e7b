// What the renderer holds per operator: the instance, its pins and where
// each input's samples come from. Shared by the set-up (Renderer.cpp) and
// the render loop (RenderLoop.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/core/Effect.h"
#include "host/core/HostRecorder.h"
#include "host/core/PinSamples.h"
#include "host/render/Renderer.h"

namespace qhost {

/// One term of an input's sum: an operator's output, an envelope or a
/// constant, times the wire's gain.
struct Renderer::Source {
  Wire::Source kind = Wire::Source::kConstant;
  std::size_t from = 0;  ///< operator: index into ops_; envelope: slot in envelopes_
  double value = 0;      ///< constant
  double gain = 1;
  /// A feedback wire: the operator's output one sample late (its previous
  /// block's last sample first).
  bool delayed = false;
};

/// One input pin of an operator.
struct Renderer::Input {
  std::string name;             ///< as the module names it
  PinBuffer* pin = nullptr;     ///< one of Renderer::pins_
  std::vector<Source> sources;  ///< summed in this order
  /// Host value of a normalized 1: 1 for a phase (radians), the format's
  /// full scale for any other input.
  double scale = 1;
  /// Fed by an operator or an envelope: summed every block. Otherwise its
  /// pin holds the same samples all along and is filled once.
  bool varies = false;
};

struct Renderer::Operator {
  std::string name;
  int line = 0;
  HostRecorder recorder;
  std::unique_ptr<Effect> effect;
  std::vector<PropertyInfo> properties;  ///< as the module registers them
  std::vector<Input> inputs;
  std::vector<ta::BufferRecord*> inputRecords;
  std::vector<ta::BufferRecord*> outputRecords;
  std::vector<double> signal;  ///< output 0 over the block, normalized
  double last = 0;             ///< the previous block's last sample of `signal`
};

/// An automation event as it is played.
struct Renderer::Event {
  std::size_t sample = 0;  ///< the first sample rendered with the new value
  std::size_t op = 0;      ///< index into ops_
  PropertySetting setting;
};

}  // namespace qhost
