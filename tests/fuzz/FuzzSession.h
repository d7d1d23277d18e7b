// A fuzz session: one effect driven by the host actions an input encodes,
// each action checked against the oracle as it runs. The actions are
// defined in FuzzSession.cpp (lifetime, properties, pins, the rest of the
// table) and FuzzBlocks.cpp (rendering and time).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/reference/SampleFormats.h"
#include "plugin/PlugIn.h"
#include "plugin/dsp/KernelIsa.h"
#include "tests/fuzz/FuzzGuardedArea.h"
#include "tests/fuzz/FuzzHost.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/FuzzOracle.h"

namespace qfuzz {

/// QUIVLET_FUZZ_TRACE=1 lists the actions of a replayed input, and the
/// format and count of every block.
bool Tracing();

class Session {
 public:
  /// Creates the effect, with the first hostParam of the input.
  explicit Session(Input& in);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// Runs the input's actions, at most kMaxActions of them: a longer
  /// session finds little that a few shorter ones would not, and a short one
  /// leaves the fuzzer more inputs per second to vary.
  void Run();

 private:
  static constexpr int kMaxActions = 64;

  quivlet::PlugIn* plugin() const { return static_cast<quivlet::PlugIn*>(effect_); }
  State state() const;

  /// Reads one action code and runs the action it selects.
  void Step();

  // ---- Lifetime (FuzzSession.cpp) ---------------------------------------------
  void Create();
  void Destroy();
  void Recreate();
  void HostSettings();

  // ---- Rendering and time (FuzzBlocks.cpp) -------------------------------------
  void Process();
  void ProcessCycle();
  void ProcessBlock(uint32_t outFlags, int32_t count, uint8_t shape);
  static void CheckKernel(qhost::reference::SampleFormat format, quivlet::dsp::KernelIsa isa,
                          const Block& block, std::size_t misalign, const State& before,
                          const uint8_t* expected);
  void Reset();
  void JumpTime();

  // ---- Properties (FuzzSession.cpp) ---------------------------------------------
  void SetProperty();
  void GetProperty();
  void RegisterProperties();

  // ---- Pins (FuzzSession.cpp) -----------------------------------------------------
  /// Fails unless a query left the state as `before`, sent nothing and
  /// wrote nothing outside `area`.
  void CheckQuery(const char* what, const State& before, const GuardedArea& area) const;
  void GetPinFormat();
  void GetPinName();
  void RequestPinFormat();
  void SampleRateChanged();
  void PinTypeChanged();

  // ---- The rest of the table and the exports (FuzzSession.cpp) ---------------------
  void NameAndNotices();
  void ReservedHooks();
  void DefProps();

  Input& in_;
  Host host_;
  TAEffect* effect_ = nullptr;
};

}  // namespace qfuzz
