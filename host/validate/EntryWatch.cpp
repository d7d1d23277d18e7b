#include "host/validate/EntryWatch.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <type_traits>

#include "host/reference/CallTable.h"
#include "host/validate/Check.h"
#include "host/validate/GuardedBytes.h"
#include "host/validate/SmallStack.h"
#include "host/validate/SystemCallTrap.h"

namespace qhost::validate {

namespace {

/// The watch fault reports read.
std::atomic<EntryWatch*> gActive{nullptr};
/// Where new watches keep their calls; null: each its own.
CallBoard* gBoard = nullptr;

/// The board a new watch uses, emptied.
CallBoard& NewBoard(std::unique_ptr<CallBoard>& own) {
  if (gBoard == nullptr) own = std::make_unique<CallBoard>();
  CallBoard& board = gBoard != nullptr ? *gBoard : *own;
  board.depth.store(0);
  return board;
}

std::string MessageText(int32_t message, int32_t a, intptr_t b) {
  char text[96];
  // Pointers (and other large words) in hexadecimal.
  if (b > -65536 && b < 65536) {
    std::snprintf(text, sizeof(text), "message %ld (%ld, %ld)", static_cast<long>(message),
                  static_cast<long>(a), static_cast<long>(b));
  } else {
    std::snprintf(text, sizeof(text), "message %ld (%ld, 0x%llx)", static_cast<long>(message),
                  static_cast<long>(a), static_cast<unsigned long long>(static_cast<uintptr_t>(b)));
  }
  return text;
}

/// "only message 29", "only messages 7 and 29", "no message".
std::string Allowed(const reference::MessageSet& set) {
  if (set.count == 0) return "no message";
  std::string out = set.count == 1 ? "only message " : "only messages ";
  for (int i = 0; i < set.count; ++i) {
    out += (i == 0 ? "" : " and ") + std::to_string(set.codes[i]);
  }
  return out;
}

/// Whether entry `call` runs on the host's processing thread, where it must
/// not allocate, block or call the host (sdk/TAOperations.h).
constexpr bool OnProcessingThread(int call) {
#define QHOST_PROCESSING(slot, name, thread, ...) ta::Thread::thread == ta::Thread::kProcessing,
  constexpr bool kProcessing[] = {TA_OPERATIONS(QHOST_PROCESSING)};
#undef QHOST_PROCESSING
  return call >= 0 && call < ta::kEntryCount && kProcessing[call];
}

/// Why the processing thread's call `call` must not do what it did.
std::string ProcessingRule(int call, const char* mustNot, const std::string& first = "") {
  return " (" + first + reference::CallName(call) + " runs on the processing thread and must not " +
         mustNot + ")";
}

}  // namespace

void UseCallBoard(CallBoard* board) {
  gBoard = board;
}

void CallBoard::Describe(FaultText& text) const {
  const int n = depth.load(std::memory_order_acquire);
  if (n <= 0 || n > kMaxDepth) {
    text.Add("in the validator's own code (no call into the module under way)");
    return;
  }
  // Bounded: the note may be read while another process writes it.
  char note[kNoteSize];
  std::memcpy(note, levels[n - 1].note, kNoteSize);
  note[kNoteSize - 1] = '\0';
  text.Add(note);
}

std::string CallBoard::HangReport(int seconds) const {
  FaultText text;
  if (CallUnderWay()) {
    text.Add("no return from ");
    Describe(text);
    text.Add(" after ").Decimal(seconds).Add(" s");
  } else {
    text.Add("no result after ").Decimal(seconds).Add(" s, in the validator's own code");
  }
  return text.text();
}

std::string HangReportOf(const CallBoard* board, int seconds) {
  return board != nullptr ? board->HangReport(seconds)
                          : "no result after " + std::to_string(seconds) + " s";
}

EntryWatch::EntryWatch() : board_(NewBoard(ownBoard_)), previous_(ActiveEntryObserver()) {
  ActiveEntryObserver() = this;
  gActive.store(this);
}

EntryWatch::~EntryWatch() {
  gActive.store(nullptr);
  ActiveEntryObserver() = previous_;
}

EntryWatch::Level* EntryWatch::Push() {
  const int depth = board_.depth.load(std::memory_order_relaxed);
  if (depth == CallBoard::kMaxDepth || overflow_ > 0) {
    ++overflow_;
    return nullptr;
  }
  // Every field zero, as Level{} has them, but for the note, which is
  // written whole as the call enters: this runs for every call.
  Level& level = board_.levels[depth];
  static_assert(std::is_trivially_copyable_v<Level> &&
                offsetof(Level, note) + sizeof(level.note) == sizeof(Level));
  std::memset(static_cast<void*>(&level), 0, offsetof(Level, note));
  level.note[0] = '\0';
  return &level;
}

void EntryWatch::Enter(const void* effect, int call, const CallWords& args) {
  Level* level = Push();
  if (level != nullptr) {
    level->call = call;
    level->effect = effect;
    level->args = args;
    FormatCallNote(call, args, MuteOf(effect), level->note, sizeof(level->note));
    if (call == ta::kEntrySetProperty && args.word[0] == reference::kPropertyMute &&
        args.word[1] != 0) {
      int32_t mute;
      std::memcpy(&mute, reinterpret_cast<const void*>(args.word[1]), sizeof(mute));
      level->muteSet = mute != 0 ? MuteKnown::kOn : MuteKnown::kOff;
    }
    if (call == ta::kEntrySetProperty && args.word[0] != reference::kPropertyPitch &&
        args.word[1] != 0) {
      level->readOnly = MakeReadOnly(reinterpret_cast<const void*>(args.word[1]));
    }
    level->before = CurrentAllocationCounts();
    level->blockingBefore = CurrentBlockingCalls();
    if (OnProcessingThread(call)) TakeTrappedSystemCall();
    // Published complete: a fault report reads the levels below depth.
    board_.depth.store(board_.depth.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    level->wasRunning = SetModuleCodeRunning(true);
  } else {
    SetModuleCodeRunning(true);
  }
  StackBeforeCall();
  TrapAsInnermost();
}

void EntryWatch::TrapAsInnermost() {
  const int depth = board_.depth.load(std::memory_order_relaxed);
  const Level* top = depth > 0 && overflow_ == 0 ? &board_.levels[depth - 1] : nullptr;
  if (top != nullptr && !top->host && OnProcessingThread(top->call)) {
    BlockSystemCalls();
  } else {
    AllowSystemCalls();
  }
}

void EntryWatch::Leave(bool mayThrow) {
  AllowSystemCalls();
  const int top = board_.depth.load(std::memory_order_relaxed);
  StackAfterCall(overflow_ == 0 && top > 0 ? board_.levels[top - 1].call : -1);
  if (overflow_ > 0) {
    // So deep, the call was made from the host's answer to a message.
    --overflow_;
    SetModuleCodeRunning(false);
    return;
  }
  const int depth = board_.depth.load(std::memory_order_relaxed);
  if (depth == 0) return;
  Level& level = board_.levels[depth - 1];
  SetModuleCodeRunning(level.wasRunning);
  const AllocationCounts now = CurrentAllocationCounts();
  const BlockingCalls blocking = CurrentBlockingCalls();
  board_.depth.store(depth - 1, std::memory_order_release);
  if (!level.host && OnProcessingThread(level.call)) {
    if (now.Total() != level.before.Total()) {
      Record(std::string(level.note) + " called the allocator: " + level.before.CallsUntil(now) +
             ProcessingRule(level.call, "allocate or free memory"));
    }
    const long systemCall = TakeTrappedSystemCall();
    if (systemCall >= 0) {
      FaultText name;
      DescribeSystemCall(systemCall, name);
      Record(std::string(level.note) + " made the system call " + name.text() +
             ProcessingRule(level.call, "make system calls",
                            "a lock that waits, a mapping, a file or a sleep each make one; "));
    }
    const uint64_t calls = blocking.count - level.blockingBefore.count;
    if (calls != 0) {
      Record(
          std::string(level.note) + " called " + blocking.last + ", which may block" +
          ProcessingRule(level.call, "lock, wait or look functions up",
                         std::to_string(calls) + (calls == 1 ? " such call; " : " such calls; ")));
    }
  }
  if (level.readOnly != nullptr) MakeWritable(level.readOnly);
  if (level.muteSet != MuteKnown::kUnknown) SetMute(level.effect, level.muteSet);
  if (level.call == reference::kCallUnLoadEffect || level.call == ta::kEntryDestroy) {
    SetMute(level.effect, MuteKnown::kUnknown);
  }
  TrapAsInnermost();
  if (mayThrow && depth == 1) RaisePending();
}

void EntryWatch::HostCallBegin(const void* effect, int32_t message, int32_t a, intptr_t b) {
  AllowSystemCalls();
  const bool wasRunning = SetModuleCodeRunning(false);
  const int depth = board_.depth.load(std::memory_order_relaxed);
  if (depth == 0) {
    Record("the module called the host with " + MessageText(message, a, b) +
           " while no call into it was under way");
  } else if (overflow_ == 0 && !board_.levels[depth - 1].host) {
    CheckMessage(board_.levels[depth - 1], message, a, b);
  }
  Level* level = Push();
  if (level == nullptr) return;
  level->host = true;
  level->effect = effect;
  level->message = message;
  level->wasRunning = wasRunning;
  const std::string note = "the host's answer to " + MessageText(message, a, b) + " from " +
                           (depth > 0 ? board_.levels[depth - 1].note : "no call");
  const std::size_t length = std::min(note.size(), sizeof(level->note) - 1);
  std::memcpy(level->note, note.data(), length);
  level->note[length] = '\0';
  board_.depth.store(depth + 1, std::memory_order_release);
}

void EntryWatch::HostCallEnd() {
  if (overflow_ > 0) {
    // Back in the module code that sent the message.
    --overflow_;
    SetModuleCodeRunning(true);
    return;
  }
  const int depth = board_.depth.load(std::memory_order_relaxed);
  if (depth == 0) return;
  board_.depth.store(depth - 1, std::memory_order_release);
  SetModuleCodeRunning(board_.levels[depth - 1].wasRunning);
  TrapAsInnermost();
}

void EntryWatch::CheckMessage(const Level& caller, int32_t message, int32_t a, intptr_t b) {
  if (OnProcessingThread(caller.call)) {
    Record(std::string(caller.note) + " called the host with " + MessageText(message, a, b) +
           ProcessingRule(caller.call, "call the host"));
    return;
  }
  const bool byIndex = caller.call == ta::kEntrySetProperty || caller.call == ta::kEntryGetProperty;
  const auto index = static_cast<int32_t>(caller.args.word[0]);
  const reference::MessageSet allowed = reference::MessagesSentBy(caller.call, index);
  if (allowed.Has(message)) return;
  const reference::PropertyShape* shape = byIndex ? reference::FindShape(index) : nullptr;
  Record(std::string(caller.note) + " sent " + MessageText(message, a, b) + "; " +
         reference::CallName(caller.call) +
         (shape != nullptr ? std::string(" of ") + shape->name
          : byIndex        ? " of an unknown index"
                           : "") +
         " sends " + Allowed(allowed));
}

void EntryWatch::Record(std::string broken) {
  // The first rule broken; none while a failure is on its way out, which
  // came first.
  if (!broken_.empty() || raised_ || std::uncaught_exceptions() > 0) return;
  broken_ = std::move(broken);
}

void EntryWatch::RaisePending() {
  if (broken_.empty() || raised_) return;
  raised_ = true;
  throw CheckFailure(broken_);
}

std::string EntryWatch::TakePending() {
  if (raised_) return {};
  raised_ = !broken_.empty();
  return broken_;
}

MuteKnown EntryWatch::MuteOf(const void* effect) const {
  for (const Mute& m : mutes_) {
    if (m.effect == effect && effect != nullptr) return m.mute;
  }
  return MuteKnown::kUnknown;
}

void EntryWatch::SetMute(const void* effect, MuteKnown mute) {
  for (Mute& m : mutes_) {
    if (m.effect == effect) {
      m.mute = mute;
      return;
    }
  }
  mutes_[nextMute_] = {effect, mute};
  nextMute_ = (nextMute_ + 1) % kMutes;
}

void EntryWatch::DescribeRunningCall(FaultText& text) {
  const EntryWatch* watch = gActive.load();
  if (watch == nullptr) {
    text.Add("in the validator's own code (no call into the module under way)");
    return;
  }
  watch->board_.Describe(text);
}

}  // namespace qhost::validate
