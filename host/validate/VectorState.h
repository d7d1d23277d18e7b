// What a call leaves in the processor's vector registers. A function that
// runs 256-bit AVX or 512-bit AVX-512 instructions must clear the registers'
// upper halves (vzeroupper: bits 128 and up of the first 16 registers)
// before it returns; one that does not leaves them in use, and every SSE
// instruction the caller runs after it is slowed: by a state transition on
// some processors, by a false dependency on the upper halves on others. The
// host's own code pays, after every block.
#pragma once

namespace qhost::validate {

/// Whether this processor and system run AVX, so that the upper halves exist
/// and can be seen. Where they do not, no module can leave them in use.
bool UpperHalvesVisible();

/// Whether this processor and system also run AVX-512, so that bits 256 to
/// 511 of the registers exist too.
bool ZmmHalvesVisible();

/// Clears the upper halves (vzeroupper). Only where UpperHalvesVisible().
void ClearUpperHalves();

/// Whether the upper halves are in use now: whether any register's upper
/// half (bits 128 to 255, and to 511 where ZmmHalvesVisible()) holds a
/// nonzero bit (vzeroupper clears them all). Only where
/// UpperHalvesVisible().
bool UpperHalvesInUse();

/// Puts all-ones into a register's upper half, as a function that returns
/// without vzeroupper may; for proving UpperHalvesInUse. Only where
/// UpperHalvesVisible().
void DirtyUpperHalves();

/// Puts all-ones into bits 256 to 511 of a register and zeros into bits 0 to
/// 255, as a 512-bit instruction may leave it; for proving that
/// UpperHalvesInUse sees those bits. Only where ZmmHalvesVisible().
void DirtyZmmHighHalves();

}  // namespace qhost::validate
