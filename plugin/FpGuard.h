// The module's own floating-point environment for the duration of one call
// from the host.
//
// A host brings its own SSE control and status register (MXCSR) into every
// call: a rounding mode, flush-to-zero and denormals-are-zero, exceptions
// unmasked, status flags raised by its own code. None of it may change what
// the module computes, and the host must get its register back exactly as it
// was, flags included: a flag the module raised must not show in the host's,
// and one the host had must still be there. Every entry that computes holds
// an FpGuard over its whole body; a call of the host from inside such an entry
// (the host callback) goes through AsHost, which runs it in the host's
// environment.
//
// The host's word is kept in the guard, on the stack of the call: two threads
// inside one effect each keep their own. The x87 unit is left alone: the
// module runs no x87 instruction whose result its control word could change
// (scripts/check-dll.sh), so it needs no setting of its own there.
//
// Where there is no MXCSR (no SSE), the guard does nothing.
#pragma once

#include <cstdint>

namespace quivlet {

class FpGuard {
 public:
  /// The module's MXCSR: round to nearest, every exception masked,
  /// flush-to-zero and denormals-are-zero off, no status flag raised.
  static constexpr uint32_t kModuleMxcsr = 0x1F80;

  /// Saves the host's environment and sets the module's.
  FpGuard() noexcept : host_(Read()) { Write(kModuleMxcsr); }
  /// Gives the host its environment back, exactly as it was saved.
  ~FpGuard() noexcept { Write(host_); }
  FpGuard(const FpGuard&) = delete;
  FpGuard& operator=(const FpGuard&) = delete;

  /// Runs `call`, a call of the host, in the host's environment and returns
  /// its result. What the host's code leaves in its environment meanwhile
  /// (its own flags) is the host's from then on: it is what the guard gives
  /// back on return.
  template <class Call>
  auto AsHost(Call&& call) noexcept {
    Write(host_);
    const Resume resume{*this};
    return call();
  }

 private:
  /// Takes the host's environment as the callback left it and sets the
  /// module's again, once the callback has returned.
  struct Resume {
    FpGuard& guard;
    ~Resume() {
      guard.host_ = Read();
      Write(kModuleMxcsr);
    }
  };

  // The accesses are volatile and clobber memory, so the compiler keeps
  // every load of an input after the switch to the module's environment and
  // every store of a result before the switch back.
#if defined(__SSE__)
  static uint32_t Read() noexcept {
    uint32_t word;
    __asm__ volatile("stmxcsr %0" : "=m"(word) : : "memory");
    return word;
  }
  static void Write(uint32_t word) noexcept {
    __asm__ volatile("ldmxcsr %0" : : "m"(word) : "memory");
  }
#else
  static uint32_t Read() noexcept {
    return 0;
  }
  static void Write(uint32_t) noexcept {}
#endif

  uint32_t host_;
};

}  // namespace quivlet
