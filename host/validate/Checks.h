// Every check, written once: its name, its body and its one-line summary,
// in the order they run. From the list come the bodies' declarations
// (below), the registry (Registry.cpp, AllChecks) and `validate --list`; a
// test holds docs/validator.md's table of checks to the same names in the
// same order.
#pragma once

#include "host/validate/Check.h"

// clang-format off
//  X(name,                 body,
//    summary)
#define QHOST_CHECKS(X)                                                                            \
  X("exports",              CheckExports,                                                          \
    "TAMOLFDefProps name, code and defaults words; UnLoadEffect(null)")                            \
  X("construction",         CheckConstruction,                                                     \
    "LoadEffect asks pin type then sample rate, its table in place; header byte offsets")          \
  X("name",                 CheckName,                                                             \
    "GetName writes 12 bytes: the name, zero-filled")                                              \
  X("reserved-entries",     CheckReservedEntries,                                                  \
    "reserved entries' base answers; relays and notices")                                          \
  X("vector-state",         CheckVectorState,                                                      \
    "every entry (Process in every format) returns with the AVX registers' upper halves clear")    \
  X("pins",                 CheckPins,                                                             \
    "GetPinName for every pin and for pins that do not exist")                                     \
  X("pin-format",           CheckPinFormat,                                                        \
    "GetPinFormat, offered flags (all of the low nine bits, with and without the high ones), "     \
    "PinTypeChanged, SampleRateChanged")                                                           \
  X("registration",         CheckRegistration,                                                     \
    "the four descriptors and their detail records, byte for byte")                                \
  X("property-values",      CheckPropertyValues,                                                   \
    "GetProperty/SetProperty values and pitch conversion")                                         \
  X("property-notices",     CheckPropertyNotices,                                                  \
    "change notices: which, in what order, after storing")                                         \
  X("render-formula",       CheckRenderFormula,                                                    \
    "every format against the reference formula and sine, counters to 2^32")                       \
  X("render-argument",      CheckRenderArgument,                                                   \
    "the argument is counter / rate x 2pi x frequency + phase, left to right in double")           \
  X("render-rules",         CheckRenderRules,                                                      \
    "what mute, missing pins and unknown flags write; which flags choose")                         \
  X("sample-stores",        CheckSampleStores,                                                     \
    "integer and float32 samples are the float64 product stored: truncated, saturated, "           \
    "low 16 bits")                                                                                 \
  X("sample-counter",       CheckSampleCounter,                                                    \
    "what each path adds to the counter, read off the next block")                                 \
  X("sample-rate",          CheckSampleRate,                                                       \
    "SampleRateChanged applies with flag 1 only; rates of 0 or less stop time")                    \
  X("reset",                CheckReset,                                                            \
    "Reset restarts time and changes nothing else")                                                \
  /* Behaviours between entries, shared buffers and the exact pitch. */                            \
  X("header-kept",          CheckHeaderKept,                                                       \
    "the header stays as constructed after every entry and within host calls")                     \
  X("notice-arguments",     CheckNoticeArguments,                                                  \
    "every change notice, from every cause, is 29(index, 0)")                                      \
  X("pitch-change",         CheckPitchChange,                                                      \
    "a frequency or note position set without Reset applies from the next sample")                 \
  X("mute-formats",         CheckMuteFormats,                                                      \
    "Mute silences every format, with inputs that sound in each")                                  \
  X("negative-counts",      CheckNegativeCounts,                                                   \
    "a negative count on every path writes nothing, keeps the counter and returns 1")              \
  X("overlapping-output",   CheckOverlappingOutput,                                                \
    "an output that is an input or overlaps one at an offset renders in order")                    \
  X("note-boundaries",      CheckNoteBoundaries,                                                   \
    "frequencies at and next to every half-semitone boundary: note and cents bit for bit")         \
  X("note-frequencies",     CheckNoteFrequencies,                                                  \
    "a grid of note positions: the frequency bit for bit")                                         \
  /* Robustness. */                                                                                \
  X("sample-formats",       CheckSampleFormats,                                                    \
    "every format and flag mix: all samples written, none past count, inputs unchanged")           \
  X("output-tails",         CheckOutputTails,                                                      \
    "every format and count residue 1 to 16, the output at a page's edge: nothing read or "        \
    "written past the count")                                                                      \
  X("block-sizes",          CheckBlockSizes,                                                       \
    "blocks of 0 to 8192 samples and random sizes")                                                \
  X("split-invariance",     CheckSplitInvariance,                                                  \
    "one long block equals random splits bit for bit")                                             \
  X("extreme-inputs",       CheckExtremeInputs,                                                    \
    "NaN, infinities, subnormals and format extremes on both inputs")                              \
  X("property-limits",      CheckPropertyLimits,                                                   \
    "values at and beyond their limits, NaN included, then rendering")                             \
  X("unknown-properties",   CheckUnknownProperties,                                                \
    "unknown indices change, write and send nothing")                                              \
  X("many-instances",       CheckManyInstances,                                                    \
    "48 instances at once, each equal to its render alone")                                        \
  X("lifecycle",            CheckLifecycle,                                                        \
    "3000 create/use/destroy cycles")                                                              \
  X("long-run",             CheckLongRun,                                                          \
    "2^22 blocks on one instance, judged every 2^16th")                                            \
  X("render-timing",        CheckRenderTiming,                                                     \
    "Process no more than 32 times slower for arguments of 2^20 to 2^40 than below 2^10, nor in "  \
    "the slowest format than in the fastest")                                                      \
  /* The real-time rules, memory and the floating-point environment. */                            \
  X("realtime",             CheckRealTime,                                                         \
    "Process calls neither the allocator nor the host, on every path and format, after every "     \
    "kind of change")                                                                              \
  X("host-messages",        CheckHostMessages,                                                     \
    "every entry, with many arguments, sends only the messages it is described with")              \
  X("memory-balance",       CheckMemoryBalance,                                                    \
    "instances ended by UnLoadEffect or Destroy(1) leave no memory in use")                        \
  X("fp-environment",       CheckFpEnvironment,                                                    \
    "the default environment's bits and no trap under flush-to-zero, directed rounding, "          \
    "unmasked exceptions (and x87 precisions on 32-bit Windows); the host's MXCSR and x87 "        \
    "control word back after every entry, the host's MXCSR in every callback")
// clang-format on

namespace qhost::validate {

// The bodies, each in the file of its subject (*Checks.cpp).
#define QHOST_DECLARE_CHECK(name, body, summary) void body(CheckContext& ctx);
// Each entry of the list becomes one prototype in this namespace: X("exports", CheckExports, ...)
// turns into `void CheckExports(CheckContext& ctx);`. The name and summary are dropped here, and
// the semicolon comes from the helper macro, because the list puts nothing between its entries. A
// body must therefore be defined in qhost::validate with exactly this signature, or a call through
// the declaration fails at link time. Listing the same body twice still compiles here, since C++
// allows a function to be redeclared. The helper has to stay defined up to this line, where the
// expansion happens; QHOST_CHECKS itself remains defined for files that include this header.
QHOST_CHECKS(QHOST_DECLARE_CHECK)
#undef QHOST_DECLARE_CHECK

}  // namespace qhost::validate
