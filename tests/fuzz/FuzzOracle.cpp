/*
 * Predicts what an action must leave behind and compares that with what the effect did. The Expect
 * functions start from the State taken before the call and return a changed copy, with the
 * messages due where there are any; some also write the expected bytes into a buffer of the
 * caller's. The Check functions set such a prediction, or a reference image, against what was
 * observed and abort at the first difference. Messages are compared in order, and floating-point
 * values by their bits, except that any NaN matches any other.
 */
#include "tests/fuzz/FuzzOracle.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "host/reference/EntryAnswers.h"
#include "host/reference/Identity.h"
#include "host/reference/Oscillator.h"
#include "host/reference/PitchRules.h"
#include "host/reference/PropertyImages.h"
#include "host/reference/SampleConversions.h"
#include "plugin/dsp/Sine.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzInput.h"

namespace qfuzz {

namespace ref = qhost::reference;
using ref::SampleFormat;

namespace {

// The sum is formed in unsigned arithmetic because signed overflow is undefined: INT32_MAX plus 1
// gives INT32_MIN.
int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Gives the reference rules a copy to work on, so a refused change leaves the state as it was. The
// fields are matched by position, so their order must stay that of ref::Pitch.
ref::Pitch PitchOf(const State& s) {
  return {s.octave, s.semitone, s.cents, s.frequency};
}

void SetPitchOf(State& s, const ref::Pitch& p) {
  s.octave = p.octave;
  s.semitone = p.semitone;
  s.cents = p.cents;
  s.frequency = p.frequency;
}

/// The notices of a changed pitch: the note position, then the frequency.
const MessageLog kPitchNotices = {{ta::kMsgPropertyChanged, ref::kPropertyPitch, 0},
                                  {ta::kMsgPropertyChanged, ref::kPropertyFrequency, 0}};

QFUZZ_UNCOVERED bool SameSample(SampleFormat f, const uint8_t* got, const uint8_t* want) {
  if (f == SampleFormat::kFloat32) {
    float a, b;
    std::memcpy(&a, got, 4);
    std::memcpy(&b, want, 4);
    if (std::isnan(a) && std::isnan(b)) return true;
  } else if (f == SampleFormat::kFloat64) {
    double a, b;
    std::memcpy(&a, got, 8);
    std::memcpy(&b, want, 8);
    if (std::isnan(a) && std::isnan(b)) return true;
  }
  return std::memcmp(got, want, ref::Info(f).bytes) == 0;
}

}  // namespace

// The operator == would be wrong both ways here: it calls 0.0 and -0.0 equal and a NaN unequal to
// itself.
bool SameDouble(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// The first field that differs aborts, so a message about the frequency means that all the fields
// before it matched. Seventeen significant digits are enough to tell any two finite doubles apart.
void CheckState(const char* what, const State& got, const State& want) {
  QFUZZ_CHECK(got.pinType == want.pinType, "%s: pinType %" PRId32 ", expected %" PRId32, what,
              got.pinType, want.pinType);
  QFUZZ_CHECK(got.sampleRate == want.sampleRate, "%s: sampleRate %" PRId32 ", expected %" PRId32,
              what, got.sampleRate, want.sampleRate);
  QFUZZ_CHECK(got.sampleCounter == want.sampleCounter,
              "%s: sampleCounter %" PRId32 ", expected %" PRId32, what, got.sampleCounter,
              want.sampleCounter);
  QFUZZ_CHECK(got.mute == want.mute, "%s: mute %" PRId32 ", expected %" PRId32, what, got.mute,
              want.mute);
  QFUZZ_CHECK(SameDouble(got.octave, want.octave), "%s: octave %.17g, expected %.17g", what,
              got.octave, want.octave);
  QFUZZ_CHECK(SameDouble(got.semitone, want.semitone), "%s: semitone %.17g, expected %.17g", what,
              got.semitone, want.semitone);
  QFUZZ_CHECK(SameDouble(got.cents, want.cents), "%s: cents %.17g, expected %.17g", what, got.cents,
              want.cents);
  QFUZZ_CHECK(SameDouble(got.frequency, want.frequency), "%s: frequency %.17g, expected %.17g",
              what, got.frequency, want.frequency);
}

// ---- Lifetime ----------------------------------------------------------------

Expected ExpectLoad(const Host& host) {
  Expected want{{},
                {{ta::kMsgQuerySetting, ta::kQueryPinType, 1},
                 {ta::kMsgQuerySetting, ta::kQuerySampleRate, 1}}};
  // Both answers are taken over as they are, even a sample rate of zero or below, which
  // ExpectBlock handles as having no time base.
  want.state.pinType = host.pinTypeAnswer;
  want.state.sampleRate = host.sampleRateAnswer;
  want.state.sampleCounter = 0;
  want.state.mute = 0;
  SetPitchOf(want.state, ref::Pitch{});  // a new instance's pitch
  return want;
}

// ---- Blocks ------------------------------------------------------------------

namespace {

/// Silence instead of the oscillator: an input missing, or the mute on.
QFUZZ_UNCOVERED bool Silent(const Block& block, const State& before) {
  // Any nonzero mute value silences, not only 1.
  return block.phaseNull || block.amplNull || before.mute != 0;
}

}  // namespace

// For a block with a count of zero or more, this holds exactly when ExpectBlock computes at least
// one sample, so a change to the conditions there has to be repeated here.
QFUZZ_UNCOVERED bool Renders(const Block& block, const State& before) {
  return before.sampleRate > 0 && !Silent(block, before) && !block.outNull && block.format &&
         block.samples > 0;
}

// The order of the cases matters: a rate of zero or below comes before the mute, so a muted block
// without a time base leaves the counter alone. Cases that write nothing leave out as it was
// passed in, so the caller must first fill it with the bytes expected to survive.
QFUZZ_UNCOVERED_PART State ExpectBlock(const Block& block, const State& before, const State& after,
                                       uint8_t* out) {
  const SampleFormat pins = PinsOf(block.format);
  const std::size_t bytes = block.samples * ref::Info(pins).bytes;
  const bool writesSilence = !block.outNull && block.format && block.samples > 0;
  State want = before;
  if (block.count < 0) {
    // Outside the host's contract: nothing written; the counter may move.
    want.sampleCounter = after.sampleCounter;
  } else if (before.sampleRate <= 0) {
    // No time base: silence, and time stands still.
    if (writesSilence) std::memset(out, 0, bytes);
  } else if (Silent(block, before)) {
    if (writesSilence) std::memset(out, 0, bytes);
    // Time runs on through silence, by the whole count and with wrapping: INT32_MAX - 7 plus 64
    // gives INT32_MIN + 56.
    want.sampleCounter = WrapAdd(before.sampleCounter, block.count);
  } else if (block.outNull) {
    // With nowhere to write, the block still takes up its time.
    want.sampleCounter = WrapAdd(before.sampleCounter, block.count);
  } else if (block.format) {
    // The module's own sine, so that the bits must match exactly; the
    // reference's judgement of that sine is the validator's and the tests'.
    const std::size_t bps = ref::Info(pins).bytes;
    for (std::size_t i = 0; i < block.samples; ++i) {
      // The counter wraps inside a block too: from INT32_MAX the second sample uses INT32_MIN. The
      // argument is worked out afresh from the counter for each sample, so no rounding error
      // builds up along the block.
      const double arg =
          ref::Argument(WrapAdd(before.sampleCounter, static_cast<int32_t>(i)), before.sampleRate,
                        before.frequency, ref::LoadSample(pins, block.phase, i));
      // The product is converted to the output format once, when it is stored; rounding it earlier
      // could change the last bits and fail the exact comparison.
      const double v = quivlet::dsp::Sin(arg) * ref::LoadSample(pins, block.ampl, i);
      ref::StoreModuleSample(*block.format, v, out + i * bps);
    }
    want.sampleCounter = WrapAdd(before.sampleCounter, block.count);
  }
  // An audible block with an output buffer but no format matches none of the cases above, so
  // nothing is written and the counter stands still.
  return want;
}

// Returns the index of the first bad sample, or samples itself when all match. The result can
// still be samples after the quick comparison failed, if the bytes differ only within NaNs.
QFUZZ_UNCOVERED_PART std::size_t FirstWrongSample(std::optional<SampleFormat> format,
                                                  const uint8_t* got, const uint8_t* want,
                                                  std::size_t samples) {
  const std::size_t bps = ref::Info(PinsOf(format)).bytes;
  if (samples == 0 || std::memcmp(got, want, samples * bps) == 0) return samples;
  // Sample by sample only where the bytes differ: NaNs match any NaN.
  for (std::size_t i = 0; i < samples; ++i) {
    const uint8_t* g = got + i * bps;
    const uint8_t* w = want + i * bps;
    // Without a format the output must be untouched, so even a changed NaN payload counts as
    // wrong.
    if (!format ? std::memcmp(g, w, bps) != 0 : !SameSample(*format, g, w)) return i;
  }
  return samples;
}

QFUZZ_UNCOVERED_PART void CheckBlockOutput(const char* what, const Block& block,
                                           const State& before, const uint8_t* got,
                                           const uint8_t* want) {
  const std::size_t i = FirstWrongSample(block.format, got, want, block.samples);
  if (i == block.samples) return;
  const SampleFormat pins = PinsOf(block.format);
  // The values are read in the pins' layout, float64 if the block has no format. The sample number
  // counts from zero.
  Fail("%s: sample %zu of %zu wrong (counter %" PRId32 ", rate %" PRId32
       ", frequency %.17g, phase %.17g, ampl %.17g, got %.17g, expected %.17g)",
       what, i, block.samples, before.sampleCounter, before.sampleRate, before.frequency,
       ref::LoadSample(pins, block.phase, i), ref::LoadSample(pins, block.ampl, i),
       ref::LoadSample(pins, got, i), ref::LoadSample(pins, want, i));
}

// Only the counter restarts; pitch, mute, rate and pin type carry over.
State ExpectReset(const State& before) {
  State want = before;
  want.sampleCounter = 0;
  return want;
}

// ---- Properties --------------------------------------------------------------

MessageLog ExpectPinFormatOffer(uint32_t flags, const void* record) {
  // Flags that are not accepted lead to silence towards the host. Accepted ones send the apply
  // message first and the notice second, and CheckMessages insists on that order.
  if (!ref::AcceptsPinFormat(flags)) return {};
  return {{ta::kMsgApplyPinFormat, 0, reinterpret_cast<intptr_t>(record)},
          {ta::kMsgPropertyChanged, ref::kPropertyPinType, 0}};
}

// The oracle reads and may rewrite value, while address is only compared as the pointer expected
// in the message to the host. Keeping them apart lets the prediction work on a copy of what the
// effect was given.
Expected ExpectSetProperty(int32_t index, uint8_t* value, const void* address,
                           const State& before) {
  Expected want{before, {}};
  switch (index) {
    case ref::kPropertyPinType: {
      ta::PinFormatRecord record;
      std::memcpy(&record, value, sizeof(record));
      // The expected state keeps its pinType, since setting this property only passes the record
      // on to the host. ExpectPinTypeChanged is where that field moves.
      want.messages = ExpectPinFormatOffer(record.flags, address);
      break;
    }
    case ref::kPropertyMute: {
      int32_t mute;
      std::memcpy(&mute, value, sizeof(mute));
      // The raw numbers are compared, so going from 1 to 2 sends a notice although both mute, and
      // setting the same value again sends none.
      if (mute != before.mute) {
        want.state.mute = mute;
        want.messages = {{ta::kMsgPropertyChanged, ref::kPropertyMute, 0}};
      }
      break;
    }
    case ref::kPropertyFrequency: {
      double f;
      std::memcpy(&f, value, sizeof(f));
      ref::Pitch pitch = PitchOf(before);
      // The rules work on the local pitch, which reaches the expected state only if they report a
      // change.
      if (ref::SetFrequency(pitch, f)) {
        SetPitchOf(want.state, pitch);
        want.messages = kPitchNotices;
      }
      break;
    }
    case ref::kPropertyPitch: {
      std::array<double, 3> values;
      std::memcpy(values.data(), value, sizeof(values));
      ref::Pitch pitch = PitchOf(before);
      if (ref::SetPitch(pitch, values)) {
        SetPitchOf(want.state, pitch);
        want.messages = kPitchNotices;
      }
      // This runs whether or not the pitch changed, so that any adjustment SetPitch makes to the
      // array is expected in the caller's value too.
      std::memcpy(value, values.data(), sizeof(values));
      break;
    }
    default:
      break;
  }
  return want;
}

// Compares what was read inside a notice with the state after the action, which shows whether the
// effect stored all values before it told the host. It does not look at host.readBack, so it is
// meaningful only after a notice was read back; otherwise the fields hold defaults or older
// values.
void CheckReadBack(const char* what, const Host& host, const State& s) {
  QFUZZ_CHECK(host.readMute == s.mute, "%s: mute read in a notice %" PRId32 ", final %" PRId32,
              what, host.readMute, s.mute);
  QFUZZ_CHECK(SameDouble(host.readFrequency, s.frequency),
              "%s: frequency read in a notice %.17g, final %.17g", what, host.readFrequency,
              s.frequency);
  QFUZZ_CHECK(SameDouble(host.readPitch[0], s.octave) &&
                  SameDouble(host.readPitch[1], s.semitone) &&
                  SameDouble(host.readPitch[2], s.cents),
              "%s: note position read in a notice differs from the final one", what);
}

// Returns 1 for a known property and 0 for any other index, in which case the destination keeps
// its bytes. Only the pin type comes from the host; the rest comes from the state.
int32_t ExpectGetProperty(int32_t index, const State& before, const Host& host,
                          uint8_t* destination) {
  switch (index) {
    case ref::kPropertyPinType:
      // The host's record as far as it filled it, zeros after.
      std::memset(destination, 0, ta::kPinFormatRecordSize);
      std::memcpy(destination, host.pinFormat.data(), host.fillBytes);
      return 1;
    case ref::kPropertyMute:
      std::memcpy(destination, &before.mute, sizeof(before.mute));
      return 1;
    case ref::kPropertyFrequency:
      std::memcpy(destination, &before.frequency, sizeof(before.frequency));
      return 1;
    case ref::kPropertyPitch: {
      // The same order in which CheckReadBack takes the three values: octave, semitone, cents.
      const double pitch[3] = {before.octave, before.semitone, before.cents};
      std::memcpy(destination, pitch, sizeof(pitch));
      return 1;
    }
    default:
      return 0;
  }
}

void CheckGetPropertyMessages(const char* what, int32_t index, const Host& host) {
  // The empty list demands that no message was sent, for unknown indices as well.
  if (index != ref::kPropertyPinType) return CheckMessages(what, host, {});
  // The area the host fills is the effect's own: its address is not known here.
  QFUZZ_CHECK(host.messages.size() == 1 && host.messages[0].message == ta::kMsgReadPinFormat,
              "%s: expected exactly one message 9", what);
}

// Only the number and kind of the messages are checked here, because HostAnswer already had
// CheckDescriptor examine each descriptor while the effect was sending it.
void CheckRegistration(const Host& host) {
  const std::size_t n = std::size(ref::kProperties);
  QFUZZ_CHECK(host.messages.size() == n, "RegisterProperties sent %zu messages, expected %zu",
              host.messages.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    QFUZZ_CHECK(host.messages[i].message == ta::kMsgAddProperty,
                "RegisterProperties: message %zu is %" PRId32, i, host.messages[i].message);
  }
}

// Each check prepares the next: the shape has to be found before its fields are read, and the
// detail address has to be present before its header is copied.
QFUZZ_UNCOVERED_PART void CheckDescriptor(int32_t more, const void* pointer) {
  QFUZZ_CHECK(pointer != nullptr, "message 27 without a descriptor");
  ta::PropertyDescriptor d;
  std::memcpy(&d, pointer, sizeof(d));
  const ref::PropertyShape* shape = ref::FindShape(d.index);
  QFUZZ_CHECK(shape != nullptr, "descriptor index %" PRId32, d.index);
  QFUZZ_CHECK(more == shape->more, "descriptor %" PRId32 " with more=%" PRId32, d.index, more);
  QFUZZ_CHECK(d.typeCode == shape->typeCode && d.valueSize == shape->valueSize,
              "descriptor %" PRId32 ": type %" PRId32 " size %" PRId32, d.index, d.typeCode,
              d.valueSize);
  // Name zero-filled after its end, flag, padding: the bytes up to the
  // detail address as a whole.
  const std::vector<uint8_t> image = ref::DescriptorImage(*shape);
  // The image stops short of the detail address, which depends on where the module was loaded and
  // cannot be compared with a fixed value.
  QFUZZ_CHECK(std::memcmp(pointer, image.data(), image.size()) == 0,
              "descriptor %" PRId32 ": bytes before the detail address differ", d.index);
  // A detail kind of 0 means the property has no detail record, so its address must be null.
  if (shape->detailKind == 0) {
    QFUZZ_CHECK(d.detail == nullptr, "descriptor %" PRId32 ": unexpected detail", d.index);
    return;
  }
  QFUZZ_CHECK(d.detail != nullptr, "descriptor %" PRId32 ": missing detail", d.index);
  ta::DetailHeader header;
  std::memcpy(&header, d.detail, sizeof(header));
  const std::vector<uint8_t> detail = ref::DetailImage(shape->detailKind);
  // The declared size must equal that of the reference image before as many bytes are compared.
  QFUZZ_CHECK(
      header.kind == shape->detailKind && header.size == static_cast<int32_t>(detail.size()),
      "descriptor %" PRId32 ": detail kind %" PRId32 " size %" PRId32, d.index, header.kind,
      header.size);
  QFUZZ_CHECK(std::memcmp(d.detail, detail.data(), detail.size()) == 0,
              "descriptor %" PRId32 ": detail record bytes differ", d.index);
}

// ---- Pins --------------------------------------------------------------------

int32_t ExpectPinFormatInfo(int32_t direction, const State& before, uint8_t* info) {
  // Any other direction gives -1 and leaves info untouched.
  if (direction != ta::kDirectionInput && direction != ta::kDirectionOutput) return -1;
  ta::PinFormatInfo record;
  // Starts from the caller's bytes, so whatever is not assigned below keeps its content. Only the
  // first kPinFormatInfoWrittenSize bytes go back, which leaves anything beyond them alone as
  // well.
  std::memcpy(&record, info, sizeof(record));
  record.kind = ta::kPinFormatInfoKind;
  record.flag = ta::kPinFormatInfoFlag;
  record.pinType = before.pinType;
  record.pinTypeCopy = before.pinType;
  std::memcpy(info, &record, ta::kPinFormatInfoWrittenSize);
  return direction;
}

// Pins count from zero, and negative numbers are ruled out explicitly because PickPinOrDirection
// can produce them. An unknown pin or direction gives null.
const char* ExpectedPinName(int32_t pin, int32_t direction) {
  if (direction == ta::kDirectionInput && pin >= 0 && pin < ref::kInputPins) {
    return ref::kInputPinNames[pin];
  }
  if (direction == ta::kDirectionOutput && pin >= 0 && pin < ref::kOutputPins) {
    return ref::kOutputPinNames[pin];
  }
  return nullptr;
}

State ExpectSampleRateChanged(int32_t rate, int32_t apply, const State& before) {
  State want = before;
  // Exactly 1 applies the rate; an apply value of 2 changes nothing. The rate is not limited, so
  // zero or a negative one is kept and later makes ExpectBlock expect silence.
  if (apply == 1) want.sampleRate = rate;
  return want;
}

Expected ExpectPinTypeChanged(int32_t type, int32_t apply, const State& before) {
  Expected want{before, {}};
  // Setting the type already in force is no change and sends no notice. The type itself is taken
  // as it comes, without a test against known patterns.
  if (apply == 1 && type != before.pinType) {
    want.state.pinType = type;
    want.messages = {{ta::kMsgPropertyChanged, ref::kPropertyPinType, 0}};
  }
  return want;
}

// ---- The rest of the table and the exports --------------------------------------

void ExpectDefaults(uint8_t* defaults) {
  // Only the listed words are written, so bytes between them keep what the caller put there. The
  // buffer must reach past the end of the word with the highest offset.
  for (const ref::DefaultsWord& w : ref::kDefaultsWords) {
    std::memcpy(defaults + w.offset, &w.value, sizeof(w.value));
  }
}

}  // namespace qfuzz
