/*
 * Reads, writes and describes the SSE and x87 control words, and builds the list of altered states
 * a module can be called in. HostEnvironments only computes values: a state takes effect, for the
 * calling thread, once it is passed to WriteFpState. ReadFpState gives the words to compare or put
 * back later. The Describe functions turn raw words into message text and touch no register.
 */
#include "host/validate/FpState.h"

#include <cstdio>
#include <vector>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE__)
#define QHOST_FP_X86 1
#else
#define QHOST_FP_X86 0
#endif

namespace qhost::validate {

#if QHOST_FP_X86

bool HasFpState() {
  return true;
}

FpState ReadFpState() {
  FpState s;
  // volatile keeps the read from being dropped, and the memory clobber keeps loads and stores from
  // moving across it. fnstcw does not wait, so a pending x87 exception does not trap here.
  __asm__ volatile("stmxcsr %0\n\tfnstcw %1" : "=m"(s.mxcsr), "=m"(s.x87Control) : : "memory");
  return s;
}

void WriteFpState(const FpState& s) {
  // fnclex is a non-waiting form too: it clears a pending exception instead of trapping on it,
  // which is why it has to precede fldcw.
  __asm__ volatile("fnclex\n\tfldcw %1\n\tldmxcsr %0"
                   :
                   : "m"(s.mxcsr), "m"(s.x87Control)
                   : "memory");
}

uint16_t PendingX87Exceptions() {
  uint16_t status = 0;
  uint16_t control = 0;
  __asm__ volatile("fnstsw %0\n\tfnstcw %1" : "=m"(status), "=m"(control) : : "memory");
  // Flags and masks share bit positions, so this keeps the raised flags whose mask is clear:
  // status 0x0004 gives 4 with control 0x027B, but 0 with 0x027F.
  return static_cast<uint16_t>(status & ~control & kX87Masks);
}

#else

bool HasFpState() {
  return false;
}
FpState ReadFpState() {
  return {};
}
void WriteFpState(const FpState&) {}
uint16_t PendingX87Exceptions() {
  return 0;
}

#endif

std::vector<FpEnvironment> HostEnvironments(const FpState& base) {
  // Varies the SSE word alone; the x87 control word stays the one in `base`.
  const auto mxcsr = [&](uint32_t word) {
    FpState s = base;
    s.mxcsr = word;
    return s;
  };
  std::vector<FpEnvironment> list = {
      {"flush-to-zero and denormals-are-zero", mxcsr(kDefaultMxcsr | kMxcsrFtz | kMxcsrDaz)},
      {"round down", mxcsr(kDefaultMxcsr | 0x2000)},
      {"round up", mxcsr(kDefaultMxcsr | 0x4000)},
      {"round toward zero", mxcsr(kDefaultMxcsr | 0x6000)},
      {"invalid, divide-by-zero and overflow unmasked", mxcsr(kDefaultMxcsr & ~kMxcsrTrapMasks)},
      {"every status flag raised", mxcsr(kDefaultMxcsr | kMxcsrFlags)},
      {"toward zero, flushing, exceptions unmasked",
       mxcsr((kDefaultMxcsr & ~kMxcsrTrapMasks) | 0x6000 | kMxcsrFtz | kMxcsrDaz)},
  };
#if defined(_WIN32) && defined(__i386__)
  for (const auto& [bits, field] : {std::pair{24, 0x0000}, {53, 0x0200}, {64, 0x0300}}) {
    FpState s = base;
    s.x87Control = static_cast<uint16_t>((base.x87Control & ~kX87Precision) | field);
    list.push_back({"x87 at " + std::to_string(bits) + "-bit precision", s});
  }
  FpState s = base;
  // Clearing the three masks turns 0x027F, for example, into 0x0272; the precision bits stay.
  s.x87Control = static_cast<uint16_t>(base.x87Control & ~kX87TrapMasks);
  list.push_back({"x87 invalid, divide-by-zero and overflow unmasked", s});
#endif
  return list;
}

namespace {

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

/// The six exceptions in the order of their flag bits, in MXCSR and on the
/// x87 unit alike.
const char* const kNames[] = {"invalid",  "denormal",  "divide-by-zero",
                              "overflow", "underflow", "inexact"};

}  // namespace

std::string DescribeMxcsr(uint32_t m) {
  static const char* const kRounding[] = {"round to nearest", "round down", "round up",
                                          "round toward zero"};
  std::vector<std::string> parts;
  // Nearest, index 0, is the default and goes unmentioned. For 0x3F80 the field is 0x2000, which
  // shifts down to index 1, "round down".
  if ((m & kMxcsrRounding) != 0) parts.push_back(kRounding[(m & kMxcsrRounding) >> 13]);
  if ((m & kMxcsrFtz) != 0) parts.push_back("flush-to-zero");
  if ((m & kMxcsrDaz) != 0) parts.push_back("denormals-are-zero");
  std::vector<std::string> unmasked, raised;
  for (int i = 0; i < 6; ++i) {
    // Each mask lies seven bits above its flag, and a clear mask means unmasked: 0x1900 yields
    // "invalid, divide-by-zero, overflow unmasked".
    if ((m & (0x80u << i)) == 0) unmasked.push_back(kNames[i]);
    if ((m & (1u << i)) != 0) raised.push_back(kNames[i]);
  }
  if (!unmasked.empty()) parts.push_back(Join(unmasked) + " unmasked");
  if (!raised.empty()) parts.push_back("flags " + Join(raised));
  return Hex(m) + (parts.empty() ? "" : " (" + Join(parts) + ")");
}

std::string DescribeX87Exceptions(uint16_t flags) {
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) {
    if ((flags & (1u << i)) != 0) names.push_back(kNames[i]);
  }
  return names.empty() ? "none" : Join(names);
}

std::string DescribeX87Control(uint16_t c) {
  static const char* const kPrecision[] = {"24-bit", "reserved", "53-bit", "64-bit"};
  std::string text = Hex(c) + " (" + kPrecision[(c & kX87Precision) >> 8] + " precision";
  // Looks at the invalid, divide-by-zero and overflow masks only; one of them clear is enough.
  if ((c & kX87TrapMasks) != kX87TrapMasks) text += ", exceptions unmasked";
  return text + ")";
}

}  // namespace qhost::validate
