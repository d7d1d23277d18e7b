// The validator's watch over the calls between host and module, in every
// check. It keeps a note of the call under way, which a fault report names,
// and holds the module to the rules every call obeys whatever the check:
//   - Process allocates and frees nothing and calls no host;
//   - every other call sends only the messages it is described with
//     (reference::MessagesSentBy).
// A broken rule fails the check with the call's note, at the first point an
// exception can leave: when the outermost call returns, or at the check's
// end where that was a destructor or LoadEffect.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "host/core/EntryObserver.h"
#include "host/validate/AllocationWatch.h"
#include "host/validate/CallNote.h"
#include "host/validate/FaultText.h"

namespace qhost::validate {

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

  /// Appends what runs now to `text`: the note of the call under way
  /// ("Process (float32, count -1, muted)"), the host's answer to a message
  /// from one, or that no call is under way. Safe in a signal handler.
  static void DescribeRunningCall(FaultText& text);
  /// Whether a call into the module is under way. Safe in a signal handler.
  static bool CallUnderWay();

 private:
  static constexpr int kMaxDepth = 16;
  static constexpr std::size_t kNoteSize = 240;
  static constexpr int kMutes = 64;

  struct Level {
    bool host = false;  ///< the host answering a message; else module code
    int call = 0;       ///< the call; for the host, the one it answers
    const void* effect = nullptr;
    CallWords args;
    int32_t message = 0;  ///< the host's: the message it answers
    bool wasRunning = false;
    AllocationCounts before;
    MuteKnown muteSet = MuteKnown::kUnknown;  ///< SetProperty of Mute: the value
    char note[kNoteSize] = {};
  };

  Level* Push();
  void Record(std::string broken);
  MuteKnown MuteOf(const void* effect) const;
  void SetMute(const void* effect, MuteKnown mute);
  void CheckMessage(const Level& caller, int32_t message, int32_t a, intptr_t b);

  Level levels_[kMaxDepth];
  std::atomic<int> depth_{0};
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
