/*
 * Drives one effect through a sequence of host actions decoded from the fuzz input and compares
 * the outcome of each with the oracle. Step clears the message log, reads one action code and
 * dispatches; the chosen method draws its arguments from `in_`, snapshots the state and calls the
 * effect. It then checks state, messages, results and buffers as far as they apply. `host_` is
 * shared by both sides: the effect's callbacks reach it during a call, and the oracle reads its
 * settings to work out what to expect. The effect lives on between actions, so each starts from
 * the state the last one left, until Recreate replaces the instance. The order of reads from `in_`
 * gives an input its meaning, so changing it makes saved inputs replay differently.
 */
#include "tests/fuzz/FuzzSession.h"

#include <array>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "host/core/Operations.h"
#include "host/reference/EntryAnswers.h"
#include "host/reference/Identity.h"
#include "host/reference/PropertyImages.h"
#include "tests/fuzz/FuzzActions.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzGuardedArea.h"

// The session calls these three exports directly, not through the `ops` wrappers, so the
// declarations must agree with the module's definitions.
TA_EXPORT void TA_CDECL TAMOLFDefProps(char* name, int32_t* kindCode, void* defaults) noexcept;
TA_EXPORT TAEffect* TA_CDECL LoadEffect(ta::HostCallback hostCallback, void* hostInstance,
                                        int32_t hostParam) noexcept;
TA_EXPORT int32_t TA_CDECL UnLoadEffect(TAEffect* effect) noexcept;

namespace qfuzz {

namespace ops = qhost::ops;
namespace ref = qhost::reference;

bool Tracing() {
  // The environment is looked up once, at the first call. Only the variable's presence counts, so
  // even a value of 0 turns tracing on.
  static const bool trace = std::getenv("QUIVLET_FUZZ_TRACE") != nullptr;
  return trace;
}

// Loading already consumes input: the hostParam is drawn before the first action code. `in` is
// kept by reference and must outlive the session.
Session::Session(Input& in) : in_(in) {
  Create();
}

// Unloading is checked as well, so even an input without a single action tests a load and an
// unload.
Session::~Session() {
  Destroy();
}

void Session::Run() {
  for (int n = 0; n < kMaxActions && !in_.Done(); ++n) Step();
}

State Session::state() const {
  // Returns a copy, which is why a snapshot taken before a call can still be compared after it.
  // Needs a loaded effect, so it must not be called between Destroy and Create.
  return quivlet::PlugInProbe::Read(*plugin());
}

void Session::Step() {
  // Both are reset per action: the message checks must see only what this action sent, and
  // `readBack` must tell SetProperty whether the host read values back during this very call.
  host_.messages.clear();
  host_.readBack = false;
  const uint8_t code = in_.U8();
  const Action action = ActionOf(code);
  if (Tracing()) std::fprintf(stderr, "action %d %s\n", code % kActionCodes, ActionName(action));
  // There is no default case: an action missing from the switch would fall through to the end and
  // test nothing.
  switch (action) {
    case Action::kProcess:
      return Process();
    case Action::kReset:
      return Reset();
    case Action::kSetProperty:
      return SetProperty();
    case Action::kGetProperty:
      return GetProperty();
    case Action::kGetPinFormat:
      return GetPinFormat();
    case Action::kGetPinName:
      return GetPinName();
    case Action::kRequestPinFormat:
      return RequestPinFormat();
    case Action::kSampleRateChanged:
      return SampleRateChanged();
    case Action::kPinTypeChanged:
      return PinTypeChanged();
    case Action::kRegisterProperties:
      return RegisterProperties();
    case Action::kNameAndNotices:
      return NameAndNotices();
    case Action::kReservedHooks:
      return ReservedHooks();
    case Action::kDefProps:
      return DefProps();
    case Action::kRecreate:
      return Recreate();
    case Action::kHostSettings:
      return HostSettings();
    case Action::kJumpTime:
      return JumpTime();
    case Action::kProcessCycle:
      return ProcessCycle();
  }
}

// ---- Lifetime ----------------------------------------------------------------

void Session::Create() {
  host_.messages.clear();
  // LoadEffect calls back into the host before it has returned an instance. After a Recreate the
  // host would still hold the destroyed one, so the pointer stays null until the new one is known.
  host_.effect = nullptr;
  // The effect is given the address of `host_`, which must therefore stay in place for as long as
  // the effect is loaded.
  effect_ = LoadEffect(&HostAnswer, &host_, PickInt(in_));
  QFUZZ_CHECK(effect_ != nullptr, "LoadEffect returned null");
  host_.effect = effect_;
  // The expected state is derived from the host's answers, so these must not change between the
  // load and this check.
  const Expected want = ExpectLoad(host_);
  CheckMessages("LoadEffect", host_, want.messages);
  CheckState("LoadEffect", state(), want.state);
  host_.messages.clear();
}

void Session::Destroy() {
  host_.messages.clear();
  QFUZZ_CHECK(UnLoadEffect(effect_) == 1, "UnLoadEffect did not return 1");
  CheckMessages("UnLoadEffect", host_, {});
  effect_ = nullptr;
}

void Session::Recreate() {
  // The order matters: the old instance goes first, and the new answers must be in place before
  // Create, because the new instance asks for them while loading.
  Destroy();
  host_.pinTypeAnswer = in_.Bit() ? static_cast<int32_t>(PickFlags(in_)) : PickInt(in_);
  host_.sampleRateAnswer = PickInt(in_);
  Create();
}

/// The host's own settings: its pin format record and reply value.
void Session::HostSettings() {
  // Only the host's side changes and the effect is not called, so there is nothing to check here;
  // the settings take effect in later actions.
  in_.Bytes(host_.pinFormat.data(), host_.pinFormat.size());
  host_.reply = PickInt(in_);
}

// ---- Properties --------------------------------------------------------------

void Session::SetProperty() {
  const int32_t index = PickIndex(in_);
  GuardedArea value(64, 0);
  // Raw bytes go in first and a generated value may overwrite part of them below. When the bit for
  // that comes up 0, the raw bytes are what the property receives. The bit is read only if the
  // index matches.
  in_.Bytes(value.data(), ta::kPinFormatRecordSize);
  // The value the property takes, most of the time from the generators.
  if (index == ref::kPropertyPinType && in_.Bit()) {
    // Only the flags field is replaced; the rest of the record keeps its raw input bytes.
    const uint32_t flags = PickFlags(in_);
    std::memcpy(value.data() + offsetof(ta::PinFormatRecord, flags), &flags, sizeof(flags));
  } else if (index == ref::kPropertyMute && in_.Bit()) {
    const int32_t mute = PickInt(in_);
    std::memcpy(value.data(), &mute, sizeof(mute));
  } else if (index == ref::kPropertyFrequency && in_.Bit()) {
    const double f = PickDouble(in_);
    std::memcpy(value.data(), &f, sizeof(f));
  } else if (index == ref::kPropertyPitch) {
    // Each component: the stored one again, or a new value.
    const State s = state();
    // Three doubles in a row: octave at byte 0, semitone at 8, cents at 16. Repeating stored
    // values allows partial changes: bits 1, 0, 1 keep octave and cents and draw a new semitone
    // only.
    const double current[3] = {s.octave, s.semitone, s.cents};
    for (int i = 0; i < 3; ++i) {
      const double v = in_.Bit() ? current[i] : PickDouble(in_);
      std::memcpy(value.data() + sizeof(v) * i, &v, sizeof(v));
    }
  }
  // Copied before the call, while the area still holds what is handed over. The oracle later turns
  // this copy into what the area must hold on return.
  SmallCopy valueWant(value.data(), value.size());
  host_.readBackOnNotice = in_.Bit();
  // The oracle is not told this value, so an effect whose outcome depended on it would fail the
  // checks.
  const int32_t reserved = static_cast<int32_t>(in_.U32());

  const State before = state();
  ops::SetProperty(effect_, index, value.data(), reserved);
  const State after = state();

  char what[64];
  std::snprintf(what, sizeof(what), "SetProperty(%" PRId32 ")", index);
  value.CheckGuards(what);
  // The oracle gets the copy to read and rewrite, and separately the address of the real area, the
  // one the effect was given.
  const Expected want = ExpectSetProperty(index, valueWant.data(), value.data(), before);
  CheckMessages(what, host_, want.messages);
  CheckState(what, after, want.state);
  CheckBytes(what, value.data(), valueWant.data(), value.size());
  if (host_.readBack) CheckReadBack(what, host_, after);
}

void Session::GetProperty() {
  const int32_t index = PickIndex(in_);
  // Three byte values in four choose the full record size. Otherwise a second byte picks a length
  // from 0 to the full size, both included: 5 gives the full size, while 8 leads to the second
  // read.
  host_.fillBytes =
      in_.U8() % 4 == 0 ? in_.U8() % (ta::kPinFormatRecordSize + 1) : ta::kPinFormatRecordSize;
  GuardedArea destination(64, in_.U8());
  // Both areas start out identical, so a byte written where the oracle expects none shows up as a
  // difference, as does an expected write that is missing.
  SmallCopy want(destination.data(), destination.size());
  const State before = state();
  const int32_t result = ops::GetProperty(effect_, index, destination.data());
  char what[64];
  std::snprintf(what, sizeof(what), "GetProperty(%" PRId32 ")", index);
  CheckState(what, state(), before);
  destination.CheckGuards(what);
  const int32_t wantResult = ExpectGetProperty(index, before, host_, want.data());
  QFUZZ_CHECK(result == wantResult, "%s returned %" PRId32 ", expected %" PRId32, what, result,
              wantResult);
  CheckGetPropertyMessages(what, index, host_);
  CheckBytes(what, destination.data(), want.data(), want.size());
}

void Session::RegisterProperties() {
  const State before = state();
  ops::RegisterProperties(effect_);
  CheckState("RegisterProperties", state(), before);
  CheckRegistration(host_);
}

// ---- Pins --------------------------------------------------------------------

void Session::CheckQuery(const char* what, const State& before, const GuardedArea& area) const {
  // Covers what the pin queries have in common. What was written inside the area is left to the
  // caller, which knows the expected bytes.
  CheckState(what, state(), before);
  CheckMessages(what, host_, {});
  area.CheckGuards(what);
}

void Session::GetPinFormat() {
  const int32_t pin = PickInt(in_);
  const int32_t direction = PickPinOrDirection(in_);
  GuardedArea info(32, in_.U8());
  SmallCopy want(info.data(), info.size());
  const State before = state();
  const int32_t result = ops::GetPinFormat(effect_, pin, direction, info.data());
  const char* what = "GetPinFormat";
  CheckQuery(what, before, info);
  // The oracle is given the direction but not the pin, so the answer has to be the same for
  // whatever pin number was drawn.
  const int32_t wantResult = ExpectPinFormatInfo(direction, before, want.data());
  QFUZZ_CHECK(result == wantResult, "%s(dir %" PRId32 ") returned %" PRId32 ", expected %" PRId32,
              what, direction, result, wantResult);
  CheckBytes(what, info.data(), want.data(), want.size());
}

void Session::GetPinName() {
  const int32_t pin = PickPinOrDirection(in_);
  const int32_t direction = PickPinOrDirection(in_);
  GuardedArea buffer(16, in_.U8());
  SmallCopy want(buffer.data(), buffer.size());
  const State before = state();
  const bool result =
      ops::GetPinName(effect_, pin, direction, reinterpret_cast<char*>(buffer.data()));
  const char* what = "GetPinName";
  CheckQuery(what, before, buffer);
  const char* name = ExpectedPinName(pin, direction);
  QFUZZ_CHECK(result == (name != nullptr), "GetPinName(%" PRId32 ", %" PRId32 ") returned %d", pin,
              direction, result);
  // The terminator counts as part of the name, and the bytes behind it must keep their fill: a
  // name of 3 characters changes 4 of the 16 bytes. Without a name the whole buffer must stay as
  // handed over.
  if (name != nullptr) std::memcpy(want.data(), name, std::strlen(name) + 1);
  CheckBytes(what, buffer.data(), want.data(), want.size());
}

void Session::RequestPinFormat() {
  GuardedArea record(ta::kPinFormatRecordSize, 0);
  in_.Bytes(record.data(), record.size());
  const uint32_t flags = PickFlags(in_);
  std::memcpy(record.data() + offsetof(ta::PinFormatRecord, flags), &flags, sizeof(flags));
  const SmallCopy recordBefore(record.data(), record.size());
  const int32_t a = PickInt(in_);
  const int32_t b = PickInt(in_);
  const State before = state();
  const int32_t result = ops::RequestPinFormat(effect_, a, b, record.data());
  const char* what = "RequestPinFormat";
  // The result must be 0 whatever the flags, `a` and `b` are; the flags show only in the messages
  // checked last.
  QFUZZ_CHECK(result == 0, "%s returned %" PRId32, what, result);
  CheckState(what, state(), before);
  record.CheckGuards(what);
  // The record is input only: it must come back byte for byte as it was handed over.
  CheckBytes(what, record.data(), recordBefore.data(), record.size());
  CheckMessages(what, host_, ExpectPinFormatOffer(flags, record.data()));
}

void Session::SampleRateChanged() {
  const int32_t rate = PickInt(in_);
  const int32_t apply = PickApplyFlag(in_);
  // Worked out before the call, because state() would afterwards return the state already changed.
  const State want = ExpectSampleRateChanged(rate, apply, state());
  ops::SampleRateChanged(effect_, rate, apply);
  CheckState("SampleRateChanged", state(), want);
  CheckMessages("SampleRateChanged", host_, {});
}

void Session::PinTypeChanged() {
  const int32_t type = in_.Bit() ? static_cast<int32_t>(PickFlags(in_)) : PickInt(in_);
  const int32_t apply = PickApplyFlag(in_);
  const Expected want = ExpectPinTypeChanged(type, apply, state());
  ops::PinTypeChanged(effect_, type, apply);
  CheckState("PinTypeChanged", state(), want.state);
  CheckMessages("PinTypeChanged", host_, want.messages);
}

// ---- The rest of the table and the exports --------------------------------------

void Session::NameAndNotices() {
  // Taken once for both halves of this action: the state check at the end covers GetName and the
  // notice together.
  const State before = state();
  GuardedArea name(ta::kEffectNameSize, in_.U8());
  ops::GetName(effect_, reinterpret_cast<char*>(name.data()));
  name.CheckGuards("GetName");
  // The whole field is compared, including what follows the terminator, so a name copied without
  // filling the rest would fail unless the fill byte happened to match.
  CheckBytes("GetName", name.data(), ref::NameField().data(), ta::kEffectNameSize);
  CheckMessages("GetName", host_, {});

  // Each entry that passes a notice on to the host, and the message it must
  // send; the host's reply comes back as its result.
  struct Notice {
    const char* what;
    int32_t (*call)(void*, int32_t, intptr_t);
    int32_t message;
  };
  static constexpr Notice kNotices[] = {
      {"RelayMessage2", [](void* e, int32_t a, intptr_t b) { return ops::RelayMessage2(e, a, b); },
       ref::kRelayMessage2Sends},
      {"RelayMessage3", [](void* e, int32_t a, intptr_t b) { return ops::RelayMessage3(e, a, b); },
       ref::kRelayMessage3Sends},
      {"NotifyHost129", [](void* e, int32_t, intptr_t) { return ops::NotifyHost129(e); },
       ref::kNotifyHost129Sends},
      {"NotifyHost130", [](void* e, int32_t, intptr_t) { return ops::NotifyHost130(e); },
       ref::kNotifyHost130Sends},
  };
  // The 4 is the table's length and must grow with it, or a new row would not be picked.
  const Notice& notice = kNotices[in_.U8() % 4];
  host_.messages.clear();
  host_.reply = PickInt(in_);
  const int32_t a = PickInt(in_);
  const intptr_t b = PickInt(in_);
  const int32_t result = notice.call(effect_, a, b);
  QFUZZ_CHECK(result == host_.reply, "%s returned %" PRId32 ", host replied %" PRId32, notice.what,
              result, host_.reply);
  // The two values after the message number must be 0 even for the relays, which are called with
  // arbitrary `a` and `b`.
  CheckMessages(notice.what, host_, {{notice.message, 0, 0}});
  CheckState(notice.what, state(), before);
}

void Session::ReservedHooks() {
  const State before = state();
  int32_t w[11];
  for (int32_t& x : w) x = PickInt(in_);
  // In the table's order; the results of those that return one, in the
  // order of the reference's answers.
  int32_t results[std::size(ref::kReservedAnswers)];
  ops::ReservedHookA(effect_);
  results[0] = ops::ReservedHookB(effect_);
  results[1] = ops::ReservedHookC(effect_, w[0]);
  results[2] = ops::ReservedHookD(effect_, w[0], w[1], w[2], w[3], w[4], w[5], w[6]);
  results[3] = ops::ReservedHookE(effect_, w[7], w[8]);
  ops::ReservedHookF(effect_);
  ops::ReservedHookG(effect_);
  ops::ReservedHookH(effect_, w[8], w[9], w[10]);
  results[4] = ops::ReservedHookI(effect_, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8],
                                  w[9], w[10]);
  results[5] = ops::ReservedHookJ(effect_, w[3], w[4], w[5], w[6]);
  for (std::size_t i = 0; i < std::size(results); ++i) {
    const ref::ReservedAnswer& want = ref::kReservedAnswers[i];
    QFUZZ_CHECK(results[i] == want.result, "ReservedHook%c returned %" PRId32 ", expected %" PRId32,
                want.hook, results[i], want.result);
  }
  // One check for all ten calls: a failure here does not tell which hook sent a message or changed
  // the state.
  CheckMessages("reserved hooks", host_, {});
  CheckState("reserved hooks", state(), before);
}

void Session::DefProps() {
  GuardedArea name(ta::kEffectNameSize, in_.U8());
  GuardedArea defaults(sizeof(ta::DefaultProps), in_.U8());
  SmallCopy want(defaults.data(), defaults.size());
  // Starts from an arbitrary value, so that the check below shows the export really wrote the
  // kind.
  int32_t kind = PickInt(in_);
  const bool withDefaults = in_.Bit();
  TAMOLFDefProps(reinterpret_cast<char*>(name.data()), &kind,
                 withDefaults ? defaults.data() : nullptr);
  name.CheckGuards("TAMOLFDefProps name");
  defaults.CheckGuards("TAMOLFDefProps defaults");
  CheckBytes("TAMOLFDefProps name", name.data(), ref::NameField().data(), ta::kEffectNameSize);
  QFUZZ_CHECK(kind == ref::kCode, "TAMOLFDefProps kind %" PRId32, kind);
  // With a null defaults pointer the expected bytes stay as filled, and the comparison then shows
  // that the area was left alone.
  if (withDefaults) ExpectDefaults(want.data());
  CheckBytes("TAMOLFDefProps defaults", defaults.data(), want.data(), want.size());
  // Unloading null must report success too. The session's own effect is not involved and stays
  // loaded.
  QFUZZ_CHECK(UnLoadEffect(nullptr) == 1, "UnLoadEffect(null) did not return 1");
  CheckMessages("exports", host_, {});
}

}  // namespace qfuzz
