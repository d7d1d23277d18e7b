#!/usr/bin/env python3
"""Derives every constant of the module's natural logarithm and power and
writes them as C++.

    python3 scripts/ln-pow-constants.py [--check]

Writes plugin/dsp/LnPowConstants.h (the tables and coefficients of the
double-double evaluation) and plugin/dsp/LnPowFixedTables.h (ln 2 and
ln(1 + 2^-i) in fixed point for the exact fallback); with --check, writes
nothing and fails when a file differs from what it would write. Prints the
approximation errors it bounds. Needs python3-mpmath and clang-format.

The double-double logarithm (LnPowKernel.h)
-------------------------------------------
x = 2^e m, m in (sqrt(1/2), sqrt(2)]; j = round(128 m) in [91, 181];
c_j = RN(128 / j); r = m c_j - 1, exact as a double-double, |r| < 2^-7.5.
ln x = e ln 2 - ln c_j + ln(1 + r), ln(1 + r) = r Q(r) with Q the Taylor
series of ln(1 + r) / r to degree 13 (remainder below |r|^14 / 15).
-ln c_j is tabulated as a double-double; ln 2 is split into two parts of 42
significant bits (e times either is exact for |e| < 2^11) and the rest.

The double-double exponential
-----------------------------
z = N ln2/64 + r, N = round(z 64/ln 2), |r| < 2^-7.5; ln2/64 is split into
two parts of 36 significant bits (N times either is exact for |N| < 2^17)
and the rest. exp(z) = 2^(N div 64) 2^((N mod 64)/64) (1 + r E(r)), E the
Taylor series of (exp(r) - 1) / r to degree 10 (remainder below
|r|^11 / 12! at most 1.01 times); 2^(j/64) is tabulated as a double-double.

The fixed-point tables
----------------------
ln 2 and ln(1 + 2^-i) for i = 1 ... 224, each rounded to the nearest
multiple of 2^-224, as eight 32-bit limbs, least significant first; the
eighth holds the integer part (zero for all of them).
"""
import argparse
import pathlib
import subprocess
import sys

import mpmath
from mpmath import mpf

ROOT = pathlib.Path(__file__).resolve().parent.parent
mpmath.mp.prec = 600

LN2 = mpmath.log(2)
FRACTION_BITS = 224
FIXED_TERMS = 224
LN_TABLE = range(91, 182)
LN_DEGREE = 13
EXP_DEGREE = 10
R_BOUND = mpf(2) ** mpf(-7.5)


def rn(x, bits=53):
    """x rounded to nearest with `bits` significant bits, as an mpf."""
    with mpmath.workprec(bits):
        return +x


def hexd(x):
    """An mpf that is a double exactly, as a C++ hexadecimal literal."""
    d = float(x)
    assert mpf(d) == x, x
    return d.hex()


def dd(x):
    """x as a double-double: hi = RN(x), lo = RN(x - hi)."""
    hi = rn(x)
    return hi, rn(x - hi)


def split(x, bits, parts):
    """x as `parts` - 1 numbers of `bits` significant bits and a double rest."""
    out, rest = [], x
    for _ in range(parts - 1):
        p = rn(rest, bits)
        out.append(p)
        rest -= p
    out.append(rn(rest))
    return out, abs(x - sum(out))


def log2(x):
    return float(mpmath.log(abs(x), 2)) if x != 0 else float("-inf")


def ln_table():
    rows, worst = [], mpf(0)
    for j in LN_TABLE:
        c = rn(mpf(128) / j)
        t = -mpmath.log(c)
        hi, lo = dd(t)
        if t != 0:
            worst = max(worst, abs(t - hi - lo) / abs(t))
        rows.append((c, hi, lo))
    return rows, worst


def exp_table():
    rows, worst = [], mpf(0)
    for j in range(64):
        t = mpf(2) ** (mpf(j) / 64)
        hi, lo = dd(t)
        worst = max(worst, abs(t - hi - lo) / t)
        rows.append((hi, lo))
    return rows, worst


def coefficients(values, double_double):
    """Each value as (hi, lo); lo is 0 from index `double_double` on, where a
    double is enough."""
    out, worst = [], mpf(0)
    for k, v in enumerate(values):
        hi, lo = dd(v) if k < double_double else (rn(v), mpf(0))
        worst = max(worst, abs(v - hi - lo) / abs(v)) if k < double_double else worst
        out.append((hi, lo))
    return out, worst


def limbs(x):
    """x >= 0 as eight 32-bit limbs of x 2^224 rounded to nearest, least
    significant first, and the rounding error."""
    n = int(mpmath.nint(x * mpf(2) ** FRACTION_BITS))
    assert 0 <= n < 2**256
    return [(n >> (32 * i)) & 0xFFFFFFFF for i in range(8)], abs(x - mpf(n) / mpf(2) ** FRACTION_BITS)


def constants_header():
    table, table_error = ln_table()
    etable, etable_error = exp_table()
    ln2_parts, ln2_error = split(LN2, 42, 3)
    step_parts, step_error = split(LN2 / 64, 36, 3)
    ln_coef, ln_coef_error = coefficients(
        [mpf((-1) ** k) / (k + 1) for k in range(LN_DEGREE + 1)], 8)
    exp_coef, exp_coef_error = coefficients(
        [mpf(1) / mpmath.factorial(k + 1) for k in range(EXP_DEGREE + 1)], 6)
    ln_trunc = R_BOUND ** (LN_DEGREE + 1) / (LN_DEGREE + 2) / (1 - R_BOUND)
    exp_trunc = R_BOUND ** (EXP_DEGREE + 1) / mpmath.factorial(EXP_DEGREE + 2) * mpf(1.01)
    report = {
        "ln table (-ln c_j), relative": table_error,
        "2^(j/64) table, relative": etable_error,
        "ln 2 parts": ln2_error,
        "ln2/64 parts": step_error,
        "ln series coefficients, relative": ln_coef_error,
        "exp series coefficients, relative": exp_coef_error,
        "ln series remainder over |r| < 2^-7.5, relative to Q": ln_trunc,
        "exp series remainder over |r| < 2^-7.5, relative to E": exp_trunc,
    }
    for k, (c, _, _) in zip(LN_TABLE, table):
        m_lo, m_hi = (mpf(k) - mpf(0.5)) / 128, (mpf(k) + mpf(0.5)) / 128
        assert max(abs(m_lo * c - 1), abs(m_hi * c - 1)) < R_BOUND, k
    assert ln2_parts[0] * 2**11 == rn(ln2_parts[0] * 2**11)
    c_rows = "\n".join(f"    {hexd(c)}," for c, _, _ in table)
    t_rows = "\n".join(f"    {{{hexd(h)}, {hexd(lo)}}}," for _, h, lo in table)
    e_rows = "\n".join(f"    {{{hexd(h)}, {hexd(lo)}}}," for h, lo in etable)
    lc = "\n".join(f"    {{{hexd(h)}, {hexd(lo)}}}," for h, lo in ln_coef)
    ec = "\n".join(f"    {{{hexd(h)}, {hexd(lo)}}}," for h, lo in exp_coef)
    text = f"""// Constants of the module's natural logarithm and power, written by
// scripts/ln-pow-constants.py (which also gives their derivation); do not
// edit by hand.
#pragma once

#include "plugin/dsp/DoubleDouble.h"

namespace quivlet::dsp::lnpow {{

/// ln 2 = kLn2Part1 + kLn2Part2 + kLn2Part3 + (< 2^{log2(ln2_error):.1f}); the
/// first two have 42 significant bits, so e times either is exact for |e| < 2^11.
inline constexpr double kLn2Part1 = {hexd(ln2_parts[0])};
inline constexpr double kLn2Part2 = {hexd(ln2_parts[1])};
inline constexpr double kLn2Part3 = {hexd(ln2_parts[2])};

/// Nearest double to sqrt(2): a significand above it is halved.
inline constexpr double kSqrt2 = {hexd(rn(mpmath.sqrt(2)))};

/// The logarithm's table, for j = 128 m rounded, j = {LN_TABLE.start} ... {LN_TABLE.stop - 1}:
/// c_j = RN(128 / j) and -ln c_j as a double-double (relative error below
/// 2^{log2(table_error):.1f}; exactly 0 for j = 128, where c_j = 1).
inline constexpr int kLnTableFirst = {LN_TABLE.start};
inline constexpr int kLnTableSize = {len(LN_TABLE)};
inline constexpr double kLnInverse[kLnTableSize] = {{
{c_rows}
}};
inline constexpr Dd kLnMinusLnInverse[kLnTableSize] = {{
{t_rows}
}};

/// Q(r) = sum over k of kLnSeries[k] r^k, the Taylor series of ln(1 + r) / r
/// to degree {LN_DEGREE}: (-1)^k / (k + 1), double-doubles up to k = 7 (relative
/// error below 2^{log2(ln_coef_error):.1f}), doubles after.
inline constexpr int kLnDegree = {LN_DEGREE};
inline constexpr Dd kLnSeries[kLnDegree + 1] = {{
{lc}
}};

/// Nearest double to 64 / ln 2: picks N = round(z 64 / ln 2).
inline constexpr double kSixtyFourOverLn2 = {hexd(rn(64 / LN2))};

/// ln2/64 = kStepPart1 + kStepPart2 + kStepPart3 + (< 2^{log2(step_error):.1f}); the
/// first two have 36 significant bits, so N times either is exact for |N| < 2^17.
inline constexpr double kStepPart1 = {hexd(step_parts[0])};
inline constexpr double kStepPart2 = {hexd(step_parts[1])};
inline constexpr double kStepPart3 = {hexd(step_parts[2])};

/// 2^(j/64), j = 0 ... 63, as double-doubles (relative error below 2^{log2(etable_error):.1f}).
inline constexpr Dd kExp2Sixtyfourths[64] = {{
{e_rows}
}};

/// E(r) = sum over k of kExpSeries[k] r^k, the Taylor series of
/// (exp(r) - 1) / r to degree {EXP_DEGREE}: 1 / (k + 1)!, double-doubles up to
/// k = 5 (relative error below 2^{log2(exp_coef_error):.1f}), doubles after.
inline constexpr int kExpDegree = {EXP_DEGREE};
inline constexpr Dd kExpSeries[kExpDegree + 1] = {{
{ec}
}};

}}  // namespace quivlet::dsp::lnpow
"""
    return text, report


def fixed_header():
    ln2, ln2_error = limbs(LN2)
    rows, worst = [], ln2_error
    for i in range(1, FIXED_TERMS + 1):
        v, e = limbs(mpmath.log1p(mpf(2) ** -i))
        worst = max(worst, e)
        rows.append(v)

    def row(v):
        return "{" + ", ".join(f"0x{x:08X}u" for x in v) + "}"

    body = "\n".join(f"    {row(v)}," for v in rows)
    text = f"""// ln 2 and ln(1 + 2^-i) in fixed point, for the exact fallback of the
// module's natural logarithm and power; written by scripts/ln-pow-constants.py,
// do not edit by hand.
#pragma once

#include <cstdint>

namespace quivlet::dsp::lnpow {{

/// Each value v as eight 32-bit limbs of v 2^{FRACTION_BITS} rounded to nearest, least
/// significant first (the eighth holds the integer part): off by at most
/// 2^-{FRACTION_BITS + 1}.
inline constexpr int kFixedTerms = {FIXED_TERMS};
inline constexpr uint32_t kFixedLn2[8] = {row(ln2)};
/// kFixedLn1p[i - 1] = ln(1 + 2^-i), i = 1 ... {FIXED_TERMS}.
inline constexpr uint32_t kFixedLn1p[kFixedTerms][8] = {{
{body}
}};

}}  // namespace quivlet::dsp::lnpow
"""
    assert worst <= mpf(2) ** -(FRACTION_BITS + 1)
    return text, {"fixed-point tables, absolute": worst}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--check", action="store_true", help="compare, write nothing")
    args = ap.parse_args()

    constants, report = constants_header()
    fixed, fixed_report = fixed_header()
    report.update(fixed_report)
    for name, value in report.items():
        print(f"{name}: below 2^{log2(value):.2f}")
    files = {
        ROOT / "plugin/dsp/LnPowConstants.h": constants,
        ROOT / "plugin/dsp/LnPowFixedTables.h": fixed,
    }
    stale = []
    for path, text in files.items():
        text = subprocess.run(["clang-format", f"--assume-filename={path}"], input=text,
                              capture_output=True, text=True, check=True, cwd=ROOT).stdout
        if args.check:
            if not path.exists() or path.read_text() != text:
                stale.append(str(path.relative_to(ROOT)))
        else:
            path.write_text(text)
            print(f"wrote {path.relative_to(ROOT)}")
    if stale:
        print("differs from the script's output: " + ", ".join(stale))
        sys.exit(1)


if __name__ == "__main__":
    main()
