// Conversions between a frequency and a note position, and the two ways of
// setting the oscillator's pitch.
#include "plugin/Pitch.h"

#include <cstring>

#include "plugin/PlugIn.h"
#include "plugin/dsp/FloorCeil.h"
#include "plugin/dsp/Ln.h"
#include "plugin/dsp/Pow.h"

namespace quivlet {

// Every intermediate is a double held in a named variable; the build forbids
// contraction and fast-math, so each step rounds as written, and the
// logarithms, powers, floors and ceilings are the module's own, correctly
// rounded (plugin/dsp/): the results are those of the formula with every
// operation rounded once, on every build. The whole-number results stay
// doubles throughout: converting them to an integer type would be undefined
// for the infinities that extreme inputs produce.
NotePosition FrequencyToPitch(double hz) noexcept {
  using dsp::Ceil;
  using dsp::Floor;
  using dsp::Ln;
  using dsp::Pow;
  if (!(hz > 0.0)) return {0.0, 0.0, 0.0};
  // Semitones from hz up to the reference, rounded to nearest, halves up.
  const double steps = Floor(Ln(kReferenceHz / hz) / kLnSemitone + 0.5);
  const double nearest = kReferenceHz / Pow(kSemitoneRatio, steps);
  double octaves = Ceil(Ln(nearest / kReferenceHz) / kLn2);
  const double octaveA = Pow(2.0, octaves) * kReferenceHz;
  double semitones = Floor(Ln(nearest / octaveA) * 12.0 / kLn2 + 0.5);
  // The semitone ratio to the twelfth is slightly above 2, so the A above
  // octave 4 and the notes past it land one octave high, at -10 to -12.
  if (semitones < -9.0) {
    semitones += 12.0;
    octaves -= 1.0;
  }
  const double cents = -(Ln(nearest / hz) * 1200.0 / kLn2);
  return {octaves + kReferenceOctave, semitones + kReferenceSemitone, cents};
}

double PitchToFrequency(double octave, double semitone, double cents) noexcept {
  const double octaveA = dsp::Pow(2.0, octave - kReferenceOctave) * kReferenceHz;
  const double note = dsp::Pow(kSemitoneRatio, semitone - kReferenceSemitone) * octaveA;
  return dsp::Pow(kCentRatio, cents) * note;
}

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

/// `value` limited to [low, high]; a NaN passes unchanged.
double Limit(double value, double low, double high) noexcept {
  if (value > high) return high;
  if (value < low) return low;
  return value;
}

}  // namespace

void PlugIn::NotifyPitchChanged(FpGuard& env) noexcept {
  CallHost(env, ta::kMsgPropertyChanged, kPropertyPitch, 0);
  CallHost(env, ta::kMsgPropertyChanged, kPropertyFrequency, 0);
}

int32_t PlugIn::SetFrequency(FpGuard& env, double hz) noexcept {
  // The value as given, before limiting, decides whether anything changes.
  if (hz == frequency.load(kRelaxed)) return 0;
  const double limited = Limit(hz, kLowestHz, kHighestHz);
  const NotePosition note = FrequencyToPitch(limited);
  frequency.store(limited, kRelaxed);
  octave.store(note.octave, kRelaxed);
  semitone.store(note.semitone, kRelaxed);
  cents.store(note.cents, kRelaxed);
  NotifyPitchChanged(env);
  return 0;
}

int32_t PlugIn::SetPitch(FpGuard& env, void* values) noexcept {
  // The three doubles belong to the host and may sit at any address.
  auto* bytes = static_cast<unsigned char*>(values);
  struct Component {
    std::atomic<double>& field;
    double low;
    double high;
  };
  Component components[3] = {
      {octave, kLowestOctave, kHighestOctave},
      {semitone, kLowestSemitone, kHighestSemitone},
      {cents, kLowestCents, kHighestCents},
  };
  bool changed = false;
  for (int i = 0; i < 3; ++i) {
    unsigned char* slot = bytes + i * sizeof(double);
    double value;
    std::memcpy(&value, slot, sizeof(value));
    // A component equal to the stored one is kept as it is, fraction and
    // all; a NaN always differs and passes the limits unchanged.
    if (value == components[i].field.load(kRelaxed)) continue;
    value = Limit(value, components[i].low, components[i].high);
    std::memcpy(slot, &value, sizeof(value));
    components[i].field.store(dsp::Floor(value), kRelaxed);
    changed = true;
  }
  if (!changed) return 0;
  frequency.store(
      PitchToFrequency(octave.load(kRelaxed), semitone.load(kRelaxed), cents.load(kRelaxed)),
      kRelaxed);
  NotifyPitchChanged(env);
  return 0;
}

}  // namespace quivlet
