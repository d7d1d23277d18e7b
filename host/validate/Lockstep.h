// Two instances driven identically. Their outputs are pre-filled with two
// different byte patterns (0xFF, a NaN for the float formats, and 0x5A), so
// a sample left unwritten keeps its pattern in both and is caught.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/validate/Check.h"
#include "host/validate/GuardedBlock.h"
#include "host/validate/Instance.h"

namespace qhost::validate {

class Lockstep {
 public:
  Lockstep(CheckContext& ctx, SampleFormat format, int32_t rate = 48000);

  template <class Fn>
  void ForBoth(Fn fn) {
    fn(a_->e());
    fn(b_->e());
  }

  /// Renders one block with these inputs on both. Requires every output
  /// sample below the count written, every guard sample untouched and the
  /// inputs unchanged. Returns instance a's block. `flags` replaces the
  /// format's own flag on all three records when nonzero.
  std::unique_ptr<Block> Render(const std::string& label, const std::vector<double>& phase,
                                const std::vector<double>& ampl, uint32_t flags = 0);

 private:
  /// A block of these inputs, the rest of the inputs' bytes 0xC3 and the
  /// output's bytes `pattern`.
  std::unique_ptr<Block> Make(const std::vector<double>& phase, const std::vector<double>& ampl,
                              uint32_t flags, uint8_t pattern) const;
  /// Requires the samples below `count` written by at least one instance
  /// and the guard samples after them kept by both.
  void RequireWritten(const std::string& label, const Block& first, const Block& second,
                      std::size_t count) const;

  CheckContext& ctx_;
  SampleFormat format_;
  std::unique_ptr<Instance> a_;
  std::unique_ptr<Instance> b_;
};

}  // namespace qhost::validate
