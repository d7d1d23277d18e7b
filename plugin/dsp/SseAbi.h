// How doubles pass in and out of the module's own numeric functions on
// 32-bit x86.
//
// The 32-bit calling convention returns a double on the x87 stack. Loading a
// signaling NaN there raises the x87 invalid-operation exception: it quiets
// the NaN, and traps when the host has unmasked it in its x87 control word,
// which the module does not set. Functions marked QUIVLET_SSE_ABI take and
// return their doubles in SSE registers instead, where a NaN passes as it is.
// The mark is part of the function's type, so every caller calls it so.
#pragma once

#if defined(__i386__)
#define QUIVLET_SSE_ABI __attribute__((sseregparm))
#else
#define QUIVLET_SSE_ABI
#endif
