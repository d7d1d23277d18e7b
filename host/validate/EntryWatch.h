// The validator's watch over the calls between host and module, in every
// check. It keeps a note of the call under way, which a fault report names,
// and holds the module to the rules every call obeys whatever the check:
//   - the processing thread's calls (Process, Reset) allocate and free
//     nothing, call no host, and call no function that may block and make
//     no system call (BlockingWatch.h, SystemCallTrap.h);
//   - every other call sends only the messages it is described with
//     (reference::MessagesSentBy);
//   - SetProperty does not write the host's value, which lies read-only
//     where it is guarded, but for a note position's, which it may limit.
// A broken rule fails the check with the call's note, at the first point an
// exception can leave: when the outermost call returns, or at the check's
// end where that was a destructor or LoadEffect.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "host/core/EntryObserver.h"
#include "host/validate/AllocationWatch.h"
#include "host/validate/BlockingWatch.h"
#include "host/validate/CallNote.h"
#include "host/validate/FaultText.h"

namespace qhost::validate {

/// The calls under way, innermost last, as the watch keeps them. Placed
/// where a parent process sees it too (UseCallBoard), it tells the parent
/// which call a child hangs in.
struct CallBoard {
  static constexpr int kMaxDepth = 16;
  static constexpr std::size_t kNoteSize = 240;

  struct Level {
    bool host = false;  ///< the host answering a message; else module code
    int call = 0;       ///< the call; for the host, the one it answers
    const void* effect = nullptr;
    CallWords args;
    int32_t message = 0;  ///< the host's: the message it answers
    bool wasRunning = false;
    AllocationCounts before;
    BlockingCalls blockingBefore;
    MuteKnown muteSet = MuteKnown::kUnknown;  ///< SetProperty of Mute: the value
    const void* readOnly = nullptr;           ///< SetProperty: its value's area, made read-only
    char note[kNoteSize] = {};
  };

  Level levels[kMaxDepth];
  /// Levels in use; a level is complete before it counts.
  std::atomic<int> depth{0};

  /// Whether a call into the module is under way. Safe in a signal handler.
  bool CallUnderWay() const { return depth.load(std::memory_order_acquire) > 0; }
  /// Appends what runs now to `text`: the note of the call under way
  /// ("Process (float32, count -1, muted)"), the host's answer to a message
  /// from one, or that no call is under way. Safe in a signal handler.
  void Describe(FaultText& text) const;
  /// The report of a child stopped after `seconds` without a result: the
  /// call it did not return from, or that it was in the validator's code.
  std::string HangReport(int seconds) const;
};

/// The report of a child stopped after `seconds` without a result: its
/// board's HangReport, or, where it had none (null), only that it gave no
/// result.
std::string HangReportOf(const CallBoard* board, int seconds);

/// Where the watches made from now on keep their calls: `board`, or each
/// its own (null).
void UseCallBoard(CallBoard* board);

class EntryWatch final : public EntryObserver {
 public:
  /// The active observer (and the one fault reports read) until destroyed.
  EntryWatch();
  ~EntryWatch() override;
  EntryWatch(const EntryWatch&) = delete;
  EntryWatch& operator=(const EntryWatch&) = delete;

  void Enter(const void* effect, int call, const CallWords& args) override;
  void Leave(bool mayThrow) override;
  void HostCallBegin(const void* effect, int32_t message, int32_t a, intptr_t b) override;
  void HostCallEnd() override;

  /// Throws the broken rule not raised yet, if any, as a CheckFailure.
  void RaisePending();
  /// The broken rule not raised yet, or empty; it counts as raised after.
  std::string TakePending();

  /// The active watch's CallBoard::Describe. Safe in a signal handler.
  static void DescribeRunningCall(FaultText& text);

 private:
  using Level = CallBoard::Level;
  static constexpr int kMutes = 64;

  Level* Push();
  void Record(std::string broken);
  MuteKnown MuteOf(const void* effect) const;
  void SetMute(const void* effect, MuteKnown mute);
  void CheckMessage(const Level& caller, int32_t message, int32_t a, intptr_t b);
  /// Traps system calls from here on where the innermost call is one of
  /// the processing thread's.
  void TrapAsInnermost();

  std::unique_ptr<CallBoard> ownBoard_;  ///< where no board is shared
  CallBoard& board_;
  int overflow_ = 0;  ///< levels beyond kMaxDepth, not kept
  struct Mute {
    const void* effect = nullptr;
    MuteKnown mute = MuteKnown::kUnknown;
  };
  Mute mutes_[kMutes];
  int nextMute_ = 0;
  std::string broken_;
  bool raised_ = false;
  EntryObserver* previous_;
};

}  // namespace qhost::validate
