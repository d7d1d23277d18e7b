// Small helpers of the checks: the settings a check reads and writes, a pin
// format offer, the reserved entries called, what an instance sent to its
// host, comparisons of doubles, and seeded signals.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "host/core/EffectSettings.h"
#include "host/core/HostRecorder.h"
#include "host/reference/PitchRules.h"
#include "host/reference/PropertyImages.h"
#include "host/validate/Check.h"
#include "host/validate/GuardedBytes.h"

namespace qhost::validate {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Bytes = std::vector<uint8_t>;

// The settings, each value passed in guarded memory of exactly its size.
using GuardedSettings = EffectSettings<Guarded>;
inline constexpr auto& GetFrequency = GuardedSettings::GetFrequency;
inline constexpr auto& SetFrequency = GuardedSettings::SetFrequency;
inline constexpr auto& GetMute = GuardedSettings::GetMute;
inline constexpr auto& SetMute = GuardedSettings::SetMute;
inline constexpr auto& GetNote = GuardedSettings::GetNote;
inline constexpr auto& SetNote = GuardedSettings::SetNote;

/// The settings with each value on the caller's stack, as a host may pass
/// it.
using StackSettings = EffectSettings<OnStack>;

/// The property indices of the change notices the recorder holds, in order.
std::vector<int32_t> Notices(const HostRecorder& recorder);

/// "[3, 2]", for messages.
std::string ListText(const std::vector<int32_t>& v);

/// Every message the recorder holds with its first argument, e.g.
/// "[29(3), 29(2)]", for messages.
std::string MessagesOf(const HostRecorder& recorder);

/// The same value: equal and of one sign (+0 and -0 differ), or both NaN.
bool Same(double a, double b);

/// Compares the module's pitch state with the reference's bit for bit (Same):
/// every step of the conversions is a correctly rounded double.
void RequirePitch(CheckContext& ctx, void* e, const reference::Pitch& expected,
                  const std::string& label);

/// A pin format record (on the stack, zero but for `flags`) offered
/// through RequestPinFormat where `request`, else SetProperty(0).
void OfferPinFormat(void* e, uint32_t flags, bool request);

/// Every reserved entry once, with small arguments.
void CallReservedEntries(void* e);

/// Leaves a large patch of stack below the caller full of non-zero bytes,
/// so that a record the module builds there without clearing it shows.
[[gnu::noinline]] void DirtyTheStack();

/// A signal of `count` samples from a seeded generator, in [-range, range].
std::vector<double> Noise(std::size_t count, double range, uint32_t seed);

}  // namespace qhost::validate
