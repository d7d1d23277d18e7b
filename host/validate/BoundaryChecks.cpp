// The checks of the module's boundary: its exports, the construction of an
// instance and the header it fills in, GetName, the reserved entries and
// relays of the table, and the vector registers its calls leave behind.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "host/core/EntryObserver.h"
#include "host/core/RawTable.h"
#include "host/reference/EntryAnswers.h"
#include "host/reference/Identity.h"
#include "host/reference/PropertyImages.h"
#include "host/validate/CheckHelpers.h"
#include "host/validate/Checks.h"
#include "host/validate/GuardedBlock.h"
#include "host/validate/Instance.h"
#include "host/validate/VectorState.h"

namespace qhost::validate {

void CheckExports(CheckContext& ctx) {
  const Module& m = ctx.module();
  GuardedBytes name(16, "TAMOLFDefProps's name field");
  std::memset(name.data(), 0xFF, name.size());
  Guarded<int32_t> code(-1, "TAMOLFDefProps's code");
  GuardedBytes defaults(24, "TAMOLFDefProps's defaults record");
  std::memset(defaults.data(), 0xAB, defaults.size());
  m.DefProps(reinterpret_cast<char*>(name.data()), code.get(), defaults.data());
  const auto wantName = reference::NameField();
  ctx.Require(
      std::equal(wantName.begin(), wantName.end(), name.begin()),
      Msg("TAMOLFDefProps: name field is not \"", reference::kName, "\" zero-filled to 12 bytes"));
  for (std::size_t i = 12; i < name.size(); ++i) {
    ctx.Require(name[i] == 0xFF, Msg("TAMOLFDefProps: wrote name byte ", i, " beyond 12"));
  }
  ctx.Require(*code == reference::kCode,
              Msg("TAMOLFDefProps: code ", *code, ", expected ", reference::kCode));
  // The words the module writes; the others keep the fill.
  int32_t want[5];
  std::fill(std::begin(want), std::end(want), static_cast<int32_t>(0xABABABABu));
  for (const reference::DefaultsWord& w : reference::kDefaultsWords) want[w.offset / 4] = w.value;
  for (int i = 0; i < 5; ++i) {
    const auto got = ReadAt<int32_t>(defaults.data(), static_cast<std::size_t>(i) * 4);
    ctx.Require(got == want[i], Msg("TAMOLFDefProps: defaults word at offset ", i * 4, " is ", got,
                                    ", expected ", want[i]));
  }
  for (std::size_t i = 20; i < defaults.size(); ++i) {
    ctx.Require(defaults[i] == 0xAB, Msg("TAMOLFDefProps: wrote defaults byte ", i));
  }
  std::memset(name.data(), 0xFF, name.size());
  *code = 0;
  m.DefProps(reinterpret_cast<char*>(name.data()), code.get(), nullptr);
  ctx.Require(
      *code == reference::kCode && std::equal(wantName.begin(), wantName.end(), name.begin()),
      "TAMOLFDefProps with null defaults: name or code wrong");
  ctx.Require(m.UnLoadEffect(nullptr, true) == 1, "UnLoadEffect(null) did not return 1");
}

void CheckConstruction(CheckContext& ctx) {
  HostRecorder recorder;
  recorder.pinTypeAnswer = 0x21;
  recorder.sampleRateAnswer = 44100;
  constexpr int32_t kParam = 0x13572468;
  // The object is complete when it first calls the host: its table answers.
  std::array<uint8_t, ta::kEffectNameSize> nameDuringQuery{};
  recorder.onCall = [&](const HostCall& call) {
    if (call.message == ta::kMsgQuerySetting && call.a == ta::kQueryPinType) {
      GuardedBytes name(ta::kEffectNameSize, "GetName's destination");
      ops::GetName(const_cast<void*>(call.effect), reinterpret_cast<char*>(name.data()));
      std::copy(name.begin(), name.end(), nameDuringQuery.begin());
    }
  };
  auto effect = ctx.NewEffect(recorder, kParam, "LoadEffect returned null");
  recorder.onCall = nullptr;
  const void* raw = effect->get();
  const auto calls = recorder.Calls();
  const void* table = ReadAt<const void*>(raw, ta::kOffsetTable);
  const auto callback = ReadAt<ta::HostCallback>(raw, ta::kOffsetHostCallback);
  const auto flag = ReadAt<uint8_t>(raw, ta::kOffsetHeaderFlag);
  const auto instance = ReadAt<void*>(raw, ta::kOffsetHostInstance);
  const auto wordA = ReadAt<int32_t>(raw, ta::kOffsetHeaderWordA);
  const auto wordB = ReadAt<int32_t>(raw, ta::kOffsetHeaderWordB);
  const auto param = ReadAt<int32_t>(raw, ta::kOffsetHostParam);
  const auto wordC = ReadAt<int32_t>(raw, ta::kOffsetHeaderWordC);
  bool entriesPresent = true;
  for (int i = 0; i < ta::kEntryCount; ++i) entriesPresent &= TableOf(raw)[i] != nullptr;
  recorder.Clear();
  const int32_t unload = effect->Unload();
  const std::size_t destroyCalls = recorder.CallCount();

  ctx.Require(calls.size() == 2, Msg("construction sent ", calls.size(),
                                     " messages, expected two message 11 queries"));
  for (std::size_t i = 0; i < 2; ++i) {
    ctx.Require(calls[i].message == ta::kMsgQuerySetting && calls[i].a == int32_t(i) &&
                    calls[i].b == 1 && calls[i].effect == raw,
                Msg("construction message ", i, " is ", calls[i].message, "(", calls[i].a, ", ",
                    calls[i].b, "), expected 11(", i, ", 1) from the new object"));
  }
  ctx.Require(table != nullptr && entriesPresent, "the table of operations has a null entry");
  ctx.Require(nameDuringQuery == reference::NameField(),
              "GetName called from within the pin type query did not give the name: the table "
              "was not in place when construction called the host");
  ctx.Require(callback == &HostRecorder::Callback, "header: hostCallback not at its offset");
  ctx.Require(flag == 0, Msg("header: flag is ", int(flag), ", expected 0"));
  ctx.Require(instance == &recorder, "header: hostInstance not at its offset");
  ctx.Require(wordA == 0 && wordB == 0, "header: words A and B are not 0");
  ctx.Require(param == kParam, "header: hostParam not at its offset");
  ctx.Require(wordC == ta::kHeaderWordCValue, Msg("header: word C is ", wordC, ", expected 2"));
  ctx.Require(unload == 1, Msg("UnLoadEffect returned ", unload, ", expected 1"));
  ctx.Require(destroyCalls == 0, "destroying the effect called the host");
}

void CheckName(CheckContext& ctx) {
  auto in = MakeInstance(ctx);
  in->recorder.Clear();
  GuardedBytes buffer(24, "GetName's destination");
  std::memset(buffer.data(), 0xFF, buffer.size());
  ops::GetName(in->e(), reinterpret_cast<char*>(buffer.data()));
  const auto want = reference::NameField();
  ctx.Require(std::equal(want.begin(), want.end(), buffer.begin()),
              Msg("GetName: not \"", reference::kName, "\" zero-filled to 12 bytes"));
  for (std::size_t i = 12; i < buffer.size(); ++i) {
    ctx.Require(buffer[i] == 0xFF, Msg("GetName wrote byte ", i, " beyond 12"));
  }
  ctx.Require(in->recorder.CallCount() == 0, "GetName called the host");
}

void CheckReservedEntries(CheckContext& ctx) {
  auto in = MakeInstance(ctx);
  void* e = in->e();
  in->recorder.Clear();
  ops::ReservedHookA(e);
  const int32_t results[6] = {ops::ReservedHookB(e),
                              ops::ReservedHookC(e, 11),
                              ops::ReservedHookD(e, 1, 2, 3, 4, 5, 6, 7),
                              ops::ReservedHookE(e, 1, 2),
                              ops::ReservedHookI(e, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11),
                              ops::ReservedHookJ(e, 1, 2, 3, 4)};
  ops::ReservedHookF(e);
  ops::ReservedHookG(e);
  ops::ReservedHookH(e, 1, 2, 3);
  static_assert(std::size(reference::kReservedAnswers) == std::size(results));
  for (std::size_t i = 0; i < std::size(results); ++i) {
    const reference::ReservedAnswer& want = reference::kReservedAnswers[i];
    ctx.Require(results[i] == want.result, Msg("ReservedHook", want.hook, " returned ", results[i],
                                               ", expected ", want.result));
  }
  ctx.Require(in->recorder.CallCount() == 0, "a reserved entry called the host");

  struct Relay {
    const char* name;
    int32_t (*call)(void*);
    int32_t message;
  };
  const Relay relays[] = {{"RelayMessage2", [](void* x) { return ops::RelayMessage2(x, 5, 6); },
                           reference::kRelayMessage2Sends},
                          {"RelayMessage3", [](void* x) { return ops::RelayMessage3(x, 5, 6); },
                           reference::kRelayMessage3Sends},
                          {"NotifyHost129", [](void* x) { return ops::NotifyHost129(x); },
                           reference::kNotifyHost129Sends},
                          {"NotifyHost130", [](void* x) { return ops::NotifyHost130(x); },
                           reference::kNotifyHost130Sends}};
  int32_t reply = 700;
  for (const Relay& r : relays) {
    in->recorder.Clear();
    in->recorder.reply = ++reply;
    const int32_t got = r.call(e);
    const auto calls = in->recorder.Calls();
    ctx.Require(got == reply, Msg(r.name, " returned ", got, ", not the host's reply ", reply));
    ctx.Require(
        calls.size() == 1 && calls[0].message == r.message && calls[0].a == 0 && calls[0].b == 0,
        Msg(r.name, " sent ", MessagesOf(in->recorder), ", expected ", r.message, "(0) once"));
  }
}

namespace {

/// Reads the vector state the moment each call into the module returns,
/// before any of the host's code (the watch's, a copy, a message) runs
/// anything that might clear it, and passes every event on to the observer
/// it stands in front of.
class VectorProbe final : public EntryObserver {
 public:
  VectorProbe() : next_(ActiveEntryObserver()) { ActiveEntryObserver() = this; }
  ~VectorProbe() override { ActiveEntryObserver() = next_; }

  /// Clears the upper halves and what was seen; a call after this shows
  /// through LeftInUse().
  void Start() {
    inUse_ = false;
    ClearUpperHalves();
  }
  bool LeftInUse() const { return inUse_; }

  void Enter(const void* effect, int call, const CallWords& args) override {
    if (next_ != nullptr) next_->Enter(effect, call, args);
  }
  void Leave(bool mayThrow) override {
    inUse_ |= UpperHalvesInUse();
    if (next_ != nullptr) next_->Leave(mayThrow);
  }
  void HostCallBegin(const void* effect, int32_t message, int32_t a, intptr_t b) override {
    if (next_ != nullptr) next_->HostCallBegin(effect, message, a, b);
  }
  void HostCallEnd() override {
    if (next_ != nullptr) next_->HostCallEnd();
  }

 private:
  EntryObserver* next_;
  bool inUse_ = false;
};

}  // namespace

void CheckVectorState(CheckContext& ctx) {
  if (!UpperHalvesVisible()) return;  // no AVX here: nothing to leave behind
  VectorProbe probe;
  const auto leaves = [&probe](const std::function<void()>& call) {
    probe.Start();
    call();
    return probe.LeftInUse();
  };
  const auto require = [&](bool inUse, const std::string& call) {
    ctx.Require(!inUse, Msg(call,
                            " returned with the AVX registers' upper halves in use (no "
                            "vzeroupper): every SSE instruction the host runs after it is slowed"));
  };
  for (const FormatInfo& f : kFormats) {
    std::unique_ptr<Instance> in;
    require(leaves([&] { in = MakeInstance(ctx, static_cast<int32_t>(f.flag)); }),
            Msg("LoadEffect (", f.name, ")"));
    void* e = in->e();
    require(leaves([&] { SetFrequency(e, 1234.5); }), "SetProperty (frequency)");
    // Short blocks end in the kernels' scalar tails, long ones run whole
    // vectors; huge phases take the exact reduction.
    for (const std::size_t count : {1u, 3u, 64u, 100u, 257u, 4096u}) {
      for (const double range : {3.0, 1e300}) {
        Block b(f.format, count);
        b.SetInputs(Noise(count, f.isInteger ? 6 : range, static_cast<uint32_t>(count)),
                    Noise(count, f.fullScale * 0.9, 7));
        require(leaves([&] { b.Run(e); }),
                Msg("Process (", f.name, ", ", count, " samples, phases within ", range, ")"));
      }
    }
    require(leaves([&] { ops::Reset(e); }), "Reset");
  }

  // Every other entry, with ordinary arguments, and the destruction.
  auto in = MakeInstance(ctx);
  void* e = in->e();
  GuardedBytes scratch(256, "a destination");
  Guarded<std::array<double, 3>> pitch({4, 1, 25}, "SetProperty's value of the note position");
  Guarded<int32_t> mute(1, "SetProperty's value of Mute");
  char* text = reinterpret_cast<char*>(scratch.data());
  const std::pair<const char*, std::function<void()>> entries[] = {
      {"GetName", [&] { ops::GetName(e, text); }},
      {"GetPinName", [&] { ops::GetPinName(e, 0, 0, text); }},
      {"GetPinFormat", [&] { ops::GetPinFormat(e, 0, 1, scratch.data()); }},
      {"GetProperty (pitch)",
       [&] { ops::GetProperty(e, reference::kPropertyPitch, scratch.data()); }},
      {"SetProperty (pitch)",
       [&] { ops::SetProperty(e, reference::kPropertyPitch, pitch->data()); }},
      {"SetProperty (mute)", [&] { ops::SetProperty(e, reference::kPropertyMute, mute.get()); }},
      {"SampleRateChanged", [&] { ops::SampleRateChanged(e, 44100, 1); }},
      {"PinTypeChanged", [&] { ops::PinTypeChanged(e, ta::kPinInt32, 1); }},
      {"RegisterProperties", [&] { ops::RegisterProperties(e); }},
      {"RelayMessage2", [&] { ops::RelayMessage2(e, 5, 6); }},
      {"NotifyHost129", [&] { ops::NotifyHost129(e); }},
      {"ReservedHookD", [&] { ops::ReservedHookD(e, 1, 2, 3, 4, 5, 6, 7); }},
      {"Destroy", [&] { in.reset(); }},
  };
  for (const auto& [name, call] : entries) require(leaves(call), name);
}

}  // namespace qhost::validate
