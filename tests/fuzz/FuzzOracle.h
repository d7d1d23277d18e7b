// What the effect must do for each host action, and the checks of it: the
// state it must hold afterwards, the messages it must send, the results and
// bytes it must give. What a module of this kind does comes from the host's
// reference library; the oracle only puts it together for the action at
// hand, from the state the effect held before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "host/reference/SampleFormats.h"
#include "tests/fuzz/FuzzHost.h"
#include "tests/support/PlugInProbe.h"

namespace qfuzz {

using State = quivlet::PlugInProbe::State;

/// The same bits, or both NaN.
bool SameDouble(double a, double b);

/// Fails, naming the first field, unless `got` equals `want` field by field
/// (the doubles bit for bit, any NaN matching any NaN).
void CheckState(const char* what, const State& got, const State& want);

/// The state and messages an action must leave.
struct Expected {
  State state;
  MessageLog messages;
};

// ---- Lifetime ----------------------------------------------------------------

/// LoadEffect with the host's answers: a new instance's state, after its two
/// questions to the host.
Expected ExpectLoad(const Host& host);

// ---- Blocks ------------------------------------------------------------------

/// One Process call as the host made it.
struct Block {
  std::optional<qhost::reference::SampleFormat> format;  ///< chosen by the output flags
  int32_t count;                                         ///< the output record's count
  std::size_t samples;  ///< samples in each area: count, or 0 when it is negative
  bool phaseNull, amplNull, outNull;
  const uint8_t* phase;  ///< the inputs as handed over
  const uint8_t* ampl;
};

/// Whether the block must run the oscillator's kernel: a time base, both
/// inputs, no mute, an output with a format and samples.
bool Renders(const Block& block, const State& before);

/// The state the block must leave, and in `out` (on entry what the output
/// area held) what the area must hold afterwards. `after` supplies the
/// sample counter where the block is outside the host's contract (a
/// negative count), which leaves it open.
State ExpectBlock(const Block& block, const State& before, const State& after, uint8_t* out);

/// The first sample of `samples` in which `got` differs from `want` (a NaN
/// matching any NaN of the format), or `samples` where none does. Without a
/// format, byte for byte in float64 layout.
std::size_t FirstWrongSample(std::optional<qhost::reference::SampleFormat> format,
                             const uint8_t* got, const uint8_t* want, std::size_t samples);

/// Fails, naming the sample and the inputs that made it, unless the
/// block's output `got` equals `want`.
void CheckBlockOutput(const char* what, const Block& block, const State& before, const uint8_t* got,
                      const uint8_t* want);

/// Reset from `before`.
State ExpectReset(const State& before);

// ---- Properties --------------------------------------------------------------

/// SetProperty(index) from `before`, with the value bytes `value` at
/// `address`: on return `value` holds what the module must leave in the
/// caller's area.
Expected ExpectSetProperty(int32_t index, uint8_t* value, const void* address, const State& before);

/// The messages of a pin format offer (RequestPinFormat, SetProperty of the
/// pin type) with these flags, made with the record at `record`.
MessageLog ExpectPinFormatOffer(uint32_t flags, const void* record);

/// Fails unless the values the host read back from within the action's
/// change notices are the final ones in `s`.
void CheckReadBack(const char* what, const Host& host, const State& s);

/// GetProperty(index) from `before`: its result; `destination` (on entry
/// the area as handed over) becomes what it must hold.
int32_t ExpectGetProperty(int32_t index, const State& before, const Host& host,
                          uint8_t* destination);

/// Fails unless GetProperty(index) sent what it must: one read of the pin
/// format for the pin type, nothing otherwise.
void CheckGetPropertyMessages(const char* what, int32_t index, const Host& host);

/// Fails unless the registration the action sent is all the properties' descriptors.
void CheckRegistration(const Host& host);

/// Fails unless message 27's arguments are the registration of a known
/// property, byte for byte.
void CheckDescriptor(int32_t more, const void* descriptor);

// ---- Pins --------------------------------------------------------------------

/// GetPinFormat(any pin, direction) from `before`: its result; `info` (on
/// entry the area as handed over) becomes what it must hold.
int32_t ExpectPinFormatInfo(int32_t direction, const State& before, uint8_t* info);

/// The name GetPinName(pin, direction) must write, or null for no such pin.
const char* ExpectedPinName(int32_t pin, int32_t direction);

/// SampleRateChanged(rate, apply) from `before`.
State ExpectSampleRateChanged(int32_t rate, int32_t apply, const State& before);

/// PinTypeChanged(type, apply) from `before`.
Expected ExpectPinTypeChanged(int32_t type, int32_t apply, const State& before);

// ---- The rest of the table and the exports --------------------------------------

/// What TAMOLFDefProps must leave in a defaults record (on entry as handed
/// over).
void ExpectDefaults(uint8_t* defaults);

}  // namespace qfuzz
