// The checks in the order they run, each with its name and summary.
#include "host/validate/Check.h"
#include "host/validate/Checks.h"

namespace qhost::validate {

namespace {

/// One check as it is listed.
struct Listed {
  const char* name;
  const char* summary;
  void (*body)(CheckContext&);
};

constexpr Listed kListed[] = {
    {"exports", "TAMOLFDefProps name, code and defaults words; UnLoadEffect(null)", CheckExports},
    {"construction",
     "LoadEffect asks pin type then sample rate, its table in place; header byte offsets",
     CheckConstruction},
    {"name", "GetName writes 12 bytes: the name, zero-filled", CheckName},
    {"reserved-entries", "reserved entries' base answers; relays and notices",
     CheckReservedEntries},
    {"vector-state",
     "every entry (Process in every format) returns with the AVX registers' upper halves "
     "clear",
     CheckVectorState},
    {"pins", "GetPinName for every pin and for pins that do not exist", CheckPins},
    {"pin-format",
     "GetPinFormat, offered flags (all of the low nine bits, with and without the high "
     "ones), PinTypeChanged, SampleRateChanged",
     CheckPinFormat},
    {"registration", "the four descriptors and their detail records, byte for byte",
     CheckRegistration},
    {"property-values", "GetProperty/SetProperty values and pitch conversion", CheckPropertyValues},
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
    // Behaviours between entries, shared buffers and the exact pitch.
    {"header-kept", "the header stays as constructed after every entry and within host calls",
     CheckHeaderKept},
    {"notice-arguments", "every change notice, from every cause, is 29(index, 0)",
     CheckNoticeArguments},
    {"pitch-change", "a frequency or note position set without Reset applies from the next sample",
     CheckPitchChange},
    {"mute-formats", "Mute silences every format, with inputs that sound in each",
     CheckMuteFormats},
    {"negative-counts",
     "a negative count on every path writes nothing, keeps the counter and returns 1",
     CheckNegativeCounts},
    {"overlapping-output",
     "an output that is an input or overlaps one at an offset renders in order",
     CheckOverlappingOutput},
    {"note-boundaries",
     "frequencies at and next to every half-semitone boundary: note and cents bit for bit",
     CheckNoteBoundaries},
    {"note-frequencies", "a grid of note positions: the frequency bit for bit",
     CheckNoteFrequencies},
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
    {"many-instances", "48 instances at once, each equal to its render alone", CheckManyInstances},
    {"lifecycle", "3000 create/use/destroy cycles", CheckLifecycle},
    // The real-time rules and memory (RealTimeChecks.cpp).
    {"realtime",
     "Process calls neither the allocator nor the host, on every path and format, after every "
     "kind of change",
     CheckRealTime},
    {"host-messages",
     "every entry, with many arguments, sends only the messages it is "
     "described with",
     CheckHostMessages},
    {"memory-balance", "instances ended by UnLoadEffect or Destroy(1) leave no memory in use",
     CheckMemoryBalance},
    {"fp-environment",
     "the default environment's bits and no trap under flush-to-zero, directed rounding, "
     "unmasked exceptions (and x87 precisions on 32-bit Windows); the host's MXCSR and x87 "
     "control word back after every entry, the host's MXCSR in every callback",
     CheckFpEnvironment},
};

}  // namespace

const std::vector<Check>& AllChecks() {
  static const std::vector<Check> checks = [] {
    std::vector<Check> all;
    for (const Listed& c : kListed) all.push_back({c.name, c.summary, c.body});
    return all;
  }();
  return checks;
}

}  // namespace qhost::validate
