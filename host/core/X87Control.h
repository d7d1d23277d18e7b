// The x87 control word a host runs a module under, for tests and the tool:
// a 32-bit Windows process starts at 53-bit precision (0x027F), a MinGW
// program at 64 (0x037F), and a host may set any.
#pragma once

namespace qhost {

/// Sets the calling thread's x87 control word to $QUIVLET_X87_CONTROL (a
/// number such as 0x027F) when that is set, on x86; nothing otherwise.
/// Throws ModuleError when the value is not a 16-bit number. Module's
/// constructor calls it before loading, so every module a test or the tool
/// loads runs under it.
void ApplyX87ControlFromEnvironment();

}  // namespace qhost
