// A call into a module described in a line, for the reports of what a
// module did wrong in it: "Process (float32, count -1, muted)",
// "SetProperty (Frequency, 1000)".
#pragma once

#include <cstddef>

#include "host/core/EntryObserver.h"

namespace qhost::validate {

/// What the host knows of an instance's Mute when it passes a block.
enum class MuteKnown { kUnknown, kOff, kOn };

/// Writes the note of call `call` with `args` into `out` (`size` bytes,
/// zero-terminated). Reads what the arguments point to (records, values),
/// which must be the host's own and valid, or null.
void FormatCallNote(int call, const CallWords& args, MuteKnown mute, char* out, std::size_t size);

}  // namespace qhost::validate
