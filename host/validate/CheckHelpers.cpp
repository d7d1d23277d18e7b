/*
 * Gives the checks their shared steps: listing what an instance sent, comparing doubles strictly,
 * calling entries with prepared arguments, and making repeatable signals. RequirePitch reads the
 * pitch state through GetNote and GetFrequency and judges every part with Same. Nothing here keeps
 * state between calls.
 */
#include "host/validate/CheckHelpers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <random>

namespace qhost::validate {

std::vector<int32_t> Notices(const HostRecorder& recorder) {
  std::vector<int32_t> out;
  for (const HostCall& c : recorder.CallsOf(ta::kMsgPropertyChanged)) out.push_back(c.a);
  return out;
}

std::string ListText(const std::vector<int32_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
  return s + "]";
}

std::string MessagesOf(const HostRecorder& recorder) {
  std::string s = "[";
  bool first = true;
  for (const HostCall& c : recorder.Calls()) {
    s += (first ? "" : ", ") + std::to_string(c.message) + "(" + std::to_string(c.a) + ")";
    first = false;
  }
  return s + "]";
}

// a == b alone would call +0 and -0 equal and NaN different from itself; the signbit and isnan
// tests settle both.
bool Same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

void RequirePitch(CheckContext& ctx, void* e, const reference::Pitch& expected,
                  const std::string& label) {
  const auto p = GetNote(e);
  const double f = GetFrequency(e);
  ctx.Require(Same(p[0], expected.octave) && Same(p[1], expected.semitone),
              Msg(label, ": note position reads (", p[0], ", ", p[1], ", ", p[2], "), expected (",
                  expected.octave, ", ", expected.semitone, ", ", expected.cents, ")"));
  // Hexfloat shows every bit, so a difference in the last place stays visible, and it remains in
  // force for the expected value.
  ctx.Require(Same(p[2], expected.cents),
              Msg(label, ": cents read ", std::hexfloat, p[2], ", expected ", expected.cents,
                  " (every step of the conversion correctly rounded)"));
  ctx.Require(Same(f, expected.frequency),
              Msg(label, ": frequency reads ", std::hexfloat, f, ", expected ", expected.frequency,
                  " (correctly rounded powers, products in order)"));
}

void OfferPinFormat(void* e, uint32_t flags, bool request) {
  std::array<uint8_t, ta::kPinFormatRecordSize> record{};
  // offsetof puts the flags where the record type has them; the other bytes keep their zeros.
  std::memcpy(record.data() + offsetof(ta::PinFormatRecord, flags), &flags, sizeof(flags));
  if (request) {
    ops::RequestPinFormat(e, 0, 0, record.data());
  } else {
    ops::SetProperty(e, reference::kPropertyPinType, record.data());
  }
}

void CallReservedEntries(void* e) {
  ops::ReservedHookA(e);
  ops::ReservedHookB(e);
  ops::ReservedHookC(e, 1);
  ops::ReservedHookD(e, 1, 2, 3, 4, 5, 6, 7);
  ops::ReservedHookE(e, 1, 2);
  ops::ReservedHookF(e);
  ops::ReservedHookG(e);
  ops::ReservedHookH(e, 1, 2, 3);
  ops::ReservedHookI(e, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
  ops::ReservedHookJ(e, 1, 2, 3, 4);
}

void DirtyTheStack() {
  // volatile makes the compiler carry out the stores although nothing reads the array.
  volatile uint8_t junk[32768];
  for (std::size_t i = 0; i < sizeof(junk); ++i) junk[i] = 0xC5;
}

// The generator is new on each call, so equal arguments give equal signals.
std::vector<double> Noise(std::size_t count, double range, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-range, range);
  std::vector<double> out(count);
  for (double& v : out) v = dist(gen);
  return out;
}

}  // namespace qhost::validate
