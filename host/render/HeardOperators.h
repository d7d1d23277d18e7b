// Which of a sound's operators are heard, and which of its envelopes
// silence it when they end: what the engine mixes, when a voice is free
// again, and how long a render of notes lasts.
#pragma once

#include <string>
#include <vector>

#include "host/patch/Patch.h"

namespace qhost {

/// The operators of `sound` that are heard: those of `chosen` (the
/// command line's) that are its own, else its "out", else every one whose
/// output goes to no other operator through a plain wire.
std::vector<std::string> HeardOperators(const Patch& sound, const std::vector<std::string>& chosen);

/// The envelopes (by name) whose end silences `heard`: those wired into
/// the amplitude input of each heard operator, where envelopes alone feed
/// it. Empty when some heard operator's amplitude has another source (or
/// none): then only the end of every envelope silences the sound.
std::vector<std::string> SilencingEnvelopes(const Patch& sound,
                                            const std::vector<std::string>& heard);

}  // namespace qhost
