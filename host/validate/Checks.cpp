// The checks: the interface's behaviours seen black-box through the raw
// table, then robustness under hostile blocks, values and lifetimes.
#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "host/RawTable.h"
#include "host/inspect/Inspect.h"
#include "host/validate/Harness.h"

namespace qhost::validate {

// A new generator on each call makes the signal depend on the arguments alone: two instances given
// the same seed get the same samples, and a failing block can be made again from its seed. Callers
// use different seeds for phase and amplitude so that the two signals are unrelated. The mapping
// to doubles is left to the standard library, so the digits may differ between platforms.
std::vector<double> Noise(std::size_t count, double range, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-range, range);
  std::vector<double> out(count);
  for (double& v : out) v = dist(gen);
  return out;
}

namespace {

// What this module kind reports about itself.
constexpr char kName[] = "Quivlet";
// CheckExports expects this code through the second argument of TAMOLFDefProps, and the two pin
// counts below as the first two words of the defaults record.
constexpr int32_t kCode = 75;
constexpr int32_t kInputs = 2;
constexpr int32_t kOutputs = 1;

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares unequal to everything, itself included, so a value that may be NaN has to be
// compared through Same and not with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Bytes = std::vector<uint8_t>;

// Takes the property index, the first argument, from each change notice and drops every other
// message. A matching list therefore does not show that nothing else was sent; checks that need
// this also look at CallCount. A new frequency, for example, gives {3, 2}.
std::vector<int32_t> Notices(const HostRecorder& recorder) {
  std::vector<int32_t> out;
  for (const HostCall& c : recorder.CallsOf(ta::kMsgPropertyChanged)) out.push_back(c.a);
  return out;
}

// The separator goes before each element except the first, so {3, 2} gives "[3, 2]" and an empty
// list gives "[]".
std::string List(const std::vector<int32_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
  return s + "]";
}

// Unlike Notices, this shows messages of every kind in the order they are held, so a failure also
// names what was sent in surplus. A changed pitch reads "[29(3), 29(2)]". The second argument is
// left out, so two calls that differ in it alone look the same here.
std::string MessagesOf(const HostRecorder& recorder) {
  std::string s = "[";
  bool first = true;
  for (const HostCall& c : recorder.Calls()) {
    s += (first ? "" : ", ") + std::to_string(c.message) + "(" + std::to_string(c.a) + ")";
    first = false;
  }
  return s + "]";
}

// The value takes three doubles, but the area holds eight: a module that writes somewhat too much
// hits spare slots instead of this function's other data. Such an excess goes unreported here;
// CheckPropertyValues tests the byte after the value. The result of GetProperty is not looked at
// either.
std::array<double, 3> GetPitch(void* e) {
  std::array<double, 8> v{};
  ops::GetProperty(e, 3, v.data());
  return {v[0], v[1], v[2]};
}

// NaN equals NaN here, so a stored NaN can be matched with the reference's. +0 and -0 count as
// equal, because == says so; where the sign of a zero matters the caller has to add signbit, as
// CheckPropertyValues does for a new effect's cents.
bool Same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Same goes first because the difference of two equal infinities is NaN, which no bound accepts.
// The allowance grows with the larger magnitude: at 440 the default 1e-12 permits a difference of
// 4.4e-10. Near zero it shrinks to almost nothing, so a caller that expects values there has to
// add an absolute bound.
bool Close(double a, double b, double relative = 1e-12) {
  if (Same(a, b)) return true;
  return std::fabs(a - b) <= relative * std::max(std::fabs(a), std::fabs(b));
}

// Compares the module's pitch state with the reference's: whole numbers
// exactly, cents and frequency to rounding.
void RequirePitch(CheckContext& ctx, void* e, const Pitch& expected, const std::string& label) {
  const auto p = GetPitch(e);
  const double f = GetDouble(e, 2);
  // Whole numbers are judged first, and the message shows the complete note position. A pitch that
  // landed in the neighbouring semitone is then reported as such, not as a puzzling difference in
  // cents.
  ctx.Require(Same(p[0], expected.octave) && Same(p[1], expected.semitone),
              Msg(label, ": note position reads (", p[0], ", ", p[1], ", ", p[2], "), expected (",
                  expected.octave, ", ", expected.semitone, ", ", expected.cents, ")"));
  // Either bound is enough. Cents can be 0 or close to it, where a relative bound permits almost
  // nothing: 3e-14 read against an expected 0 fails Close but passes the absolute 1e-9.
  ctx.Require(Close(p[2], expected.cents, 1e-9) || std::fabs(p[2] - expected.cents) < 1e-9,
              Msg(label, ": cents read ", p[2], ", expected ", expected.cents));
  ctx.Require(Close(f, expected.frequency),
              Msg(label, ": frequency reads ", f, ", expected ", expected.frequency));
}

// ---- Exports, construction, header ----------------------------------------

void CheckExports(CheckContext& ctx) {
  const Module& m = ctx.module();
  std::array<uint8_t, 16> name;
  // The fills are values the module is not expected to write: 0xFF around the name and 0xAB in the
  // defaults. A byte that still has its fill was not touched, which reveals a field left unwritten
  // as well as a write past its end.
  name.fill(0xFF);
  int32_t code = -1;
  std::array<uint8_t, 24> defaults;
  defaults.fill(0xAB);
  m.defProps()(reinterpret_cast<char*>(name.data()), &code, defaults.data());
  // The copy leaves out the terminator of kName, since the array is zero already. "Quivlet" has 7
  // letters, so 5 zero bytes must follow to make up the 12 of the field.
  std::array<uint8_t, ta::kEffectNameSize> wantName{};
  std::memcpy(wantName.data(), kName, sizeof(kName) - 1);
  ctx.Require(std::equal(wantName.begin(), wantName.end(), name.begin()),
              "TAMOLFDefProps: name field is not \"Quivlet\" zero-filled to 12 bytes");
  for (std::size_t i = 12; i < name.size(); ++i) {
    ctx.Require(name[i] == 0xFF, Msg("TAMOLFDefProps: wrote name byte ", i, " beyond 12"));
  }
  ctx.Require(code == kCode, Msg("TAMOLFDefProps: code ", code, ", expected ", kCode));
  // The third word must keep its fill: the module is to write bytes 0 to 7 and 12 to 19 and leave
  // 8 to 11 alone. The cast gives the untouched pattern as the signed value that ReadAt returns.
  const int32_t want[5] = {kInputs, kOutputs, static_cast<int32_t>(0xABABABABu), 7, 1};
  for (int i = 0; i < 5; ++i) {
    const auto got = ReadAt<int32_t>(defaults.data(), static_cast<std::size_t>(i) * 4);
    ctx.Require(got == want[i], Msg("TAMOLFDefProps: defaults word at offset ", i * 4, " is ", got,
                                    ", expected ", want[i]));
  }
  for (std::size_t i = 20; i < defaults.size(); ++i) {
    ctx.Require(defaults[i] == 0xAB, Msg("TAMOLFDefProps: wrote defaults byte ", i));
  }
  // Name and code must arrive even when the caller wants no defaults. Both are overwritten first,
  // so results left from the first call cannot pass for those of the second.
  name.fill(0xFF);
  code = 0;
  m.defProps()(reinterpret_cast<char*>(name.data()), &code, nullptr);
  ctx.Require(code == kCode && std::equal(wantName.begin(), wantName.end(), name.begin()),
              "TAMOLFDefProps with null defaults: name or code wrong");
  ctx.Require(m.unloadEffect()(nullptr) == 1, "UnLoadEffect(null) did not return 1");
}

void CheckConstruction(CheckContext& ctx) {
  HostRecorder recorder;
  // The answers are set before LoadEffect because the instance asks for them while it is being
  // built. Values set afterwards would come too late for those queries.
  recorder.pinTypeAnswer = 0x21;
  recorder.sampleRateAnswer = 44100;
  constexpr int32_t kParam = 0x13572468;
  TAEffect* raw = ctx.module().loadEffect()(&HostRecorder::Callback, &recorder, kParam);
  ctx.Require(raw != nullptr, "LoadEffect returned null");
  // The object is read while it is alive and judged after it has been unloaded. Its memory must
  // not be touched once UnLoadEffect has run, and a failing Require throws, so judging earlier
  // would leave the raw effect loaded with a pointer to a recorder that is gone. calls is a copy
  // and survives the Clear below.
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
  // Emptying the recorder here makes destroyCalls count just what UnLoadEffect sends, without the
  // two construction queries.
  recorder.Clear();
  const int32_t unload = ctx.module().unloadEffect()(raw);
  const std::size_t destroyCalls = recorder.CallCount();

  ctx.Require(calls.size() == 2, Msg("construction sent ", calls.size(),
                                     " messages, expected two message 11 queries"));
  // The queries must come as setting 0, the pin type, then setting 1, the sample rate, each with 1
  // as its second argument. The sender must be the address LoadEffect returned, so the host can
  // tie the query to the effect.
  for (std::size_t i = 0; i < 2; ++i) {
    ctx.Require(calls[i].message == ta::kMsgQuerySetting && calls[i].a == int32_t(i) &&
                    calls[i].b == 1 && calls[i].effect == raw,
                Msg("construction message ", i, " is ", calls[i].message, "(", calls[i].a, ", ",
                    calls[i].b, "), expected 11(", i, ", 1) from the new object"));
  }
  ctx.Require(table != nullptr && entriesPresent, "the table of operations has a null entry");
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
  // Construction sends messages of its own, so the recorder is emptied before the count that
  // judges GetName.
  in->recorder.Clear();
  // The buffer has 12 bytes more than the field. With 0xFF in all of them, a name that is merely
  // terminated and not zero-filled fails the first test, and an overrun fails the second.
  std::array<uint8_t, 24> buffer;
  buffer.fill(0xFF);
  ops::GetName(in->e(), reinterpret_cast<char*>(buffer.data()));
  std::array<uint8_t, ta::kEffectNameSize> want{};
  std::memcpy(want.data(), kName, sizeof(kName) - 1);
  ctx.Require(std::equal(want.begin(), want.end(), buffer.begin()),
              "GetName: not \"Quivlet\" zero-filled to 12 bytes");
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
  // The elements of a braced list are evaluated from left to right, so the hooks run in the order
  // written. The answers are fixed and do not follow the arguments: D and E give 1, the others in
  // the list 0. A, F, G and H are called without looking at a result; they must merely return and
  // leave the host alone.
  const int32_t results[6] = {ops::ReservedHookB(e),
                              ops::ReservedHookC(e, 11),
                              ops::ReservedHookD(e, 1, 2, 3, 4, 5, 6, 7),
                              ops::ReservedHookE(e, 1, 2),
                              ops::ReservedHookI(e, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11),
                              ops::ReservedHookJ(e, 1, 2, 3, 4)};
  ops::ReservedHookF(e);
  ops::ReservedHookG(e);
  ops::ReservedHookH(e, 1, 2, 3);
  const int32_t want[6] = {0, 0, 1, 1, 0, 0};
  const char* names[6] = {"B", "C", "D", "E", "I", "J"};
  for (int i = 0; i < 6; ++i) {
    ctx.Require(results[i] == want[i],
                Msg("ReservedHook", names[i], " returned ", results[i], ", expected ", want[i]));
  }
  ctx.Require(in->recorder.CallCount() == 0, "a reserved entry called the host");

  // The lambdas below capture nothing, so they convert to plain function pointers and one loop can
  // drive entries with different parameters. The two relays are given 5 and 6, yet the message
  // must carry 0 and 0: a relay that passes its arguments on fails.
  struct Relay {
    const char* name;
    int32_t (*call)(void*);
    int32_t message;
  };
  const Relay relays[] = {
      {"RelayMessage2", [](void* x) { return ops::RelayMessage2(x, 5, 6); }, ta::kMsgNotify129},
      {"RelayMessage3", [](void* x) { return ops::RelayMessage3(x, 5, 6); }, ta::kMsgNotify130},
      {"NotifyHost129", [](void* x) { return ops::NotifyHost129(x); }, ta::kMsgNotify129},
      {"NotifyHost130", [](void* x) { return ops::NotifyHost130(x); }, ta::kMsgNotify130}};
  // Each entry meets a reply of its own, 701 to 704. A module that returns a constant, or a reply
  // it remembered from an earlier call, does not pass.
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

// ---- Pins and pin formats --------------------------------------------------

void CheckPins(CheckContext& ctx) {
  auto in = MakeInstance(ctx);
  void* e = in->e();
  struct Case {
    int32_t pin, direction;
    const char* name;  // null: buffer untouched
  };
  // Two inputs and one output exist. The other rows step just outside them: the next pin in each
  // direction, a negative pin, and directions other than 0 and 1.
  const Case cases[] = {{0, 0, "phase"}, {1, 0, "ampl"},  {0, 1, "Out"},    {2, 0, nullptr},
                        {1, 1, nullptr}, {0, 5, nullptr}, {-1, 0, nullptr}, {0, -1, nullptr}};
  for (const Case& c : cases) {
    std::array<uint8_t, 32> buffer;
    buffer.fill(0xEE);
    const bool result =
        ops::GetPinName(e, c.pin, c.direction, reinterpret_cast<char*>(buffer.data()));
    const std::string where = Msg("GetPinName(", c.pin, ", ", c.direction, ")");
    // True exactly for the three pins that exist.
    ctx.Require(result == (c.name != nullptr), Msg(where, " returned ", result ? "true" : "false"));
    if (c.name != nullptr) {
      // n includes the terminator: "phase" gives 6, so bytes 0 to 5 are compared and bytes 6 to 31
      // must still hold 0xEE.
      const std::size_t n = std::strlen(c.name) + 1;
      ctx.Require(std::memcmp(buffer.data(), c.name, n) == 0,
                  Msg(where, " did not write \"", c.name, "\" with its zero"));
      for (std::size_t i = n; i < buffer.size(); ++i) {
        ctx.Require(buffer[i] == 0xEE, Msg(where, " wrote byte ", i, " beyond the name"));
      }
    } else {
      ctx.Require(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xEE; }),
                  where + " wrote into the buffer of a pin that does not exist");
    }
  }
}

void CheckPinFormat(CheckContext& ctx) {
  // The host's answer of 0x21 is the pin type that GetPinFormat must go on reporting until
  // PinTypeChanged replaces it further down.
  auto in = MakeInstance(ctx, 0x21);
  void* e = in->e();
  in->recorder.Clear();
  // For 0 and 1 the entry answers with the direction itself; 2 and -1 must give -1 and leave the
  // record as it was. The pin passed is 7, beyond those that exist, so the answer must not depend
  // on the pin number.
  for (int32_t direction : {0, 1, 2, -1}) {
    std::array<uint8_t, 28> info;
    info.fill(0xCD);
    const int32_t got = ops::GetPinFormat(e, 7, direction, info.data());
    const std::string where = Msg("GetPinFormat(direction ", direction, ")");
    if (direction == 0 || direction == 1) {
      ctx.Require(got == direction, Msg(where, " returned ", got));
      // The record is filled in part. The module writes word 4, byte 8 and words 12 and 16, while
      // bytes 0 to 3, 9 to 11 and from 20 on must keep 0xCD. Writing the whole record, even with
      // zeros, is a failure.
      ctx.Require(ReadAt<uint32_t>(info.data(), 0) == 0xCDCDCDCDu, where + " wrote bytes 0..3");
      ctx.Require(ReadAt<int32_t>(info.data(), 4) == 2, where + ": word 4 is not 2");
      ctx.Require(info[8] == 0, where + ": byte 8 is not 0");
      ctx.Require(info[9] == 0xCD && info[10] == 0xCD && info[11] == 0xCD,
                  where + " wrote bytes 9..11");
      ctx.Require(
          ReadAt<int32_t>(info.data(), 12) == 0x21 && ReadAt<int32_t>(info.data(), 16) == 0x21,
          where + ": words 12 and 16 are not the pin data type 0x21");
      for (std::size_t i = 20; i < info.size(); ++i) {
        ctx.Require(info[i] == 0xCD, Msg(where, " wrote byte ", i));
      }
    } else {
      ctx.Require(got == -1, Msg(where, " returned ", got, ", expected -1"));
      ctx.Require(std::all_of(info.begin(), info.end(), [](uint8_t b) { return b == 0xCD; }),
                  where + " wrote into the record");
    }
  }
  ctx.Require(in->recorder.CallCount() == 0, "GetPinFormat called the host");

  // Every combination of the bits that matter, through both doors.
  const uint32_t bits[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x100};
  // Bit b of mask switches on entry b of the table, so the 512 masks cover every combination of
  // the nine flags. Mask 5, binary 101, gives 0x01 | 0x04, that is 0x05.
  for (uint32_t mask = 0; mask < 512; ++mask) {
    uint32_t flags = 0;
    for (int b = 0; b < 9; ++b) {
      if (mask & (1u << b)) flags |= bits[b];
    }
    for (int door = 0; door < 2; ++door) {
      std::array<uint8_t, ta::kPinFormatRecordSize> record;
      // The bytes run 1, 8, 15 and so on instead of being all zero, so a module that clears or
      // rewrites part of the record shows up against the copy in before. The flags under test then
      // replace the word at byte 4.
      for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7 + 1);
      std::memcpy(record.data() + 4, &flags, 4);
      const Bytes before(record.begin(), record.end());
      in->recorder.Clear();
      int32_t result = 0;
      if (door == 0) {
        result = ops::RequestPinFormat(e, 3, 4, record.data());
      } else {
        ops::SetProperty(e, 0, record.data());
      }
      const std::string where =
          Msg(door == 0 ? "RequestPinFormat" : "SetProperty(0)", " with flags 0x", std::hex, flags);
      ctx.Require(result == 0, Msg(where, " returned ", result));
      ctx.Require(Bytes(record.begin(), record.end()) == before, where + " changed the record");
      const auto calls = in->recorder.Calls();
      // The reference decides from the flags alone which outcome is due. An accepted offer must
      // hand the host the caller's own record address, not that of a copy, and then announce
      // property 0. RequestPinFormat returns 0 in either case, so the messages are the one sign of
      // acceptance.
      if (ReferenceAccepts(flags)) {
        ctx.Require(calls.size() == 2 && calls[0].message == ta::kMsgApplyPinFormat &&
                        calls[0].a == 0 &&
                        calls[0].b == reinterpret_cast<intptr_t>(record.data()) &&
                        calls[1].message == ta::kMsgPropertyChanged && calls[1].a == 0,
                    Msg(where, ": accepted formats send 7(0, record) then 29(0); got ",
                        MessagesOf(in->recorder)));
      } else {
        ctx.Require(calls.empty(),
                    Msg(where, ": a refused format sends nothing; got ", MessagesOf(in->recorder)));
      }
    }
  }
  // The offer changes nothing: GetPinFormat still reports the old type.
  std::array<uint8_t, 20> info{};
  ops::GetPinFormat(e, 0, 1, info.data());
  ctx.Require(ReadAt<int32_t>(info.data(), 12) == 0x21,
              "an accepted pin format changed the reported pin type");

  struct TypeCase {
    int32_t type, apply;
    bool notice;
  };
  // The rows build on each other, starting from 0x21. 0x40 is ignored with apply 0 and 2, stored
  // and announced with 1, and silent when it comes with 1 again, as nothing changes then. Dropping
  // or reordering a row changes what the later ones should expect.
  const TypeCase types[] = {{0x40, 0, false}, {0x40, 2, false}, {0x40, 1, true},
                            {0x40, 1, false}, {0x08, 1, true},  {0x08, -1, false}};
  int32_t current = 0x21;
  for (const TypeCase& t : types) {
    in->recorder.Clear();
    ops::PinTypeChanged(e, t.type, t.apply);
    if (t.notice) current = t.type;
    const auto n = Notices(in->recorder);
    ctx.Require(in->recorder.CallCount() == (t.notice ? 1u : 0u) &&
                    (!t.notice || (n.size() == 1 && n[0] == 0)),
                Msg("PinTypeChanged(0x", std::hex, t.type, ", ", std::dec, t.apply, ") sent ",
                    MessagesOf(in->recorder)));
    ops::GetPinFormat(e, 0, 1, info.data());
    ctx.Require(ReadAt<int32_t>(info.data(), 12) == current,
                Msg("after PinTypeChanged(0x", std::hex, t.type, ", ", std::dec, t.apply,
                    ") the reported pin type is 0x", std::hex, ReadAt<int32_t>(info.data(), 12)));
  }
  // Within the notice the new type is already visible.
  int32_t seen = 0;
  // The callback runs while PinTypeChanged is still under way, so GetPinFormat sees the state as
  // it is at the moment of the notice. It holds references to locals and is taken off again right
  // after the call.
  in->recorder.onCall = [&](const HostCall& c) {
    if (c.message == ta::kMsgPropertyChanged) {
      std::array<uint8_t, 20> inner{};
      ops::GetPinFormat(const_cast<void*>(c.effect), 0, 1, inner.data());
      seen = ReadAt<int32_t>(inner.data(), 12);
    }
  };
  ops::PinTypeChanged(e, 0x20, 1);
  in->recorder.onCall = nullptr;
  ctx.Require(seen == 0x20, "PinTypeChanged sent its notice before storing the new type");

  in->recorder.Clear();
  // Neither a valid rate nor 0 or a negative one may cause a message, whatever the apply argument.
  // What the rate does to the sound is judged in CheckSampleRate.
  for (auto [rate, apply] : {std::pair{96000, 1}, {22050, 0}, {11025, 2}, {0, 1}, {-5, 1}}) {
    ops::SampleRateChanged(e, rate, apply);
  }
  ctx.Require(in->recorder.CallCount() == 0, "SampleRateChanged called the host");
}

// ---- Properties ------------------------------------------------------------

Bytes ExpectedDescriptor(const char* name, int32_t type, int32_t size, int32_t index) {
  // The bytes stop short of the detail address, which is a pointer and cannot be predicted;
  // CheckRegistration judges it separately. Starting from zeros means that the unused part of the
  // name and any padding must be zero in the module's record as well.
  Bytes d(offsetof(ta::PropertyDescriptor, detail), 0);
  std::memcpy(d.data(), name, std::strlen(name));
  d[offsetof(ta::PropertyDescriptor, flag)] = 1;
  std::memcpy(d.data() + offsetof(ta::PropertyDescriptor, typeCode), &type, 4);
  std::memcpy(d.data() + offsetof(ta::PropertyDescriptor, valueSize), &size, 4);
  std::memcpy(d.data() + offsetof(ta::PropertyDescriptor, index), &index, 4);
  return d;
}

Bytes ExpectedDetail(int32_t kind) {
  Bytes d;
  // word writes through d at a byte offset, so each branch has to give d its size with assign
  // before the first use. In every layout the word at 4 repeats the record's own size: 40, 32 or
  // 572.
  auto word = [&](std::size_t at, int32_t v) { std::memcpy(d.data() + at, &v, 4); };
  if (kind == ta::kDetailKindEmpty) {
    d.assign(40, 0);
    word(0, 6);
    word(4, 40);
    d[32] = 2;
    word(36, 20);
  } else if (kind == ta::kDetailKindRange) {
    d.assign(32, 0);
    word(0, 1);
    word(4, 32);
    d[8] = 1;
    // The upper bound comes first, at byte 16, and the lower one follows at byte 24. The range
    // therefore says 0 to the largest double, not the limits the module applies to a frequency.
    const double upper = DBL_MAX, lower = 0.0;
    std::memcpy(d.data() + 16, &upper, 8);
    std::memcpy(d.data() + 24, &lower, 8);
  } else {
    // The labels sit at bytes 8 and 288 and are copied without terminators; the zeros already
    // there end them.
    d.assign(572, 0);
    word(0, 4);
    word(4, 572);
    std::memcpy(d.data() + 8, "ON", 2);
    std::memcpy(d.data() + 288, "OFF", 3);
  }
  return d;
}

void CheckRegistration(CheckContext& ctx) {
  auto in = MakeInstance(ctx);
  struct Want {
    const char* name;
    int32_t type, size, index, more, detailKind;  // detailKind 0: none
  };
  // Registration runs from index 3 down to 0. The 'more' argument is 1 while further descriptors
  // follow and 0 with the last, so a changed order or a missing final 0 is caught. Pin Type has no
  // detail record, and its detail address must be null.
  const Want want[] = {{"Octave - Semitones - Cents", 14, 24, 3, 1, ta::kDetailKindEmpty},
                       {"Frequency", 7, 8, 2, 1, ta::kDetailKindRange},
                       {"Mute", 9, 4, 1, 1, ta::kDetailKindLabels},
                       {"Pin Type", 10, 60, 0, 0, 0}};
  // The second round asks an instance that has already registered: it must send the same four
  // messages again and not treat the work as done.
  for (int round = 0; round < 2; ++round) {
    in->recorder.Clear();
    ops::RegisterProperties(in->e());
    const auto calls = in->recorder.Calls();
    ctx.Require(calls.size() == 4, Msg("RegisterProperties sent ", MessagesOf(in->recorder),
                                       ", expected four message 27 (round ", round + 1, ")"));
    for (std::size_t i = 0; i < 4; ++i) {
      const HostCall& c = calls[i];
      const Want& w = want[i];
      const std::string where = Msg("descriptor ", i + 1, " (\"", w.name, "\")");
      ctx.Require(c.message == ta::kMsgAddProperty, where + " not sent with message 27");
      ctx.Require(c.a == w.more, Msg(where, ": 'more' argument ", c.a, ", expected ", w.more));
      const Bytes head(c.record.begin(),
                       c.record.begin() + offsetof(ta::PropertyDescriptor, detail));
      // The decoded form serves the failure message; the verdict rests on the raw bytes. The list
      // may come back empty for a record that cannot be decoded, hence the tests on props.empty()
      // before each field.
      const auto props = DecodeRegistration({c});
      ctx.Require(head == ExpectedDescriptor(w.name, w.type, w.size, w.index),
                  Msg(where, ": bytes differ (read name \"", props.empty() ? "" : props[0].name,
                      "\", type ", props.empty() ? 0 : props[0].typeCode, ", size ",
                      props.empty() ? 0 : props[0].valueSize, ", index ",
                      props.empty() ? 0 : props[0].index, ")"));
      const void* detail =
          ReadAt<const void*>(c.record.data(), offsetof(ta::PropertyDescriptor, detail));
      if (w.detailKind == 0) {
        ctx.Require(detail == nullptr, where + ": detail address is not null");
      } else {
        ctx.Require(detail != nullptr, where + ": no detail record");
        ctx.Require(c.detail == ExpectedDetail(w.detailKind),
                    Msg(where, ": detail record of kind ", w.detailKind, " differs"));
      }
    }
  }
}

void CheckPropertyValues(CheckContext& ctx) {
  auto in = MakeInstance(ctx, 0x20, 48000);
  void* e = in->e();
  in->recorder.Clear();
  std::array<uint8_t, 64> dest;
  dest.fill(0xEE);
  // For each property the result, the value and the first byte after it are tested. Where that
  // byte stays 0xEE, the write ended at 4, 8 or 24 bytes as the property's size demands.
  ctx.Require(ops::GetProperty(e, 1, dest.data()) == 1 && ReadAt<int32_t>(dest.data(), 0) == 0,
              "a new effect's Mute does not read 0 (result 1)");
  ctx.Require(dest[4] == 0xEE, "GetProperty(1) wrote beyond 4 bytes");
  dest.fill(0xEE);
  ctx.Require(ops::GetProperty(e, 2, dest.data()) == 1 && ReadAt<double>(dest.data(), 0) == 440.0,
              "a new effect's Frequency does not read 440 (result 1)");
  ctx.Require(dest[8] == 0xEE, "GetProperty(2) wrote beyond 8 bytes");
  dest.fill(0xEE);
  ctx.Require(ops::GetProperty(e, 3, dest.data()) == 1, "GetProperty(3) did not return 1");
  const double octave = ReadAt<double>(dest.data(), 0), semitone = ReadAt<double>(dest.data(), 8),
               cents = ReadAt<double>(dest.data(), 16);
  // cents == 0 holds for either zero, so signbit is needed to insist on -0. The note position of a
  // new effect is thus 440 Hz as (4, 9, -0).
  ctx.Require(octave == 4 && semitone == 9 && cents == 0 && std::signbit(cents),
              Msg("a new effect's note position reads (", octave, ", ", semitone, ", ", cents,
                  "), expected (4, 9, -0)"));
  ctx.Require(dest[24] == 0xEE, "GetProperty(3) wrote beyond 24 bytes");
  ctx.Require(in->recorder.CallCount() == 0, "GetProperty 1..3 called the host");

  // Index 0: one message 9, then the host's 60 bytes copied out.
  for (std::size_t i = 0; i < ta::kPinFormatRecordSize; ++i) {
    // The bytes run from 0x30 to 0x6B, all different, so a copy that is shifted, cut short or
    // partly repeated cannot match.
    in->recorder.pinFormatAnswer[i] = static_cast<uint8_t>(0x30 + i);
  }
  dest.fill(0xEE);
  const int32_t r0 = ops::GetProperty(e, 0, dest.data());
  const auto calls = in->recorder.Calls();
  ctx.Require(r0 == 1, Msg("GetProperty(0) returned ", r0));
  // The second argument is the address of the area the host is to fill. It need only be non-null:
  // the module may pass an area of its own and copy the bytes out afterwards, as long as dest ends
  // up with all of them.
  ctx.Require(calls.size() == 1 && calls[0].message == ta::kMsgReadPinFormat && calls[0].a == 0 &&
                  calls[0].b != 0,
              Msg("GetProperty(0) sent ", MessagesOf(in->recorder), ", expected one 9(0, area)"));
  ctx.Require(std::equal(in->recorder.pinFormatAnswer.begin(), in->recorder.pinFormatAnswer.end(),
                         dest.begin()),
              "GetProperty(0) did not copy the 60 bytes the host wrote");
  ctx.Require(dest[60] == 0xEE, "GetProperty(0) wrote beyond 60 bytes");

  // Pitch conversion through "Frequency", against the reference.
  const double r = kSemitoneRatio;
  // 440 reads as semitone 9 of octave 4, so nine steps of r down and three up land where an octave
  // begins. A rounding slip there tips the result into the neighbouring octave or semitone, which
  // RequirePitch reports as a whole-number mismatch. 220, 880 and 27.5 are whole octaves away, and
  // 0.01 and 12345.678 probe far from the middle.
  const double frequencies[] = {440 * std::pow(r, -9),
                                440 * r,
                                440 * r * r,
                                440 * std::pow(r, 3),
                                220,
                                27.5,
                                1000,
                                100,
                                1.0,
                                880,
                                16000,
                                0.01,
                                12345.678,
                                261.6255653005986};
  for (double f : frequencies) {
    // A new instance for every frequency keeps the result free of whatever was set before, in step
    // with FrequencyToPitch, which is given the frequency and no earlier state.
    auto fresh = MakeInstance(ctx);
    SetDouble(fresh->e(), 2, f);
    RequirePitch(ctx, fresh->e(), FrequencyToPitch(f), Msg("Frequency ", f));
  }
  // And "Octave - Semitones - Cents" back to a frequency.
  const std::array<double, 3> pitches[] = {{6, 2, 10},  {5, 0, 0},     {4, 9, 0}, {-3, 7, -25},
                                           {9, 11, 50}, {-11, 0, -50}, {0, 0, 0}};
  for (const auto& p : pitches) {
    auto fresh = MakeInstance(ctx);
    // SetProperty writes the limited values back into the array it is given. The module and the
    // reference therefore each get a copy, and p stays as it was for the label.
    std::array<double, 3> values = p;
    ops::SetProperty(fresh->e(), 3, values.data());
    Pitch state;
    std::array<double, 3> copy = p;
    ReferenceSetPitch(state, copy);
    RequirePitch(ctx, fresh->e(), state, Msg("note position (", p[0], ", ", p[1], ", ", p[2], ")"));
  }
  // Frequency, then a note position passing the same fractional cents back.
  {
    auto fresh = MakeInstance(ctx);
    SetDouble(fresh->e(), 2, 1000);
    auto p = GetPitch(fresh->e());
    // The cents are the module's own reading for 1000 Hz, handed back with all their digits. The
    // reference starts from 1000 Hz too and gets the same number, so the comparison is about what
    // setting octave and semitone does while the cents stay equal.
    std::array<double, 3> values = {6, 11, p[2]};
    ops::SetProperty(fresh->e(), 3, values.data());
    Pitch state = FrequencyToPitch(1000);
    std::array<double, 3> copy = {6, 11, p[2]};
    ReferenceSetPitch(state, copy);
    RequirePitch(ctx, fresh->e(), state, "Frequency 1000 then (6, 11, same cents)");
  }
  // Mute stores what it is given.
  for (int32_t m : {1, 7, -1, 0}) {
    SetInt(e, 1, m);
    // 99 is not among the values set, so a GetProperty that writes nothing is noticed. 7 and -1
    // must come back as they are, not reduced to 1.
    int32_t got = 99;
    ops::GetProperty(e, 1, &got);
    ctx.Require(got == m, Msg("Mute set to ", m, " reads ", got));
  }
}

void CheckPropertyNotices(CheckContext& ctx) {
  auto in = MakeInstance(ctx);
  void* e = in->e();
  // notices holds the property indices in the order they must be sent, and an empty list means the
  // call has to stay silent. A pitch change announces 3 before 2, whichever of the two was set.
  struct Step {
    const char* what;
    int32_t index;
    std::array<double, 3> value;  // Mute uses value[0] as an integer
    std::vector<int32_t> notices;
    std::array<double, 3> back;  // index 3: the caller's array afterwards
  };
  // Each step starts from the state the ones before left.
  const Step steps[] = {
      {"Mute 1", 1, {1}, {1}, {}},
      {"Mute 1 again", 1, {1}, {}, {}},
      {"Mute 7", 1, {7}, {1}, {}},
      {"Mute 0", 1, {0}, {1}, {}},
      {"Frequency 440 (unchanged)", 2, {440}, {}, {}},
      {"Frequency 1000", 2, {1000}, {3, 2}, {}},
      {"Frequency 1000 again", 2, {1000}, {}, {}},
      {"Frequency 20000 (limited)", 2, {20000}, {3, 2}, {}},
      {"Frequency 20000 again (compared before limiting)", 2, {20000}, {3, 2}, {}},
      {"note position (4, 9, 0)", 3, {4, 9, 0}, {3, 2}, {4, 9, 0}},
      {"note position (4, 9, 0) again", 3, {4, 9, 0}, {}, {4, 9, 0}},
      {"note position (4.6, 9, 0)", 3, {4.6, 9, 0}, {3, 2}, {4.6, 9, 0}},
      {"note position (5, 0, 0)", 3, {5, 0, 0}, {3, 2}, {5, 0, 0}},
      {"note position (9, 0, 0)", 3, {9, 0, 0}, {3, 2}, {9, 0, 0}},
      {"note position (12, 0, 0) with octave 9 stored (compared before limiting)",
       3,
       {12, 0, 0},
       {3, 2},
       {9, 0, 0}},
      {"note position (9, 15, 0)", 3, {9, 15, 0}, {3, 2}, {9, 11, 0}},
      {"note position (9, 15, 0) again (compared before limiting)",
       3,
       {9, 15, 0},
       {3, 2},
       {9, 11, 0}},
      {"note position (9, 11, 70)", 3, {9, 11, 70}, {3, 2}, {9, 11, 50}},
      {"note position (9, 11, 70) again (compared before limiting)",
       3,
       {9, 11, 70},
       {3, 2},
       {9, 11, 50}},
      {"note position (-20, -3, -80)", 3, {-20, -3, -80}, {3, 2}, {-11, 0, -50}},
      {"note position (-20, -3, -80) again (compared before limiting)",
       3,
       {-20, -3, -80},
       {3, 2},
       {-11, 0, -50}},
      {"note position (-11, 0, -50), as stored", 3, {-11, 0, -50}, {}, {-11, 0, -50}},
      {"unknown index 4", 4, {1, 2, 3}, {}, {}},
  };
  // The repeated steps pin down that a new value is compared with the stored one before it is
  // limited. 1000 set twice is announced once. 20000 is stored as the limit, so a second 20000
  // still differs and sends {3, 2} again. In the same way octave 12 counts as a change while 9 is
  // stored, but (-11, 0, -50), given exactly as stored, is silent.
  for (const Step& s : steps) {
    in->recorder.Clear();
    // Every field is updated before the first notice: read back inside it.
    double seenFrequency = kNaN;
    // INT32_MIN means that no notice has come yet; the callback tests for it, so the values are
    // taken at the first notice and the second cannot replace them.
    int32_t seenMute = INT32_MIN;
    in->recorder.onCall = [&](const HostCall& c) {
      if (c.message == ta::kMsgPropertyChanged && seenMute == INT32_MIN) {
        seenFrequency = GetDouble(const_cast<void*>(c.effect), 2);
        int32_t m = 0;
        ops::GetProperty(const_cast<void*>(c.effect), 1, &m);
        seenMute = m;
      }
    };
    // The module may limit v in place, while s.value has to stay as written in the table. The
    // array is compared with s.back for index 3, the property that hands limited values back.
    std::array<double, 3> v = s.value;
    if (s.index == 1) {
      SetInt(e, 1, static_cast<int32_t>(s.value[0]));
    } else {
      ops::SetProperty(e, s.index, v.data());
    }
    in->recorder.onCall = nullptr;
    if (s.index == 3) {
      ctx.Require(v == s.back,
                  Msg(s.what, ": the caller's values became (", v[0], ", ", v[1], ", ", v[2],
                      "), expected (", s.back[0], ", ", s.back[1], ", ", s.back[2], ")"));
    }
    const auto notices = Notices(in->recorder);
    // Matching the total number of calls with the number of notices rules out messages of other
    // kinds, which Notices would have dropped.
    ctx.Require(
        notices == s.notices && in->recorder.CallCount() == s.notices.size(),
        Msg(s.what, ": sent ", MessagesOf(in->recorder), ", expected notices ", List(s.notices)));
    if (!s.notices.empty()) {
      int32_t mute = 0;
      ops::GetProperty(e, 1, &mute);
      ctx.Require(Same(seenFrequency, GetDouble(e, 2)) && seenMute == mute,
                  Msg(s.what, ": the first notice came before the new value was stored"));
    }
  }
}

// ---- Rendering --------------------------------------------------------------

void CheckRenderFormula(CheckContext& ctx) {
  // Documented corner values.
  {
    // At rate 4 and 1 Hz each sample moves a quarter turn, so with phase 0 and ampl 1 the block is
    // the sine of 0, pi/2, pi and 3pi/2. The third sample is not exactly 0: pi rounded to a double
    // leaves a residue of about 1.2e-16, so it must be positive and below 1e-15.
    auto in = MakeInstance(ctx, ta::kPinFloat64, 4);
    SetDouble(in->e(), 2, 1.0);
    ops::Reset(in->e());
    Block b(SampleFormat::kFloat64, 4);
    b.phase.Fill(0);
    b.ampl.Fill(1);
    b.Run(in->e());
    ctx.Require(b.out.Get(0) == 0 && b.out.Get(1) == 1 && b.out.Get(2) > 0 &&
                    b.out.Get(2) < 1e-15 && b.out.Get(3) == -1,
                Msg("float64, rate 4, 1 Hz: samples ", b.out.Get(0), ", ", b.out.Get(1), ", ",
                    b.out.Get(2), ", ", b.out.Get(3), "; expected 0, 1, tiny, -1"));
    b.SetFlags(ta::kPinFloat64);
    b.Run(in->e());
    // sin(2 pi) is a rounding residue near -2.4e-16 whose digits depend on
    // the maths library; a block that restarted would give exactly 0.
    ctx.Require(b.out.Get(0) != 0 && std::fabs(b.out.Get(0) - std::sin(kTwoPi)) < 1e-15 &&
                    std::fabs(b.out.Get(1) - 1) < 1e-15,
                Msg("float64, rate 4, 1 Hz: the next block starts ", b.out.Get(0), ", ",
                    b.out.Get(1), "; expected sin(2 pi), 1 (it does not continue)"));
  }
  for (auto [phase, want] : {std::pair{2.0, 909.0}, {4.0, -756.0}}) {
    // With the counter at 0 the phase alone is the argument. 1000 x sin(2) is 909.297 and 1000 x
    // sin(4) is -756.802, which must be stored as 909 and -756. Truncation toward zero gives both;
    // rounding to nearest or rounding down would give -757 for the second.
    auto in = MakeInstance(ctx, ta::kPinInt32, 48000);
    ops::Reset(in->e());
    Block b(SampleFormat::kInt32, 1);
    b.phase.Set(0, phase);
    b.ampl.Set(0, 1000);
    b.Run(in->e());
    ctx.Require(b.out.Get(0) == want,
                Msg("int32, ampl 1000, phase ", phase, ": ", b.out.Get(0), ", expected ", want));
  }
  {
    auto in = MakeInstance(ctx, ta::kPinInt16, 4);
    SetDouble(in->e(), 2, 1.0);
    ops::Reset(in->e());
    Block b(SampleFormat::kInt16, 4);
    b.phase.Fill(0);
    // At sample 3 the sine is -1 and the product +32768, one more than int16 holds. The expected
    // -32768 is its low 16 bits read as a signed number, so a store that saturates at 32767 fails.
    b.ampl.Fill(-32768);
    b.Run(in->e());
    ctx.Require(b.out.Get(3) == -32768,
                Msg("int16, ampl -32768, sine -1: stored ", b.out.Get(3), ", expected -32768"));
  }
  // Random phase and amplitude signals at several pitches, every format.
  const double frequencies[] = {440, 1000, 0.5, 16267.365, 27.5};
  uint32_t seed = 1;
  for (const FormatInfo& f : kFormats) {
    for (double frequency : frequencies) {
      auto in = MakeInstance(ctx, static_cast<int32_t>(f.flag), 44100);
      SetDouble(in->e(), 2, frequency);
      ops::Reset(in->e());
      // The frequency is read back from the module because setting it may limit it, and the stored
      // value is what the render uses. The track is shared by the four blocks and nothing in this
      // loop moves it on; that is left to CompareToReference, so each block must be compared once
      // and in order.
      Track track{0, 44100, GetDouble(in->e(), 2)};
      for (int block = 0; block < 4; ++block) {
        Block b(f.format, 300);
        const auto phase = Noise(300, f.isInteger ? 6 : 3.5, seed++);
        // Integer formats need amplitudes on their own scale, as values around 1 would leave
        // hardly any digits to compare. The factor 0.9 keeps the product inside the format's
        // range; overflowing stores are CheckSampleStores' part.
        const auto ampl = Noise(300, f.isInteger ? f.fullScale * 0.9 : 2.0, seed++);
        for (std::size_t i = 0; i < 300; ++i) {
          b.phase.Set(i, phase[i]);
          b.ampl.Set(i, ampl[i]);
        }
        b.Run(in->e());
        CompareToReference(ctx, Msg(f.name, " ", frequency, " Hz block ", block), f.format, track,
                           b.phase, b.ampl, b.out, 300);
      }
    }
  }
  // Far from the start, where one unit in the last place of the argument
  // moves the sine by many units in the last place of the sample: arguments
  // up to 2^47 (rate 1), and counters past 2^31, which are negative, and so
  // is the time they stand for.
  struct Far {
    int32_t rate;
    double frequency;
    uint32_t start;
  };
  // The starts are chosen around the sign change of the 32-bit counter. 0x7FFFFF80 lies 128
  // samples below 2^31, so the first block of 256 turns negative halfway through; 0x7FFFFFC0 does
  // so after 64. 0xC0000000 is -2^30 when read as signed, so that block is negative from its first
  // sample.
  const Far far[] = {{1, 16267.365, 0x7FFFFF80u},
                     {1000, 12345.678, 1500000000u},
                     {44100, 440, 0x7FFFFFC0u},
                     {48000, 1000.1234, 0xC0000000u},
                     {7, 0.5, 0x40000000u}};
  for (const FormatInfo& f : kFormats) {
    for (const Far& c : far) {
      auto in = MakeInstance(ctx, static_cast<int32_t>(f.flag), c.rate);
      SetDouble(in->e(), 2, c.frequency);
      ops::Reset(in->e());
      AdvanceCounter(in->e(), c.start);
      Track track{static_cast<int32_t>(c.start), c.rate, GetDouble(in->e(), 2)};
      for (int block = 0; block < 2; ++block) {
        Block b(f.format, 256);
        const auto phase = Noise(256, f.isInteger ? 6 : 3.5, seed++);
        const auto ampl = Noise(256, f.isInteger ? f.fullScale * 0.9 : 2.0, seed++);
        for (std::size_t i = 0; i < 256; ++i) {
          b.phase.Set(i, phase[i]);
          b.ampl.Set(i, ampl[i]);
        }
        b.Run(in->e());
        CompareToReference(ctx,
                           Msg(f.name, " at rate ", c.rate, ", ", c.frequency, " Hz from counter ",
                               static_cast<int32_t>(c.start), ", block ", block),
                           f.format, track, b.phase, b.ampl, b.out, 256);
      }
    }
  }
}

void CheckRenderRules(CheckContext& ctx) {
  // What each path writes; how far each moves the counter is
  // sample-counter's part.
  struct Silent {
    const char* what;
    bool nullPhase, nullAmpl, mute;
    uint32_t flags;
    std::size_t count;
    std::size_t zeroBytes;  // count x the width of the format rendering would choose
  };
  // Silence must have the width of the format the output's flags choose: with 0x48 ten samples are
  // 20 bytes of zero, and the byte after them keeps its fill. With 0x10 there is no format and so
  // no width, and a muted block leaves the whole buffer alone.
  const Silent silent[] = {
      {"mute, float32", false, false, true, ta::kPinFloat32, 4, 4 * 4},
      {"null phase, int16", true, false, false, ta::kPinInt16, 10, 10 * 2},
      {"null ampl, float64", false, true, false, ta::kPinFloat64, 10, 10 * 8},
      {"mute, flags 0x48 (int16 chosen)", false, false, true, 0x48, 10, 10 * 2},
      {"mute, flags 0x10 only", false, false, true, 0x10, 64, 0},
      {"null phase, flags 0x2C (int16 chosen)", true, false, false, 0x2C, 10, 10 * 2},
      {"null ampl, flags 0x60 (float32 chosen)", false, true, false, 0x60, 10, 10 * 4},
  };
  for (const Silent& s : silent) {
    auto in = MakeInstance(ctx, ta::kPinFloat64, 4);
    SetDouble(in->e(), 2, 1.0);
    ops::Reset(in->e());
    const std::size_t count = s.count;
    if (s.mute) SetInt(in->e(), 1, 1);
    // The buffers are laid out as float64, the widest format, so there is room whatever the flags
    // name. For the narrower formats this also leaves bytes behind the silence in which an
    // overlong write would show.
    Block b(SampleFormat::kFloat64, count);
    b.phase.Fill(0.5);
    b.ampl.Fill(1);
    b.SetFlags(s.flags);
    b.out.FillBytes(0x77);
    b.out.SetCount(count);
    // Nulling the pointer in the record hides the data from the module, while the Block still owns
    // its buffer and the output can be inspected afterwards.
    if (s.nullPhase) b.phase.record()->data = nullptr;
    if (s.nullAmpl) b.ampl.record()->data = nullptr;
    ctx.Require(b.Run(in->e()) == 1, Msg(s.what, ": Process did not return 1"));
    for (std::size_t i = 0; i < b.out.bytes().size(); ++i) {
      const uint8_t want = i < s.zeroBytes ? 0 : 0x77;
      ctx.Require(b.out.bytes()[i] == want,
                  Msg(s.what, ": output byte ", i, " is ", int(b.out.bytes()[i]), ", expected ",
                      int(want), " (", s.zeroBytes, " bytes of zero)"));
    }
  }
  // Here the block is complete and not muted, so the missing format bit alone stops the render.
  // Process must still return 1, and every output byte has to survive. 0x181 shows that having
  // several bits set is not enough.
  for (uint32_t flags : {0x10u, 0x0u, 0x181u}) {
    auto in = MakeInstance(ctx, ta::kPinFloat64, 48000);
    Block b(SampleFormat::kFloat64, 6);
    b.phase.Fill(0.25);
    b.ampl.Fill(1);
    b.SetFlags(flags);
    b.out.FillBytes(0x77);
    const Bytes before = b.out.bytes();
    ctx.Require(b.Run(in->e()) == 1,
                Msg("output flags 0x", std::hex, flags, ": Process did not return 1"));
    ctx.Require(b.out.bytes() == before,
                Msg("output flags 0x", std::hex, flags, " (no format bit): something was written"));
  }
  {
    // The output's flags pick the format; the inputs' are not consulted.
    struct Precedence {
      uint32_t outFlags;
      SampleFormat format;
    };
    // The rows fix the order among the bits present: int16 before int32 before float32 before
    // float64. 0x2C is 0x20 | 0x08 | 0x04 and must render int16, 0x64 is 0x40 | 0x20 | 0x04 and
    // must render int32, and 0x60 renders float32. 0x141 has bits around 0x40 that must not
    // matter.
    for (const Precedence& p :
         {Precedence{0x2C, SampleFormat::kInt16}, Precedence{0x64, SampleFormat::kInt32},
          Precedence{0x60, SampleFormat::kFloat32}, Precedence{0x02, SampleFormat::kFloat64},
          Precedence{0x141, SampleFormat::kFloat64}}) {
      auto in = MakeInstance(ctx, 0, 48000);
      ops::Reset(in->e());
      Block b(p.format, 32);
      for (std::size_t i = 0; i < 32; ++i) {
        b.phase.Set(i, static_cast<double>(i % 5));
        b.ampl.Set(i, Info(p.format).isInteger ? 20000 : 0.75);
      }
      // The input data is stored in p.format while both input records claim flags without a format
      // bit. A module that picks its format from an input, or insists that the three agree, does
      // not produce the expected samples.
      b.phase.record()->flags = 0x10;
      b.ampl.record()->flags = 0x10;
      b.out.record()->flags = p.outFlags;
      b.Run(in->e());
      Track track{0, 48000, 440};
      CompareToReference(ctx, Msg("output flags 0x", std::hex, p.outFlags), p.format, track,
                         b.phase, b.ampl, b.out, 32);
    }
  }
}

// ---- Time base: counter, sample rate, Reset -----------------------------------

void CheckSampleCounter(CheckContext& ctx) {
  struct Path {
    const char* what;
    uint32_t flags;  // of all three records
    bool mute, nullPhase, nullAmpl, nullOut;
    bool adds;  // whether the block's count is added
  };
  // Time must go on when a block is muted or lacks input or output data, since its count is added
  // all the same. The rows that add nothing have all their data, no mute and no format bit. Flags
  // of 0x10 together with mute or a null pointer do add, so those cases have to be settled before
  // the format is looked at.
  const Path paths[] = {
      {"float64 rendered", ta::kPinFloat64, false, false, false, false, true},
      {"float32 rendered", ta::kPinFloat32, false, false, false, false, true},
      {"int32 rendered", ta::kPinInt32, false, false, false, false, true},
      {"int16 rendered", ta::kPinInt16, false, false, false, false, true},
      {"flags 0x02 rendered", ta::kPinFloat64Alt, false, false, false, false, true},
      {"mute", ta::kPinFloat32, true, false, false, false, true},
      {"mute, flags 0x10", 0x10, true, false, false, false, true},
      {"null phase data", ta::kPinInt16, false, true, false, false, true},
      {"null ampl data", ta::kPinFloat64, false, false, true, false, true},
      {"null phase and ampl data, flags 0x10", 0x10, false, true, true, false, true},
      {"null output data", ta::kPinFloat64, false, false, false, true, true},
      {"null output data, flags 0x10", 0x10, false, false, false, true, true},
      {"null output data, mute", ta::kPinInt32, true, false, false, true, true},
      {"flags 0x10 (no format bit)", 0x10, false, false, false, false, false},
      {"flags 0 (no format bit)", 0, false, false, false, false, false},
      {"flags 0x181 (no format bit)", 0x181, false, false, false, false, false},
  };
  for (const Path& path : paths) {
    for (std::size_t count : {0, 1, 6, 64, 1000}) {
      // The input records' counts are not consulted: the output's is.
      for (std::size_t inputCount : {count, std::size_t{3}, 2 * count + 5}) {
        const std::string label =
            Msg(path.what, ", count ", count,
                inputCount != count ? Msg(" (input records' count ", inputCount, ")") : "");
        // The counter cannot be read directly; RequireCounter judges it from a rendered block. Its
        // return value is what the next expectation starts from, so the later sum is built on
        // before and not on 0.
        auto in = MakeProbeInstance(ctx);
        void* e = in->e();
        const int32_t before = RequireCounter(ctx, e, 0, "a new instance after Reset");
        if (path.mute) SetInt(e, 1, 1);
        // Flags without a format bit have no sample width. The buffers still need one, and float64
        // gives the most room.
        const SampleFormat format = FormatFromFlags(path.flags).value_or(SampleFormat::kFloat64);
        // The buffers hold the larger of the two counts. With a count of 6 and an input count of
        // 17, a module that wrongly follows the inputs still writes inside the allocation, and the
        // 0x77 test reports it instead of a crash.
        Block b(format, std::max(count, inputCount));
        b.phase.Fill(0.25);
        b.ampl.Fill(0.5);
        b.SetFlags(path.flags);
        b.out.FillBytes(0x77);
        b.out.SetCount(count);
        b.phase.SetCount(inputCount);
        b.ampl.SetCount(inputCount);
        if (path.nullPhase) b.phase.record()->data = nullptr;
        if (path.nullAmpl) b.ampl.record()->data = nullptr;
        if (path.nullOut) b.out.record()->data = nullptr;
        ctx.Require(b.Run(e) == 1, Msg(label, ": Process did not return 1"));
        const Bytes& bytes = b.out.bytes();
        ctx.Require(
            std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(count * b.out.sampleBytes()),
                        bytes.end(), [](uint8_t v) { return v == 0x77; }),
            Msg(label, ": wrote past the output's count"));
        // Mute has to come off before the probe, because a muted block is all zeros and would say
        // nothing about the counter.
        if (path.mute) SetInt(e, 1, 0);
        const auto added = static_cast<int32_t>(path.adds ? count : 0);
        RequireCounter(ctx, e, before + added,
                       Msg(label, path.adds ? ": the count is added" : ": nothing is added"));
      }
    }
  }
  // Counts up to INT32_MAX on the paths that need no output data, and the
  // counter wrapping modulo 2^32.
  const Path large[] = {
      {"null output data", ta::kPinFloat64, false, false, false, true, true},
      {"null output data, mute", ta::kPinInt32, true, false, false, true, true},
      {"null phase and output data", ta::kPinFloat64, false, true, false, true, true}};
  // The buffers hold four samples while the record claims up to INT32_MAX, so the rows are limited
  // to paths with null output data, where no sample can be stored. INT32_MAX twice and then 3 add
  // up to 2^32 + 1, which must leave the counter just 1 further on.
  for (const Path& path : large) {
    for (const auto& counts :
         {std::vector<int32_t>{INT32_MAX - 64}, std::vector<int32_t>{INT32_MAX, INT32_MAX, 3}}) {
      auto in = MakeProbeInstance(ctx);
      void* e = in->e();
      int32_t expected = RequireCounter(ctx, e, 0, "a new instance after Reset");
      std::string label = path.what;
      for (int32_t count : counts) {
        label += Msg(", count ", count);
        if (path.mute) SetInt(e, 1, 1);
        Block b(SampleFormat::kFloat64, 4);
        b.phase.Fill(0.25);
        b.ampl.Fill(0.5);
        b.SetFlags(path.flags);
        b.out.SetCount(static_cast<std::size_t>(count));
        if (path.nullPhase) b.phase.record()->data = nullptr;
        b.out.record()->data = nullptr;
        ctx.Require(b.Run(e) == 1, Msg(label, ": Process did not return 1"));
        if (path.mute) SetInt(e, 1, 0);
        // The sum is formed in unsigned arithmetic, where wrapping is defined; in int32_t the
        // second INT32_MAX would overflow. The cast back gives the signed value the counter has to
        // show.
        expected =
            static_cast<int32_t>(static_cast<uint32_t>(expected) + static_cast<uint32_t>(count));
      }
      RequireCounter(ctx, e, expected, label + ": the counts are added modulo 2^32");
    }
  }
}

/// Renders one block on an instance whose sample rate is not positive:
/// Process returns 1 and writes silence, and time stands still (the caller
/// checks the counter).
void RequireNoTimeBase(CheckContext& ctx, void* e, const std::string& what) {
  Block b(SampleFormat::kFloat64, 8);
  b.phase.Fill(0.25);
  b.ampl.Fill(1);
  b.out.FillBytes(0x77);
  const int32_t r = b.Run(e);
  const Bytes& bytes = b.out.bytes();
  // The eight float64 samples take 64 bytes. Those must be zero, and whatever the buffer has after
  // them must keep 0x77.
  const std::size_t block = 8 * sizeof(double);
  ctx.Require(r == 1 && std::all_of(bytes.begin(), bytes.begin() + block,
                                    [](uint8_t byte) { return byte == 0; }),
              Msg(what, ": the block must return 1 and be silent"));
  ctx.Require(
      std::all_of(bytes.begin() + block, bytes.end(), [](uint8_t byte) { return byte == 0x77; }),
      Msg(what, ": silence was written past the count"));
}

void CheckSampleRate(CheckContext& ctx) {
  constexpr double kFrequency = 1000.25;
  auto in = MakeInstance(ctx, ta::kPinFloat64, 44100);
  void* e = in->e();
  SetDouble(e, 2, kFrequency);
  ops::Reset(e);
  Track track{0, 44100, kFrequency};
  uint32_t seed = 900;
  // One block, judged against the reference at the rate the track holds.
  auto render = [&](const std::string& what) {
    // Each call goes on from the last one through the shared track and seed. A block therefore
    // also fails when an earlier step moved the counter or changed the rate unnoticed, and the
    // calls cannot be reordered without changing what they test.
    Block b(SampleFormat::kFloat64, 16);
    const auto phase = Noise(16, 3, seed++);
    const auto ampl = Noise(16, 1, seed++);
    for (std::size_t i = 0; i < 16; ++i) {
      b.phase.Set(i, phase[i]);
      b.ampl.Set(i, ampl[i]);
    }
    ctx.Require(b.Run(e) == 1, Msg(what, ": Process did not return 1"));
    CompareToReference(ctx, Msg(what, " (rendering at ", track.rate, " Hz expected)"),
                       SampleFormat::kFloat64, track, b.phase, b.ampl, b.out, 16);
  };
  render("the rate the host gave at construction");
  struct Change {
    int32_t rate, apply;
    bool applies;
  };
  // A flag of exactly 1 applies the rate. 0x101 catches a module that looks at the low byte alone,
  // and 2, -1 and the two extremes catch one that takes any nonzero value. 96000 comes twice
  // because setting the rate already in use must not disturb the time.
  const Change changes[] = {
      {96000, 1, true},      {96000, 1, true},          {22050, 0, false},
      {22050, 2, false},     {22050, -1, false},        {22050, 3, false},
      {22050, 0x101, false}, {22050, INT32_MIN, false}, {22050, INT32_MAX, false},
      {7, 1, true},          {INT32_MAX, 1, true},      {192000, 1, true}};
  for (const Change& c : changes) {
    in->recorder.Clear();
    ops::SampleRateChanged(e, c.rate, c.apply);
    const std::string what = Msg("SampleRateChanged(", c.rate, ", ", c.apply, ")");
    ctx.Require(in->recorder.CallCount() == 0,
                Msg(what, " called the host: ", MessagesOf(in->recorder)));
    // Where the change must not apply the track keeps its old rate, so the block rendered next
    // differs from the reference if the module took 22050 after all.
    if (c.applies) track.rate = c.rate;
    render(what + (c.applies ? ", which applies" : ", which applies only with a flag of 1"));
  }
  // A rate of 0 or less, given at any time, stops the time base until a
  // positive rate arrives; the counter does not move meanwhile.
  for (int32_t rate : {0, -1, -44100, INT32_MIN}) {
    const std::string what = Msg("SampleRateChanged(", rate, ", 1)");
    // The block inside RequireNoTimeBase has 8 samples and does not touch the track. If the module
    // counted them, the render at 48000 would start 8 samples late and miss the reference.
    ops::SampleRateChanged(e, rate, 1);
    RequireNoTimeBase(ctx, e, what);
    ops::SampleRateChanged(e, 48000, 1);
    track.rate = 48000;
    render(what + ", a block, then SampleRateChanged(48000, 1): time stood still");
  }
  for (int32_t rate : {0, -1}) {
    // Here the bad rate is the host's answer at construction and not a later change. The instance
    // must load all the same, stay silent, and start from counter 0 once a positive rate arrives.
    auto fresh = MakeInstance(ctx, ta::kPinFloat64, rate);
    SetDouble(fresh->e(), 2, kFrequency);
    ops::Reset(fresh->e());
    const std::string what = Msg("sample rate ", rate, " from construction");
    RequireNoTimeBase(ctx, fresh->e(), what);
    ops::SampleRateChanged(fresh->e(), 48000, 1);
    Track fromZero{0, 48000, kFrequency};
    Block b(SampleFormat::kFloat64, 16);
    b.phase.Fill(0.5);
    b.ampl.Fill(1);
    b.Run(fresh->e());
    CompareToReference(ctx, what + ", a block, then SampleRateChanged(48000, 1): time stood still",
                       SampleFormat::kFloat64, fromZero, b.phase, b.ampl, b.out, 16);
  }
}

void CheckReset(CheckContext& ctx) {
  auto in = MakeProbeInstance(ctx);
  void* e = in->e();
  RequireCounter(ctx, e, 0, "a new instance after Reset");
  // Some time passes; then every setting away from its default: muted, the
  // lowest frequency (and its note position), another pin type.
  AdvanceCounter(e, 12345);
  SetInt(e, 1, 1);
  ops::PinTypeChanged(e, 0x21, 1);
  struct Settings {
    int32_t mute = 0;
    std::array<double, 3> pitch{};
    double frequency = 0;
    int32_t pinType = 0;
    bool operator==(const Settings&) const = default;
  };
  auto read = [&] {
    Settings s;
    ops::GetProperty(e, 1, &s.mute);
    s.pitch = GetPitch(e);
    s.frequency = GetDouble(e, 2);
    std::array<uint8_t, 20> info{};
    ops::GetPinFormat(e, 0, 1, info.data());
    s.pinType = ReadAt<int32_t>(info.data(), 12);
    return s;
  };
  const Settings before = read();
  // PinTypeChanged has just sent a notice, so the recorder is emptied right before Reset and the
  // count belongs to Reset alone.
  in->recorder.Clear();
  ops::Reset(e);
  ctx.Require(in->recorder.CallCount() == 0,
              Msg("Reset called the host: ", MessagesOf(in->recorder)));
  const Settings after = read();
  ctx.Require(after.mute == before.mute,
              Msg("Reset changed Mute from ", before.mute, " to ", after.mute));
  ctx.Require(after.pitch == before.pitch && after.frequency == before.frequency,
              Msg("Reset changed the pitch from ", before.frequency, " Hz (", before.pitch[0], ", ",
                  before.pitch[1], ", ", before.pitch[2], ") to ", after.frequency, " Hz (",
                  after.pitch[0], ", ", after.pitch[1], ", ", after.pitch[2], ")"));
  ctx.Require(after.pinType == before.pinType, Msg("Reset changed the pin type from 0x", std::hex,
                                                   before.pinType, " to 0x", after.pinType));
  // Still muted.
  Block b(SampleFormat::kFloat64, 10);
  // An audible block with phase 0.25 and ampl 1 would not be ten exact zeros, and the fill of 0x77
  // would show samples left unwritten. Zeros throughout therefore mean that the instance is still
  // muted.
  b.phase.Fill(0.25);
  b.ampl.Fill(1);
  b.out.FillBytes(0x77);
  b.Run(e);
  for (std::size_t i = 0; i < 10; ++i) {
    ctx.Require(b.out.Get(i) == 0, Msg("after Reset, muted: sample ", i, " is ", b.out.Get(i),
                                       ", not silence (Reset must keep Mute)"));
  }
  // Time restarts at 0, from anywhere: after a few samples, past 2^31, and
  // with two Resets in a row.
  SetInt(e, 1, 0);
  ops::Reset(e);
  RequireCounter(ctx, e, 0, "Reset after 12359 samples");
  // This takes the counter past 2^31, where it is negative as a signed number. Reset must bring it
  // to 0 from there too, and the second Reset must find nothing left to change.
  AdvanceCounter(e, 0x80001234u);
  ops::Reset(e);
  ops::Reset(e);
  RequireCounter(ctx, e, 0, "Reset past 2^31, twice");
}

// ---- Argument and stores ----------------------------------------------------

void CheckRenderArgument(CheckContext& ctx) {
  // Each block's phases are chosen so that, evaluated as
  // counter / rate x 2pi x frequency + phase left to right in double, every
  // sample of a run has the very same argument X: phase = X - t with t the
  // counter's part, exact where t lies within a factor of 2 of X. A module
  // that evaluates the argument any other way rounds differently from
  // sample to sample and its run is not constant. This compares a module's
  // samples with each other, so it needs no reference sine; each run's
  // value is then judged against sin(X).
  struct Case {
    int32_t rate;
    double frequency;
    uint32_t start;
  };
  const Case cases[] = {
      {44100, 440, 0},                     // from 0: every argument is exactly 0
      {48000, 1000.1234, 1000},            // small arguments, any rate
      {96000, 12345.678, 1u << 20},        //
      {7, 0.5, 12345678},                  //
      {44100, 440, 0x7FFFFFD0u},           // across 2^31, where the counter turns negative
      {1, 16267.365, 0x7FFFFFE0u},         // the largest arguments, across 2^31
      {48000, 2000.5, 0xC0000000u},        // -2^30
      {1, 0.007984178628557988, 1000000},  // the lowest frequency
  };
  // The block is long enough to cross the sign change in both cases placed below it: 0x7FFFFFD0 is
  // 48 samples short of 2^31 and 0x7FFFFFE0 is 32 short, so a new run begins inside the block.
  constexpr std::size_t kCount = 96;
  for (const Case& c : cases) {
    auto in = MakeInstance(ctx, ta::kPinFloat64, c.rate);
    void* e = in->e();
    SetDouble(e, 2, c.frequency);
    ops::Reset(e);
    // The phases below cancel the counter's part of the argument to the last bit, so they need the
    // frequency the module really holds. Setting may have limited it, hence the reading back.
    const double frequency = GetDouble(e, 2);
    AdvanceCounter(e, c.start);
    const std::string label = Msg("float64 at rate ", c.rate, ", ", frequency, " Hz, counter ",
                                  static_cast<int32_t>(c.start));
    // The runs: a new one starts where X - t would not be exact (the first
    // sample, and where the counter wraps to negative).
    Block b(SampleFormat::kFloat64, kCount);
    // For sample i, runStart has the index of the first sample of its run and runArgument the
    // argument the whole run shares.
    std::vector<std::size_t> runStart(kCount);
    std::vector<double> runArgument(kCount);
    std::size_t runs = 0;
    double x = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
      const auto counter = static_cast<int32_t>(c.start + static_cast<uint32_t>(i));
      const double t = ReferenceArgument(counter, c.rate, frequency, 0);
      // t is the argument without phase, and x the argument of the current run. Sample i can join
      // if adding x - t to t in double gives x again without rounding; otherwise it opens a run
      // with x = t and so gets a phase of 0. The first sample has no run to join.
      if (i == 0 || ReferenceArgument(counter, c.rate, frequency, x - t) != x) {
        x = t;
        first = i;
        ++runs;
      }
      runStart[i] = first;
      runArgument[i] = x;
      b.phase.Set(i, x - t);
      b.ampl.Set(i, 1);
    }
    // The validator's own construction: most samples share their run.
    ctx.Require(runs <= 3, Msg(label, ": internal error: ", runs, " runs of equal arguments"));
    b.Run(e);
    for (std::size_t i = 0; i < kCount; ++i) {
      // Each sample must equal the head of its run exactly, with no tolerance, since equal
      // arguments leave no room for a difference. The head alone is then judged against the
      // reference sine, which covers the rest of the run.
      const std::size_t head = runStart[i];
      const double got = b.out.Get(i), want = b.out.Get(head);
      ctx.Require(
          Same(got, want),
          Msg(label, ": samples ", head, " and ", i, " have the same argument ", runArgument[i],
              " (counter / rate x 2pi x frequency + phase, left to right in double) but read ",
              want, " and ", got, ": the argument is evaluated otherwise"));
      if (head == i) {
        ctx.Require(
            SampleAcceptable(SampleFormat::kFloat64, got, runArgument[i], 1),
            Msg(label, ": sample ", i, " (argument ", runArgument[i], ") reads ", got,
                ", expected sin = ", ExpectedSample(SampleFormat::kFloat64, runArgument[i], 1)));
      }
    }
  }
}

void CheckSampleStores(CheckContext& ctx) {
  // The same inputs rendered in a format and in float64 by two instances in
  // the same state: both compute the same product v, so the format's
  // sample must be exactly StoredValue(format, the float64 sample):
  // truncated toward zero, saturated beyond the 32-bit range, NaN as 0, the
  // low 16 bits for int16, rounded to nearest for float32. Blocks are long
  // enough for a module's vector paths, start at several offsets into the
  // buffer and at several counters, so that each special value meets every
  // lane.
  struct Case {
    const char* what;
    int32_t rate;
    double frequency;
    uint32_t start;
    bool extremeAmplitude;  // ampl the format's most negative value, phase 0
  };
  // At rate 4 and 1 Hz the sine runs through 0, 1, about 0 and -1. Starting at counters 0 to 3
  // shifts that pattern by one sample each time, so 1 and -1 meet every position in a group of
  // four. With the lowest amplitude, a sine of -1 gives an integer product one above the format's
  // maximum.
  const Case cases[] = {
      {"sine exactly 1 and -1", 4, 1.0, 0, true},
      {"sine exactly 1 and -1", 4, 1.0, 1, true},
      {"sine exactly 1 and -1", 4, 1.0, 2, true},
      {"sine exactly 1 and -1", 4, 1.0, 3, true},
      {"random inputs", 48000, 1000.1234, 12345, false},
      {"random inputs, large arguments", 1, 16267.365, 0x7FFFFF00u, false},
      {"random inputs, counters past 2^31", 44100, 440, 0xC0000000u, false},
      {"NaN frequency", 48000, kNaN, 0, false},
      {"NaN frequency", 48000, kNaN, 0, true},
  };
  // Each pair is a count and an offset in samples. 257 leaves one sample over after groups of 4, 8
  // or 16, so the leftover path is used as well, and the offsets 1 and 3 move the data off the
  // start of the buffer.
  const std::pair<std::size_t, std::size_t> shapes[] = {{64, 0}, {100, 1}, {257, 3}};
  uint32_t seed = 7000;
  for (SampleFormat format : {SampleFormat::kInt16, SampleFormat::kInt32, SampleFormat::kFloat32}) {
    const FormatInfo& f = Info(format);
    const double lowest = format == SampleFormat::kInt16   ? -32768.0
                          : format == SampleFormat::kInt32 ? -2147483648.0
                                                           : -FLT_MAX;
    for (const Case& c : cases) {
      for (auto [count, offset] : shapes) {
        // Both instances go through the same calls in the same order, so they hold the same state
        // and differ in the pin format alone. Anything added here must apply to both, or the two
        // products can no longer be compared.
        auto make = [&](SampleFormat pins) {
          auto in = MakeInstance(ctx, static_cast<int32_t>(Info(pins).flag), c.rate);
          SetDouble(in->e(), 2, c.frequency);
          ops::Reset(in->e());
          AdvanceCounter(in->e(), c.start);
          return in;
        };
        auto inF = make(format);
        auto in64 = make(SampleFormat::kFloat64);
        // Inputs exact in the format, so that both read the same values.
        const auto phase = Noise(count, f.isInteger ? 6 : 3.5, seed++);
        const auto ampl = Noise(count, f.isInteger ? f.fullScale : 1e30, seed++);
        Block bF(format, count + offset);
        Block b64(SampleFormat::kFloat64, count);
        for (std::size_t i = 0; i < count; ++i) {
          bF.phase.Set(offset + i, c.extremeAmplitude ? 0.0 : phase[i]);
          // Noise is used in full for every third sample and halved for the others. Every fifth
          // sample is then replaced by an extreme, the format's lowest value at odd i and its
          // negation at even i, so that limits and ordinary values stand side by side.
          bF.ampl.Set(offset + i, c.extremeAmplitude ? lowest : ampl[i] * (i % 3 == 0 ? 1.0 : 0.5));
          if (!c.extremeAmplitude && i % 5 == 0) bF.ampl.Set(offset + i, i % 2 ? lowest : -lowest);
          // The float64 inputs are read back from the other block and not taken from the noise.
          // Whatever storing in the narrower format did to a value has then happened to both, and
          // the two modules multiply the same numbers.
          b64.phase.Set(i, bF.phase.Get(offset + i));
          b64.ampl.Set(i, bF.ampl.Get(offset + i));
        }
        for (PinBuffer* pin : {&bF.phase, &bF.ampl, &bF.out}) {
          // The data pointer moves and the buffer stays: in int32 an offset of 3 starts 12 bytes
          // in, off a 16-byte boundary. The count has to be set again because the buffers were
          // made with count + offset samples, and the module would otherwise run past their end.
          pin->record()->data = pin->bytes().data() + offset * f.bytes;
          pin->SetCount(count);
        }
        bF.Run(inF->e());
        b64.Run(in64->e());
        for (std::size_t i = 0; i < count; ++i) {
          const double v = b64.out.Get(i);
          const double got = bF.out.Get(offset + i);
          const double want = StoredValue(format, v);
          // The message is built on a mismatch only. Passing it to Require would format it for
          // each of the many samples, as its argument is evaluated before the call.
          if (!Same(got, want)) {
            ctx.Fail(Msg(f.name, ", ", c.what, ", block of ", count, " at offset ", offset,
                         " from counter ", static_cast<int32_t>(c.start), ": sample ", i,
                         " (phase ", b64.phase.Get(i), ", ampl ", b64.ampl.Get(i), ") stores ", got,
                         ", but the float64 product of the same inputs is ", v,
                         ", which stores as ", want));
          }
        }
      }
    }
  }
}

void CheckSampleFormats(CheckContext& ctx) {
  // Each format bit comes alone first, then together with other bits, which must not change the
  // chosen format's rendering. 0x2C holds three format bits at once.
  const uint32_t flagSets[] = {0x08, 0x04, 0x20, 0x40, 0x02, 0x09, 0x105, 0x121, 0x41, 0x2C};
  uint32_t seed = 100;
  for (uint32_t flags : flagSets) {
    // The result is used without a test, so every word in flagSets must hold a format bit. A word
    // such as 0x10 would give an empty optional here; CheckRenderRules covers those.
    const SampleFormat format = *FormatFromFlags(flags);
    const FormatInfo& f = Info(format);
    // Calls that change an instance's state go through ForBoth, so that the two instances stay
    // equal. A setting made on one alone would make the paired render differ for a reason that has
    // nothing to do with the block.
    Lockstep pair(ctx, format, 48000);
    pair.ForBoth([](void* e) { ops::Reset(e); });
    Track track{0, 48000, 440};
    const std::string label = Msg("flags 0x", std::hex, flags);
    for (std::size_t count : {64, 1, 333}) {
      const auto phase = Noise(count, f.isInteger ? 3 : 3.1, seed);
      const auto ampl = Noise(count, f.isInteger ? f.fullScale : 1.0, seed + 1);
      seed += 2;
      auto block = pair.Render(label, phase, ampl, flags);
      CompareToReference(ctx, label, format, track, block->phase, block->ampl, block->out, count);
    }
    // The silent path writes exactly the block too. (It zeroes the block
    // once per format bit present, so a mix of bits would legitimately
    // write the widest format's size: use the format's own bit.)
    pair.ForBoth([](void* e) { SetInt(e, 1, 1); });
    auto silent = pair.Render(label + " muted", std::vector<double>(50, 1.0),
                              std::vector<double>(50, 1.0), f.flag);
    for (std::size_t i = 0; i < 50; ++i) {
      ctx.Require(silent->out.Get(i) == 0, Msg(label, " muted: sample ", i, " is not zero"));
    }
  }
}

void CheckBlockSizes(CheckContext& ctx) {
  // 511, 512 and 513 lie around a power of two, where a module that works in pieces changes its
  // path. The 0 at the front must render nothing and leave the time alone, which the block after
  // it shows because the track runs on through the whole list.
  std::vector<std::size_t> sizes = {0, 1, 2, 17, 511, 512, 513, 4096, 8192};
  // The fixed seed makes the eight further sizes the same on every run, and they are drawn once,
  // so each format gets the same list.
  std::mt19937 gen(7);
  for (int i = 0; i < 8; ++i)
    sizes.push_back(std::uniform_int_distribution<std::size_t>(0, 3000)(gen));
  for (const FormatInfo& f : kFormats) {
    Lockstep pair(ctx, f.format, 48000);
    pair.ForBoth([](void* e) {
      SetDouble(e, 2, 1234.5);
      ops::Reset(e);
    });
    Track track{0, 48000, 1234.5};
    uint32_t seed = 500;
    for (std::size_t n : sizes) {
      const auto phase = Noise(n, f.isInteger ? 2 : 1.0, seed++);
      const auto ampl = Noise(n, f.isInteger ? f.fullScale : 1.0, seed++);
      const std::string label = Msg(f.name, " block of ", n);
      auto block = pair.Render(label, phase, ampl);
      CompareToReference(ctx, label, f.format, track, block->phase, block->ampl, block->out, n);
    }
  }
}

void CheckSplitInvariance(CheckContext& ctx) {
  constexpr std::size_t kTotal = 12000;
  for (const FormatInfo& f : kFormats) {
    for (uint32_t seed : {11u, 12u, 13u}) {
      const auto phase = Noise(kTotal, f.isInteger ? 3 : 2.0, seed);
      const auto ampl = Noise(kTotal, f.isInteger ? f.fullScale : 1.0, seed + 50);
      // Each call renders the whole signal on a new instance set up in the same way, so the splits
      // are the one difference between two results. Only the first n samples' bytes of each buffer
      // are kept, which leaves out anything the buffer has after them.
      auto render = [&](const std::vector<std::size_t>& splits) {
        auto in = MakeInstance(ctx, static_cast<int32_t>(f.flag), 48000);
        SetDouble(in->e(), 2, 777.7);
        ops::Reset(in->e());
        Bytes out;
        std::size_t pos = 0;
        for (std::size_t n : splits) {
          Block b(f.format, n);
          for (std::size_t i = 0; i < n; ++i) {
            b.phase.Set(i, phase[pos + i]);
            b.ampl.Set(i, ampl[pos + i]);
          }
          b.Run(in->e());
          out.insert(out.end(), b.out.bytes().begin(),
                     b.out.bytes().begin() + static_cast<std::ptrdiff_t>(n * f.bytes));
          pos += n;
        }
        return out;
      };
      const Bytes whole = render({kTotal});
      std::mt19937 gen(seed);
      std::vector<std::size_t> splits;
      std::size_t left = kTotal;
      while (left > 0) {
        // A draw of 0 is allowed and puts an empty block between the others, which must not
        // disturb the time. min cuts the last piece so that the sizes add up to exactly 12000 and
        // both results have the same length.
        const std::size_t n =
            std::min(left, std::uniform_int_distribution<std::size_t>(0, 900)(gen));
        splits.push_back(n);
        left -= n;
      }
      const Bytes pieces = render(splits);
      // The comparison is on bytes, so not even a last-place difference passes. The first
      // differing byte is divided by the sample width for the message: in int16, byte 25 belongs
      // to sample 12.
      if (whole != pieces) {
        std::size_t i = 0;
        while (i < whole.size() && whole[i] == pieces[i]) ++i;
        ctx.Fail(Msg(f.name, ": one block of ", kTotal, " and ", splits.size(),
                     " random blocks (seed ", seed, ") differ first at sample ", i / f.bytes));
      }
    }
  }
}

// Integer formats get both ends of their range and values between. Floating-point formats add both
// zeros, NaN and the infinities, which the integer formats cannot hold.
std::vector<double> ExtremeValues(const FormatInfo& f) {
  if (f.format == SampleFormat::kInt16) return {0, 1, -1, 32767, -32768, 12345, -20000};
  if (f.format == SampleFormat::kInt32) {
    return {0, 1, -1, 2147483647.0, -2147483648.0, 1e9, -1e9, 65536};
  }
  const double big = f.format == SampleFormat::kFloat32 ? FLT_MAX : DBL_MAX;
  // Both values are subnormal in their format: 1e-40 is below the smallest normal float, about
  // 1.2e-38, and 4.9e-324 is the smallest positive double. A module that flushes such numbers to
  // zero can be told apart by them.
  const double tiny = f.format == SampleFormat::kFloat32 ? 1e-40 : 4.9e-324;
  return {0.0, -0.0, kNaN, kInf, -kInf, tiny, -tiny, big, -big, 1e30, -1e-30, 1.0, 0.5};
}

void CheckExtremeInputs(CheckContext& ctx) {
  for (const FormatInfo& f : kFormats) {
    const auto values = ExtremeValues(f);
    // Every value in either input against every value in the other.
    std::vector<double> phase, ampl;
    // The two loops pair each value with each other one, so int16 with 7 values gives 49 samples,
    // int32 with 8 gives 64 and the floating-point formats with 13 give 169, all in a single
    // block.
    for (double p : values) {
      for (double a : values) {
        phase.push_back(p);
        ampl.push_back(a);
      }
    }
    for (int32_t rate : {48000, 4}) {
      Lockstep pair(ctx, f.format, rate);
      pair.ForBoth([&](void* e) {
        // At rate 4 the frequency of 1 Hz gives quarter turns, so extreme amplitudes meet a sine
        // of exactly 1 or -1 where the phase is 0. At 48000 the instance keeps its starting 440,
        // which is what the track assumes.
        if (rate == 4) SetDouble(e, 2, 1.0);
        ops::Reset(e);
      });
      Track track{0, rate, rate == 4 ? 1.0 : 440.0};
      const std::string label = Msg(f.name, " extreme inputs at rate ", rate);
      auto block = pair.Render(label, phase, ampl);
      CompareToReference(ctx, label, f.format, track, block->phase, block->ampl, block->out,
                         phase.size());
    }
  }
}

// ---- Property robustness ----------------------------------------------------

/// Renders one block in every format on an instance at its current state:
/// whatever the pitch, every sample is written and nothing past the count.
void RenderEveryFormat(CheckContext& ctx, const std::string& label,
                       const std::function<void(void*)>& setup) {
  for (const FormatInfo& f : kFormats) {
    Lockstep pair(ctx, f.format, 48000);
    pair.ForBoth([&](void* e) {
      setup(e);
      ops::Reset(e);
    });
    // The rendered block is dropped: no comparison with the reference is made here, just what
    // Render itself requires. The seeds are fixed, so every setting is tried on the same 40
    // samples.
    pair.Render(Msg(label, ", ", f.name), Noise(40, 1, 3), Noise(40, f.isInteger ? 30000 : 1, 4));
  }
}

void CheckPropertyLimits(CheckContext& ctx) {
  // The list has both limits, the nearest double outside each of them, and values far beyond. 0,
  // -0 and the negative numbers have no logarithm to turn into a note, so they have to be limited
  // before any conversion.
  const double frequencies[] = {kLowestFrequency,
                                kHighestFrequency,
                                std::nextafter(kLowestFrequency, 0.0),
                                std::nextafter(kHighestFrequency, kInf),
                                0,
                                -0.0,
                                -5,
                                20000,
                                1e308,
                                DBL_MAX,
                                -DBL_MAX,
                                kInf,
                                -kInf,
                                4.9e-324,
                                kNaN};
  for (double f : frequencies) {
    auto in = MakeInstance(ctx);
    in->recorder.Clear();
    SetDouble(in->e(), 2, f);
    Pitch state;
    const bool notices = ReferenceSetFrequency(state, f);
    const std::string label = Msg("Frequency ", f);
    RequirePitch(ctx, in->e(), state, label);
    // The reference's return value says whether the setting counts as a change. A new instance and
    // a new Pitch start from the same state, so the expected list follows from f alone: {3, 2} or
    // nothing.
    ctx.Require(
        Notices(in->recorder) == (notices ? std::vector<int32_t>{3, 2} : std::vector<int32_t>{}),
        Msg(label, ": sent ", MessagesOf(in->recorder)));
    RenderEveryFormat(ctx, label, [f](void* e) { SetDouble(e, 2, f); });
  }
  const std::array<double, 3> pitches[] = {
      {9, 11, 50},        {-11, 0, -50},           {12.7, 5.5, -70}, {-100, -3, 51},
      {kInf, kInf, kInf}, {-kInf, -kInf, -kInf},   {kNaN, 9, 0},     {4, kNaN, 0},
      {4, 9, kNaN},       {1e308, -1e308, 1e-320}, {4, 9, -0.0},     {9.999, 11.999, 49.999}};
  for (const auto& p : pitches) {
    auto in = MakeInstance(ctx);
    in->recorder.Clear();
    // values goes to the module and limited to the reference, and each may be changed in place.
    // Comparing the arrays afterwards tests what the caller gets back, apart from what the
    // instance stored.
    std::array<double, 3> values = p;
    ops::SetProperty(in->e(), 3, values.data());
    Pitch state;
    std::array<double, 3> limited = p;
    const bool notices = ReferenceSetPitch(state, limited);
    const std::string label = Msg("note position (", p[0], ", ", p[1], ", ", p[2], ")");
    for (int i = 0; i < 3; ++i) {
      ctx.Require(Same(values[i], limited[i]), Msg(label, ": the caller's value ", i, " became ",
                                                   values[i], ", expected ", limited[i]));
    }
    const auto got = GetPitch(in->e());
    // All three parts must match exactly here, cents included, whereas RequirePitch allows cents a
    // small difference. Frequency is the computed part and is given a tolerance below.
    ctx.Require(
        Same(got[0], state.octave) && Same(got[1], state.semitone) && Same(got[2], state.cents),
        Msg(label, ": state (", got[0], ", ", got[1], ", ", got[2], "), expected (", state.octave,
            ", ", state.semitone, ", ", state.cents, ")"));
    ctx.Require(Close(GetDouble(in->e(), 2), state.frequency),
                Msg(label, ": frequency ", GetDouble(in->e(), 2), ", expected ", state.frequency));
    ctx.Require(
        Notices(in->recorder) == (notices ? std::vector<int32_t>{3, 2} : std::vector<int32_t>{}),
        Msg(label, ": sent ", MessagesOf(in->recorder)));
    RenderEveryFormat(ctx, label, [p](void* e) {
      std::array<double, 3> v = p;
      ops::SetProperty(e, 3, v.data());
    });
  }
  for (int32_t m : {INT32_MIN, INT32_MAX, -1, 2}) {
    // Any nonzero Mute must silence the block, not just 1. The output is filled with 5 first, so a
    // sample that was skipped reads 5 and not an accidental 0.
    auto in = MakeInstance(ctx, ta::kPinFloat32);
    SetInt(in->e(), 1, m);
    Block b(SampleFormat::kFloat32, 16);
    b.phase.Fill(0.3);
    b.ampl.Fill(1);
    b.out.Fill(5);
    b.Run(in->e());
    for (std::size_t i = 0; i < 16; ++i) {
      ctx.Require(b.out.Get(i) == 0, Msg("Mute ", m, ": output sample ", i, " is not silent"));
    }
  }
}

void CheckUnknownProperties(CheckContext& ctx) {
  auto in = MakeInstance(ctx);
  void* e = in->e();
  // Moving away from 440 first means that an unknown index which put the settings back to their
  // defaults would be noticed too.
  SetDouble(e, 2, 1000);
  // Position i holds property i, so entry 0 is left unused. Reading property 0 would send a
  // message to the host and upset the count of calls made below.
  std::array<uint8_t, 64> known[4];
  auto snapshot = [&](std::array<uint8_t, 64>* into) {
    for (int32_t i = 1; i <= 3; ++i) {
      into[i].fill(0);
      ops::GetProperty(e, i, into[i].data());
    }
  };
  snapshot(known);
  // The indices include the neighbours of the known ones and both ends of the range. 0x10000 has
  // 16 zero bits at the bottom, so a module that cuts the index down to 16 bits would take it for
  // property 0.
  for (int32_t index : {-1, 4, 5, 9, 26, 100, 0x10000, INT32_MIN, INT32_MAX}) {
    in->recorder.Clear();
    std::array<uint8_t, 64> value;
    value.fill(0x11);
    ops::SetProperty(e, index, value.data());
    std::array<uint8_t, 64> dest;
    dest.fill(0xEE);
    const int32_t r = ops::GetProperty(e, index, dest.data());
    std::array<uint8_t, 64> now[4];
    snapshot(now);
    ctx.Require(r == 0, Msg("GetProperty(", index, ") returned ", r, ", expected 0"));
    ctx.Require(std::all_of(dest.begin(), dest.end(), [](uint8_t b) { return b == 0xEE; }),
                Msg("GetProperty(", index, ") wrote into the destination"));
    ctx.Require(std::all_of(value.begin(), value.end(), [](uint8_t b) { return b == 0x11; }),
                Msg("SetProperty(", index, ") wrote into the value"));
    for (int i = 1; i <= 3; ++i) {
      ctx.Require(now[i] == known[i], Msg("SetProperty(", index, ") changed property ", i));
    }
    ctx.Require(in->recorder.CallCount() == 0,
                Msg("unknown index ", index, " called the host: ", MessagesOf(in->recorder)));
  }
}

// ---- Lifetimes --------------------------------------------------------------

void CheckManyInstances(CheckContext& ctx) {
  constexpr int kCount = 48;
  constexpr std::size_t kBlock = 256;
  constexpr int kBlocks = 6;
  struct Setup {
    SampleFormat format;
    double frequency;
    int32_t mute;
  };
  // The whole setup follows from i, so the two passes build identical instances. For i = 5 the
  // frequency is 30 x 6 + 1.25 = 181.25. Instances 3, 10, 17 and so on are muted, which puts
  // silent ones among the sounding ones.
  auto setupOf = [](int i) {
    return Setup{kFormats[i % 4].format, 30.0 * (i + 1) + 0.25 * i, i % 7 == 3 ? 1 : 0};
  };
  auto input = [](int i, int block, bool phase) {
    // phase adds 1 to the seed, so the two inputs of a block differ. Within an instance the seeds
    // run from 0 to 11 above i x 100, well short of the next instance's, so no two signals share a
    // seed.
    return Noise(kBlock, phase ? 2.0 : 0.9, static_cast<uint32_t>(i * 100 + block * 2 + phase));
  };
  auto fill = [](Block& b, const Setup& s, const std::vector<double>& p,
                 const std::vector<double>& a) {
    for (std::size_t k = 0; k < kBlock; ++k) {
      b.phase.Set(k, p[k]);
      b.ampl.Set(k, a[k] * Info(s.format).fullScale);
    }
  };
  auto make = [&](int i) {
    const Setup s = setupOf(i);
    auto in = MakeInstance(ctx, static_cast<int32_t>(Info(s.format).flag), 44100);
    SetDouble(in->e(), 2, s.frequency);
    SetInt(in->e(), 1, s.mute);
    ops::Reset(in->e());
    return in;
  };
  // Alone, one after the other.
  std::vector<Bytes> alone(kCount);
  for (int i = 0; i < kCount; ++i) {
    // The instance goes away at the end of each turn, so just one of these exists at a time. That
    // makes this pass the measure for the second one.
    auto in = make(i);
    for (int block = 0; block < kBlocks; ++block) {
      Block b(setupOf(i).format, kBlock);
      fill(b, setupOf(i), input(i, block, true), input(i, block, false));
      b.Run(in->e());
      alone[i].insert(
          alone[i].end(), b.out.bytes().begin(),
          b.out.bytes().begin() + static_cast<std::ptrdiff_t>(kBlock * b.out.sampleBytes()));
    }
  }
  // All at once, blocks interleaved.
  std::vector<std::unique_ptr<Instance>> all;
  for (int i = 0; i < kCount; ++i) all.push_back(make(i));
  std::vector<Bytes> together(kCount);
  for (int block = 0; block < kBlocks; ++block) {
    // The instances take turns in the reverse of the order they were made in, and each renders one
    // block before the next has its turn. Anything kept outside the instance, such as a shared
    // counter or buffer, would be overwritten by a neighbour between two blocks and change the
    // bytes.
    for (int i = kCount - 1; i >= 0; --i) {
      Block b(setupOf(i).format, kBlock);
      fill(b, setupOf(i), input(i, block, true), input(i, block, false));
      b.Run(all[static_cast<std::size_t>(i)]->e());
      together[i].insert(
          together[i].end(), b.out.bytes().begin(),
          b.out.bytes().begin() + static_cast<std::ptrdiff_t>(kBlock * b.out.sampleBytes()));
    }
  }
  for (int i = 0; i < kCount; ++i) {
    ctx.Require(alone[i] == together[i],
                Msg("instance ", i, " of ", kCount, " (", Info(setupOf(i).format).name, ", ",
                    setupOf(i).frequency, " Hz) rendered differently beside the others"));
  }
}

void CheckLifecycle(CheckContext& ctx) {
  const Module& m = ctx.module();
  // The cycle number picks the route: every third cycle renders, every fifth registers its
  // properties, even ones end through UnLoadEffect and odd ones through Destroy. As 2, 3 and 5
  // share no factor, each combination comes up within any 30 cycles.
  for (int cycle = 0; cycle < 3000; ++cycle) {
    // The effect holds the recorder's address from LoadEffect on, so the recorder is declared
    // first and outlives it: the effect is destroyed explicitly before the cycle ends.
    HostRecorder recorder;
    recorder.sampleRateAnswer = 8000 + cycle;
    TAEffect* e = m.loadEffect()(&HostRecorder::Callback, &recorder, cycle);
    ctx.Require(e != nullptr, Msg("LoadEffect returned null in cycle ", cycle));
    if (cycle % 3 == 0) {
      SetDouble(e, 2, 100.0 + cycle);
      Block b(SampleFormat::kFloat32, 32);
      b.phase.Fill(0);
      b.ampl.Fill(1);
      b.Run(e);
    }
    if (cycle % 5 == 0) ops::RegisterProperties(e);
    recorder.Clear();
    if (cycle % 2 == 0) {
      const int32_t r = m.unloadEffect()(e);
      ctx.Require(r == 1, Msg("UnLoadEffect returned ", r, " in cycle ", cycle));
    } else {
      void* back = ops::Destroy(e, ta::kDestroyFree);
      // Destroy must return the object's address even when told to free it. The pointer is
      // compared and must not be followed any more.
      ctx.Require(back == e, Msg("Destroy(1) did not return the object in cycle ", cycle));
    }
    ctx.Require(recorder.CallCount() == 0,
                Msg("destroying the effect called the host in cycle ", cycle));
  }
}

}  // namespace

const std::vector<Check>& AllChecks() {
  // The list is built on the first call and kept for the rest of the program, so references and
  // pointers to its entries stay valid. Its order is the order in which the checks run, and a
  // check without a row here is not part of it. The first text is the name by which FindCheck
  // looks a check up, so names have to differ.
  static const std::vector<Check> checks = {
      {"exports", "TAMOLFDefProps name, code and defaults words; UnLoadEffect(null)", CheckExports},
      {"construction", "LoadEffect asks pin type then sample rate; header byte offsets",
       CheckConstruction},
      {"name", "GetName writes 12 bytes: the name, zero-filled", CheckName},
      {"reserved-entries", "reserved entries' base answers; relays and notices",
       CheckReservedEntries},
      {"pins", "GetPinName for every pin and for pins that do not exist", CheckPins},
      {"pin-format",
       "GetPinFormat, all 512 offered flag patterns, PinTypeChanged, SampleRateChanged",
       CheckPinFormat},
      {"registration", "the four descriptors and their detail records, byte for byte",
       CheckRegistration},
      {"property-values", "GetProperty/SetProperty values and pitch conversion",
       CheckPropertyValues},
      {"property-notices", "change notices: which, in what order, after storing",
       CheckPropertyNotices},
      {"render-formula", "every format against the reference formula and sine, counters to 2^32",
       CheckRenderFormula},
      {"render-argument",
       "the argument is counter / rate x 2pi x frequency + phase, left to right in double",
       CheckRenderArgument},
      {"render-rules", "what mute, missing pins and unknown flags write; which flags choose",
       CheckRenderRules},
      {"sample-stores",
       "integer and float32 samples are the float64 product stored: truncated, saturated, "
       "low 16 bits",
       CheckSampleStores},
      {"sample-counter", "what each path adds to the counter, read off the next block",
       CheckSampleCounter},
      {"sample-rate", "SampleRateChanged applies with flag 1 only; rates of 0 or less stop time",
       CheckSampleRate},
      {"reset", "Reset restarts time and changes nothing else", CheckReset},
      {"sample-formats",
       "every format and flag mix: all samples written, none past count, "
       "inputs unchanged",
       CheckSampleFormats},
      {"block-sizes", "blocks of 0 to 8192 samples and random sizes", CheckBlockSizes},
      {"split-invariance", "one long block equals random splits bit for bit", CheckSplitInvariance},
      {"extreme-inputs", "NaN, infinities, subnormals and format extremes on both inputs",
       CheckExtremeInputs},
      {"property-limits", "values at and beyond their limits, NaN included, then rendering",
       CheckPropertyLimits},
      {"unknown-properties", "unknown indices change, write and send nothing",
       CheckUnknownProperties},
      {"many-instances", "48 instances at once, each equal to its render alone",
       CheckManyInstances},
      {"lifecycle", "3000 create/use/destroy cycles", CheckLifecycle},
  };
  return checks;
}

}  // namespace qhost::validate
