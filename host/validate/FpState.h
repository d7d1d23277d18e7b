// The floating-point environment a host runs a module in, as far as a call
// can change it: the SSE control and status register (MXCSR: rounding mode,
// flush-to-zero and denormals-are-zero, exception masks and flags) and the
// x87 control word (precision, rounding, exception masks). Read and set
// with inline assembly, so that no instruction the compiler chooses comes
// between the state and its reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qhost::validate {

struct FpState {
  uint32_t mxcsr = 0;
  uint16_t x87Control = 0;
  bool operator==(const FpState&) const = default;
};

/// MXCSR of a process at start: round to nearest, every exception masked,
/// no flush-to-zero, no flag raised.
inline constexpr uint32_t kDefaultMxcsr = 0x1F80;

// MXCSR fields.
inline constexpr uint32_t kMxcsrFlags = 0x003F;     ///< IE DE ZE OE UE PE
inline constexpr uint32_t kMxcsrDaz = 0x0040;       ///< denormals are zero
inline constexpr uint32_t kMxcsrMasks = 0x1F80;     ///< IM DM ZM OM UM PM
inline constexpr uint32_t kMxcsrRounding = 0x6000;  ///< 0 nearest, down, up, toward zero
inline constexpr uint32_t kMxcsrFtz = 0x8000;       ///< flush to zero
/// Invalid operation, divide by zero and overflow: the masks some hosts clear.
inline constexpr uint32_t kMxcsrTrapMasks = 0x0680;

// x87 control word fields.
inline constexpr uint16_t kX87Masks = 0x003F;      ///< IM DM ZM OM UM PM
inline constexpr uint16_t kX87TrapMasks = 0x000D;  ///< IM ZM OM
inline constexpr uint16_t kX87Precision = 0x0300;  ///< 0 24 bits, 2 53, 3 64

/// Whether this build runs on x86, where both exist; elsewhere every state
/// reads as zero and setting one does nothing.
bool HasFpState();

FpState ReadFpState();

/// Sets both. Clears the x87 exception flags first, so that unmasking an
/// exception whose flag is raised does not trap at the next x87 instruction.
void WriteFpState(const FpState& state);

/// The x87 exception flags raised whose masks are clear in the control word:
/// the next waiting x87 instruction traps on them. Zero where none.
uint16_t PendingX87Exceptions();

/// A state a host may call a module in, and its name for messages.
struct FpEnvironment {
  std::string name;
  FpState state;
};

/// The environments besides the default one (`base`: the default MXCSR and
/// the x87 control word the host runs with): flush-to-zero with
/// denormals-are-zero, each directed rounding mode, invalid, divide-by-zero
/// and overflow unmasked, every status flag raised, several at once, and on
/// 32-bit Windows the x87 unit at 24, 53 and 64 bits and with its
/// exceptions unmasked.
std::vector<FpEnvironment> HostEnvironments(const FpState& base);

/// "0x3f80 (round down)": the word and what differs from the default's.
std::string DescribeMxcsr(uint32_t mxcsr);
/// "0x027f (53-bit precision)".
std::string DescribeX87Control(uint16_t control);
/// "invalid, divide-by-zero": the x87 exception flags set in `flags`.
std::string DescribeX87Exceptions(uint16_t flags);

}  // namespace qhost::validate
