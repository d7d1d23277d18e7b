#!/usr/bin/env python3
"""Derives every constant of the module's sine and writes them as C++.

    python3 scripts/sine-constants.py [--check]

Writes plugin/dsp/SineConstants.h (polynomials, the parts of pi/2, 2/pi),
plugin/dsp/TwoOverPi.h (bits of 2/pi for the large-argument reduction) and
tests/unit/sine_hard_arguments.inc (the doubles nearest to a multiple of pi/2,
one per binade); with --check, writes nothing and fails when a file differs
from what it would write. Prints the error bounds it proves. Needs sollya,
python3-mpmath and clang-format (Debian packages of those names).

How the polynomials are fitted
------------------------------
sollya's fpminimax fits, on I = [-(pi/4 + 2^-14), pi/4 + 2^-14] and in the
relative sense, polynomials with double coefficients:

    sin(r) ~ r + S3 r^3 + s3 r^3 + s5 r^5 + ... + s13 r^13
    cos(r) ~ 1 - r^2/2 + c4 r^4 + ... + c14 r^14

S3 = -0x1.5p-3 is fixed (5 significant bits, so that S3 times a 39-bit
number is exact), s3 holds the rest of -1/6. The margin 2^-14 beyond pi/4
covers the rounding of x * 2/pi when picking the quadrant. supnorm then
bounds the relative approximation error rigorously (interval arithmetic);
both bounds are printed: below 2^-57.9 for the sine (degree 13: one term
fewer would cost 0.03 ulp in the sine lanes, still below the bound of the
cosine lanes), below 2^-63.9 for the cosine (degree 12 would cost 0.8 ulp).

Rounding error of the evaluation (u = 2^-53, no fused multiply-add)
-------------------------------------------------------------------
The reduced argument is r = rh + rl with |rl| <= ulp(rh)/2 and a relative
error below 2^-67 (see SineKernel.h). rh is split as a + b, a being rh with
all but its top 13 significant bits cleared (|b| < 2^-12 |a|), so that a^2
(26 bits), a^3 (39), a^4 (52), S3 a (18) and S3 a^3 (44) are exact; d =
RN(b + rl) stands for r - a. Each lane evaluates one of

    sin r = (a + S3 a^3) + d (1 + S3 (r^2 + r a + a^2)) + r^3 P(r^2)
    cos r = (1 - a^2/2) + e (-1/2 + (a^2 + r^2) Q(r^2)) + a^4 Q(r^2),
            e = d (r + a) = r^2 - a^2,

which are the polynomials above rewritten exactly in a and r - a. The first
term is exact as a double-double (Fast2Sum); the second is below 2^-11 of
the result, so that its roundings hardly count; what is left, r^3 P (at most
0.0013 |sin r|) or a^4 Q (at most 0.016 |cos r|, multiplied by a^4 exactly
rather than by a rounded r^4), carries the error of the polynomial's few
roundings. P and Q are evaluated alike, their leading coefficient added
last (c4 carries most of the cosine's rest: a second rounding of it would
cost about 0.01 ulp), the lower ones by Estrin's scheme in z = RN(rh^2) and
z^2. The sum of the small terms is rounded a few times near 0.016 |result|
at most, and added to the exact first term once (0.5 ulp).

evaluation_bound() follows every operation of EvaluateWith in SineKernel.h on
a grid of rh over [0, pi/4 + 2^-14], adding up the worst rounding of each
result (half an ulp of a value 1% larger than the exact one, to cover the
grid's gaps), the error of the inputs it inherits (first order), what using
rh for r in the small terms costs, rl^2, the polynomial error and the
reduction's, and prints the largest total in ulps for the sine lanes and the
cosine lanes; the accuracy test measures the actual maximum against MPFR.
"""
import argparse
import math
import pathlib
import subprocess
import sys

import mpmath

ROOT = pathlib.Path(__file__).resolve().parent.parent
mpmath.mp.prec = 1700

PI = mpmath.pi
PIO2 = PI / 2
S3 = mpmath.mpf(-21) / 128  # -0x1.5p-3
MARGIN = "2^-14"

SOLLYA = f"""
prec = 400;
I = [-(pi/4 + {MARGIN}); pi/4 + {MARGIN}];
S3 = -0x1.5p-3;
ps = fpminimax(sin(x), [|3,5,7,9,11,13|], [|D...|], I, relative, x + S3*x^3);
pc = fpminimax(cos(x), [|4,6,8,10,12,14|], [|D...|], I, relative, 1 - x^2/2);
es = supnorm(ps, sin(x), I, relative, 2^-20);
ec = supnorm(pc, cos(x), I, relative, 2^-20);
display = hexadecimal;
print("s3", coeff(ps, 3) - S3);
print("s5", coeff(ps, 5));
print("s7", coeff(ps, 7));
print("s9", coeff(ps, 9));
print("s11", coeff(ps, 11));
print("s13", coeff(ps, 13));
print("c4", coeff(pc, 4));
print("c6", coeff(pc, 6));
print("c8", coeff(pc, 8));
print("c10", coeff(pc, 10));
print("c12", coeff(pc, 12));
print("c14", coeff(pc, 14));
display = decimal;
print("sinbound", sup(es));
print("cosbound", sup(ec));
quit;
"""


def fit():
    out = subprocess.run(["sollya", "--warnonstderr"], input=SOLLYA, capture_output=True,
                         text=True, check=True).stdout
    values = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 2:
            values[parts[0]] = parts[1]
    for name, v in values.items():
        if name.startswith(("s", "c")) and not name.endswith("bound"):
            d = float.fromhex(v)
            assert d.hex() == float.fromhex(v).hex() and mpmath.mpf(d) == mpmath.mpf(
                float.fromhex(v)), name
    return values


def hexd(x):
    """A double as a C++ hexadecimal literal; x must be a double exactly."""
    d = float(x)
    assert mpmath.mpf(d) == x, x
    return d.hex()


def pio2_parts():
    """pi/2 = C1 + C2 + C3 + C4 + C5 + (< 2^-124): C1..C4 are multiples of
    2^-17, 2^-35, 2^-53, 2^-71 of at most 18 significant bits (so that k Ci
    is exact for k < 2^35) and C1 + C2 + C3 is a multiple of 2^-53; C5 is the
    rest rounded to a double."""
    parts, rest = [], PIO2
    for i in range(4):
        unit = mpmath.mpf(2) ** (-17 - 18 * i)
        c = mpmath.nint(rest / unit) * unit
        parts.append(c)
        rest -= c
    parts.append(mpmath.mpf(float(rest)))
    for i, c in enumerate(parts[:4]):
        m = abs(c) / mpmath.mpf(2) ** (-17 - 18 * i)
        assert m == int(m) and m < 2**18, (i, m)
    error = abs(PIO2 - sum(parts))
    return parts, error


def two_over_pi_limbs(count):
    """Bits 1 .. 32*count after the binary point of 2/pi, 32 per limb."""
    scaled = int(mpmath.floor(2 / PI * mpmath.mpf(2) ** (32 * count)))
    return [(scaled >> (32 * (count - 1 - i))) & 0xFFFFFFFF for i in range(count)]


def ulp(v):
    """ulp of a double of magnitude |v| (normal range)."""
    if v == 0:
        return 2.0 ** -1074
    return 2.0 ** (math.frexp(abs(v))[1] - 53)


def rounding(v):
    """Largest rounding error of a result near v: half an ulp of |v| + 1%."""
    return ulp(abs(v) * 1.01) / 2


def evaluation_bound(coef):
    """The largest error of EvaluateWith (SineKernel.h) over a grid of rh, in
    ulps of the result, for the sine lanes and the cosine lanes: first-order
    error propagation through each operation, as described in the module
    text."""
    s3h = float(S3)
    s = [float.fromhex(coef[n]) for n in ("s3", "s5", "s7", "s9", "s11", "s13")]
    c = [float.fromhex(coef[n]) for n in ("c4", "c6", "c8", "c10", "c12", "c14")]
    eps_sin, eps_cos = float(coef["sinbound"]), float(coef["cosbound"])
    eps_red = 2.0 ** -67
    top = math.pi / 4 + 2.0 ** -14
    grid = [top * (i / 20000) for i in range(1, 20001)]
    grid += [2.0 ** (-e / 16) for e in range(16 * 4, 16 * 40)]
    worst_sin = worst_cos = 0.0

    def product(x, ex, y, ey):
        """x * y and its error, from inputs with errors ex, ey."""
        v = x * y
        return v, abs(x) * ey + abs(y) * ex + rounding(v)

    def total(x, ex, y, ey):
        v = x + y
        return v, ex + ey + rounding(v)

    def polynomial(k, z, ez, z2, ez2):
        """k0 + z ((k1 + z k2) + z2 ((k3 + z k4) + z2 k5)), as evaluated."""
        inner = total(k[3], 0, *product(z, ez, k[4], 0))
        inner = total(*inner, *product(z2, ez2, k[5], 0))
        low = total(k[1], 0, *product(z, ez, k[2], 0))
        sum_ = total(*low, *product(z2, ez2, *inner))
        return total(k[0], 0, *product(z, ez, *sum_))

    for rh in grid:
        rl = ulp(rh) / 2
        b = 2.0 ** -12 * rh
        a = rh - b
        # z stands for r^2: its rounding and the rl it leaves out.
        z, ez = product(rh, 0, rh, 0)
        ez += 2 * rh * rl
        z2, ez2 = product(z, ez, z, ez)
        d = total(b, 0, rl, 0)  # r - a
        q = total(rh, 0, a, rl)  # r + a
        # sine lanes
        p = polynomial(s, z, ez, z2, ez2)
        w = total(a * a, 0, *product(rh, 0, *q))  # r^2 + r a + a^2
        w = (w[0], w[1] + rl * (2 * rh + a))
        v = total(1.0, 0, *product(*w, s3h, 0))
        second = product(*d, *v)
        cube = product(rh, 0, z, ez)
        cube = (cube[0], cube[1] + 3 * rh * rh * rl)  # r^3
        rest = total(*total(ulp(a) / 2, 0, *second), *product(*cube, *p))
        y = math.sin(rh + rl)
        err = rest[1] + eps_sin * abs(y) + rl * rl + eps_red * rh
        worst_sin = max(worst_sin, 0.5 + err / ulp(y * 0.99))
        # cosine lanes
        p = polynomial(c, z, ez, z2, ez2)
        e = product(*d, *q)  # r^2 - a^2
        v = total(-0.5, 0, *product(*total(a * a, 0, z, ez), *p))
        second = product(*e, *v)
        rest = total(*total(ulp(1 - a * a / 2) / 2, 0, *second), *product(a ** 4, 0, *p))
        y = math.cos(rh + rl)
        err = rest[1] + eps_cos * abs(y) + rl * rl + eps_red * rh * rh
        worst_cos = max(worst_cos, 0.5 + err / ulp(y * 0.99))
    return worst_sin, worst_cos


def hard_arguments():
    """Per binade 2^e <= x < 2^(e+1) (e from 0 to 1023), a double x = m 2^E
    (2^52 <= m < 2^53) whose distance to the nearest multiple of pi/2 is the
    smallest found: candidates are the convergent denominators of
    alpha = frac(2^E 2/pi) that fall in the binade and the combinations
    a q_k + b q_(k-1) (|b| <= 512, a at the range ends and at the balance
    point) of the last two below 2^53. Returns (x as a hex literal, log2 of
    the distance) for each binade."""
    n = 1500
    bits = int(mpmath.floor(2 / PI * mpmath.mpf(2) ** n))
    lo, hi = 1 << 52, 1 << 53
    out = []
    for e in range(0, 1024):
        E = e - 52
        if E >= 0:
            A, D = (bits << E) % (1 << n), n
        else:
            A, D = bits, n - E
        full = 1 << D

        def signed(m):
            t = (m * A) % full
            return t - full if t > full // 2 else t

        qs = []
        num, den = full, A
        q_prev, q = 0, 1
        while den:
            t = num // den
            num, den = den, num - t * den
            q_prev, q = q, t * q + q_prev
            qs.append(q)
            if q >= hi:
                break
        cands = {q for q in qs if lo <= q < hi}
        below = [1] + [q for q in qs if q < hi]  # q_0 = 1: alpha < 1
        if len(below) >= 2:
            qk, qk1 = below[-1], below[-2]
            dk, dk1 = signed(qk), signed(qk1)
            for b in range(-512, 513):
                base = b * qk1
                lo_a = -((base - lo) // qk)
                hi_a = (hi - 1 - base) // qk
                if lo_a > hi_a:
                    continue
                mid = -((b * dk1) // dk) if dk else lo_a
                for a in (lo_a, lo_a + 1, hi_a, hi_a - 1, mid - 1, mid, mid + 1):
                    if lo_a <= a <= hi_a:
                        cands.add(a * qk + base)
        m = min((c for c in cands if lo <= c < hi), key=lambda c: abs(signed(c)))
        x = mpmath.ldexp(m, E)
        r = abs(signed(m)) * mpmath.mpf(2) ** (-D) * PIO2
        out.append((hexd(x), float(mpmath.log(r, 2))))
    return out


def constants_header(coef, parts, part_error):
    c = [hexd(p) for p in parts]
    ph = mpmath.mpf(float(PIO2))
    pl = mpmath.mpf(float(PIO2 - ph))
    return f"""// Constants of the sine, written by scripts/sine-constants.py (which also
// gives their derivation and error bounds); do not edit by hand.
#pragma once

namespace quivlet::dsp::sine {{

/// Nearest double to 2/pi: picks the quadrant k = round(x 2/pi).
inline constexpr double kTwoOverPi = {hexd(mpmath.mpf(float(2 / PI)))};

/// pi/2 = kPio2Part1 + ... + kPio2Part5 + (< 2^{float(mpmath.log(part_error, 2)):.1f}). Parts 1 to 4
/// are multiples of 2^-17, 2^-35, 2^-53 and 2^-71 with at most 18 significant
/// bits: k times each is exact for integers k < 2^35.
inline constexpr double kPio2Part1 = {c[0]};
inline constexpr double kPio2Part2 = {c[1]};
inline constexpr double kPio2Part3 = {c[2]};
inline constexpr double kPio2Part4 = {c[3]};
inline constexpr double kPio2Part5 = {c[4]};

/// pi/2 as a double-double, for the large-argument reduction.
inline constexpr double kPio2High = {hexd(ph)};
inline constexpr double kPio2Low = {hexd(pl)};

/// sin(r) ~ r + kS3Head r^3 + r^3 (s3 + s5 r^2 + ... + s13 r^10) on
/// |r| <= pi/4 + {MARGIN}, relative error below {float(coef['sinbound']):.3g}.
/// kS3Head has 5 significant bits so that it times a 39-bit number is exact.
inline constexpr double kS3Head = -0x1.5p-3;
inline constexpr double kS3 = {coef['s3']};
inline constexpr double kS5 = {coef['s5']};
inline constexpr double kS7 = {coef['s7']};
inline constexpr double kS9 = {coef['s9']};
inline constexpr double kS11 = {coef['s11']};
inline constexpr double kS13 = {coef['s13']};

/// cos(r) ~ 1 - r^2/2 + c4 r^4 + ... + c14 r^14 on the same interval,
/// relative error below {float(coef['cosbound']):.3g}.
inline constexpr double kC4 = {coef['c4']};
inline constexpr double kC6 = {coef['c6']};
inline constexpr double kC8 = {coef['c8']};
inline constexpr double kC10 = {coef['c10']};
inline constexpr double kC12 = {coef['c12']};
inline constexpr double kC14 = {coef['c14']};

}}  // namespace quivlet::dsp::sine
"""


def two_over_pi_header(limbs):
    rows = []
    for i in range(0, len(limbs), 6):
        rows.append("    " + ", ".join(f"0x{v:08X}u" for v in limbs[i:i + 6]) + ",")
    body = "\n".join(rows)
    return f"""// The bits of 2/pi, written by scripts/sine-constants.py; do not edit by hand.
#pragma once

#include <cstdint>

namespace quivlet::dsp::sine {{

/// Bits 1 to {32 * len(limbs)} after the binary point of 2/pi, 32 to a limb, most
/// significant first: limb i holds the bits of weight 2^-(32 i + 1) down to
/// 2^-(32 i + 32). Enough for every finite double (see LargeReduction.cpp).
inline constexpr int kTwoOverPiLimbs = {len(limbs)};
inline constexpr uint32_t kTwoOverPiBits[kTwoOverPiLimbs] = {{
{body}
}};

}}  // namespace quivlet::dsp::sine
"""


def hard_header(rows):
    body = "\n".join(f"    {{{x}, {lg:.2f}}}," for x, lg in rows)
    return f"""// Doubles nearest to a multiple of pi/2, one per binade from [1, 2) up, with
// log2 of their distance to it; written by scripts/sine-constants.py.
{body}
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--check", action="store_true", help="compare, write nothing")
    args = ap.parse_args()

    coef = fit()
    parts, part_error = pio2_parts()
    limbs = two_over_pi_limbs(40)
    hard = hard_arguments()
    files = {
        ROOT / "plugin/dsp/SineConstants.h": constants_header(coef, parts, part_error),
        ROOT / "plugin/dsp/TwoOverPi.h": two_over_pi_header(limbs),
        ROOT / "tests/unit/sine_hard_arguments.inc": hard_header(hard),
    }
    print(f"sin polynomial: relative error <= {float(coef['sinbound']):.3e}"
          f" = 2^{float(mpmath.log(mpmath.mpf(coef['sinbound']), 2)):.2f}")
    print(f"cos polynomial: relative error <= {float(coef['cosbound']):.3e}"
          f" = 2^{float(mpmath.log(mpmath.mpf(coef['cosbound']), 2)):.2f}")
    print(f"pi/2 parts: truncation error {float(part_error):.3e}"
          f" = 2^{float(mpmath.log(part_error, 2)):.2f}")
    bound_sin, bound_cos = evaluation_bound(coef)
    print(f"evaluation: within {bound_sin:.4f} ulp in the sine lanes, {bound_cos:.4f} ulp in"
          " the cosine lanes")
    worst = min(hard, key=lambda r: r[1])
    print(f"closest double to a multiple of pi/2: {worst[0]} at 2^{worst[1]:.2f}")
    stale = []
    for path, text in files.items():
        if path.suffix == ".h":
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
