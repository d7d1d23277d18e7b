// Searches the arguments of the pitch conversion for those whose natural
// logarithm or power lies closest to halfway between two doubles, where a
// rounding is hardest to get right, and writes the closest found to
// tests/unit/ln_pow_hard_arguments.inc.
//
//   g++ -std=c++20 -O2 -o /tmp/ln-pow-hard-cases scripts/ln-pow-hard-cases.cpp -lmpfr -lgmp
//   /tmp/ln-pow-hard-cases [CHUNKS] > tests/unit/ln_pow_hard_arguments.inc
//
// Over N = 2^20 consecutive doubles x0 + t u (one binade of x, one binade of
// the result), f(x0 + t u) in units of the result's ulp is a + b t + c t^2 +
// d t^3 plus a quartic term, with a, b, c, d from MPFR at x0 (a chunk where
// the model is off by more than 2^-40 at its end is skipped). Its fractional
// part is stepped by exact third differences in 128-bit fixed point, and every t whose fraction is
// within 2^-26 of 1/2 is measured again with MPFR at 320 bits. The domains, CHUNKS (default 12000)
// runs of N at random starting points in each:
//   ln-quotient  ln(440 / f) for f in the settable range: [0.0270, 55109]
//   ln-near-one  ln(nearest / f), within half a semitone: [0.9715, 1.0293]
//   cent-power   1.000577789507^y for y in [-50, 50]
// Deterministic (fixed seeds); about a minute per 10000 chunks.
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using u128 = unsigned __int128;
constexpr int kChunkBits = 20;
constexpr uint64_t kChunk = uint64_t{1} << kChunkBits;
constexpr int kKeep = 24;
constexpr double kCentRatio = 1.000577789507;

enum class Kind { kLnQuotient, kLnNearOne, kCentPower };
const char* Name(Kind k) {
  return k == Kind::kLnQuotient  ? "kLnQuotient"
         : k == Kind::kLnNearOne ? "kLnNearOne"
                                 : "kCentPower";
}

/// f(x) at 320 bits.
void Evaluate(Kind kind, mpfr_t out, double x) {
  mpfr_t a;
  mpfr_init2(a, 320);
  if (kind == Kind::kCentPower) {
    mpfr_set_d(a, kCentRatio, MPFR_RNDN);
    mpfr_t y;
    mpfr_init2(y, 64);
    mpfr_set_d(y, x, MPFR_RNDN);
    mpfr_pow(out, a, y, MPFR_RNDN);
    mpfr_clear(y);
  } else {
    mpfr_set_d(a, x, MPFR_RNDN);
    mpfr_log(out, a, MPFR_RNDN);
  }
  mpfr_clear(a);
}

/// The exponent E of the binade [2^(E-1), 2^E) of |v|, v nonzero.
long Binade(const mpfr_t v) {
  return mpfr_get_exp(v);
}

/// log2 of the distance of f(x) to the nearest midpoint, in ulps of f(x).
double MidpointDistance(Kind kind, double x) {
  mpfr_t v, w;
  mpfr_inits2(320, v, w, nullptr);
  Evaluate(kind, v, x);
  const long e = Binade(v);
  mpfr_mul_2si(w, v, 53 - e, MPFR_RNDN);  // in ulps: |w| in [2^52, 2^53)
  mpfr_abs(w, w, MPFR_RNDN);
  mpfr_frac(w, w, MPFR_RNDN);
  mpfr_sub_d(w, w, 0.5, MPFR_RNDN);
  const double d = std::fabs(mpfr_get_d(w, MPFR_RNDN));
  mpfr_clears(v, w, nullptr);
  return d == 0 ? -1000 : std::log2(d);
}

/// frac(v) 2^128 for v >= -2^60, as a 128-bit fixed-point number.
u128 Fraction128(const mpfr_t v) {
  mpfr_t w;
  mpfr_init2(w, 400);
  mpfr_floor(w, v);
  mpfr_sub(w, v, w, MPFR_RNDN);  // [0, 1)
  mpfr_mul_2si(w, w, 64, MPFR_RNDN);
  mpfr_t hi;
  mpfr_init2(hi, 400);
  mpfr_floor(hi, w);
  const uint64_t h = mpfr_get_ui(hi, MPFR_RNDZ);
  mpfr_sub(w, w, hi, MPFR_RNDN);
  mpfr_mul_2si(w, w, 64, MPFR_RNDN);
  const uint64_t l = mpfr_get_ui(w, MPFR_RNDN);
  mpfr_clears(w, hi, nullptr);
  return (u128{h} << 64) | l;
}

struct Hit {
  Kind kind;
  double x;
  double log2Distance;
};

double Next(double x, uint64_t steps) {
  uint64_t b;
  std::memcpy(&b, &x, 8);
  b += steps;  // positive x, or magnitude of a negative one
  std::memcpy(&x, &b, 8);
  return x;
}

/// Scans x0 ... x0 + (N-1) ulps (all of one sign, one binade of x and of
/// f(x)); adds every measured hit.
void ScanChunk(Kind kind, double x0, std::vector<Hit>& hits) {
  const double x1 = Next(x0, kChunk);
  if (std::ilogb(x0) != std::ilogb(x1)) return;
  mpfr_t v0, v1, a, b, c, d3, t;
  mpfr_inits2(400, v0, v1, a, b, c, d3, t, nullptr);
  Evaluate(kind, v0, x0);
  Evaluate(kind, v1, x1);
  if (mpfr_zero_p(v0) || mpfr_zero_p(v1) || Binade(v0) != Binade(v1) ||
      mpfr_sgn(v0) != mpfr_sgn(v1)) {
    mpfr_clears(v0, v1, a, b, c, d3, t, nullptr);
    return;
  }
  const long e = Binade(v0);
  const double step = Next(x0, 1) - x0;  // signed ulp of x in this chunk
  // a = f(x0) / U; b = f'(x0) u / U; c = f''(x0) u^2 / (2U); d = f'''(x0)
  // u^3 / (6U); |f| in units, taken as a positive magnitude (midpoints are
  // symmetric).
  mpfr_mul_2si(a, v0, 53 - e, MPFR_RNDN);
  if (kind == Kind::kCentPower) {
    mpfr_set_d(t, kCentRatio, MPFR_RNDN);
    mpfr_log(t, t, MPFR_RNDN);      // ln C
    mpfr_mul(b, v0, t, MPFR_RNDN);  // f' = f ln C
    mpfr_mul(c, b, t, MPFR_RNDN);   // f'' = f ln^2 C
    mpfr_mul(d3, c, t, MPFR_RNDN);  // f''' = f ln^3 C
  } else {
    mpfr_set_d(t, x0, MPFR_RNDN);
    mpfr_ui_div(b, 1, t, MPFR_RNDN);  // f' = 1/x
    mpfr_sqr(c, b, MPFR_RNDN);
    mpfr_neg(c, c, MPFR_RNDN);  // f'' = -1/x^2
    mpfr_mul(d3, c, b, MPFR_RNDN);
    mpfr_mul_si(d3, d3, -2, MPFR_RNDN);  // f''' = 2/x^3
  }
  mpfr_mul_d(b, b, step, MPFR_RNDN);
  mpfr_mul_2si(b, b, 53 - e, MPFR_RNDN);
  mpfr_mul_d(c, c, step * step / 2, MPFR_RNDN);
  mpfr_mul_2si(c, c, 53 - e, MPFR_RNDN);
  mpfr_mul_d(d3, d3, step * step * step / 6, MPFR_RNDN);
  mpfr_mul_2si(d3, d3, 53 - e, MPFR_RNDN);
  if (mpfr_sgn(v0) < 0) {
    mpfr_neg(a, a, MPFR_RNDN);
    mpfr_neg(b, b, MPFR_RNDN);
    mpfr_neg(c, c, MPFR_RNDN);
    mpfr_neg(d3, d3, MPFR_RNDN);
  }
  // The model at t = N against f itself: the chunk is skipped unless they
  // agree to 2^-40 ulp.
  mpfr_mul_2si(v1, v1, 53 - e, MPFR_RNDN);
  mpfr_abs(v1, v1, MPFR_RNDN);
  mpfr_mul_2ui(t, d3, kChunkBits, MPFR_RNDN);
  mpfr_add(t, t, c, MPFR_RNDN);
  mpfr_mul_2ui(t, t, kChunkBits, MPFR_RNDN);
  mpfr_add(t, t, b, MPFR_RNDN);
  mpfr_mul_2ui(t, t, kChunkBits, MPFR_RNDN);
  mpfr_add(t, t, a, MPFR_RNDN);
  mpfr_sub(t, t, v1, MPFR_RNDN);
  const bool quadratic = std::fabs(mpfr_get_d(t, MPFR_RNDN)) < 0x1p-40;
  // At t = 0: first difference b + c + d, second 2c + 6d, third 6d.
  mpfr_add(t, b, c, MPFR_RNDN);
  mpfr_add(t, t, d3, MPFR_RNDN);
  u128 f = Fraction128(a);
  u128 d = Fraction128(t);
  mpfr_mul_ui(t, d3, 3, MPFR_RNDN);
  mpfr_add(t, t, c, MPFR_RNDN);
  mpfr_mul_2ui(t, t, 1, MPFR_RNDN);
  u128 dd = Fraction128(t);
  mpfr_mul_ui(t, d3, 6, MPFR_RNDN);
  const u128 ddd = Fraction128(t);
  mpfr_clears(v0, v1, a, b, c, d3, t, nullptr);
  if (!quadratic) return;
  const u128 half = u128{1} << 127;
  const u128 window = u128{1} << (128 - 26);
  for (uint64_t i = 0; i < kChunk; ++i) {
    if (f - (half - window) < 2 * window) {
      const double x = Next(x0, i);
      hits.push_back({kind, x, MidpointDistance(kind, x)});
    }
    f += d;
    d += dd;
    dd += ddd;
  }
}

double RandomStart(Kind kind, std::mt19937_64& g) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  switch (kind) {
    case Kind::kLnQuotient:  // log-uniform over the quotients
      return 0.0270 * std::exp(u(g) * std::log(55109.0 / 0.0270));
    case Kind::kLnNearOne: {  // half uniform, half log-uniform in |x - 1|
      const double side = u(g) < 0.5 ? -1.0 : 1.0;
      const double off = u(g) < 0.5 ? u(g) * 0.0285 : std::exp2(-52.0 + u(g) * 47.0);
      return 1.0 + side * off;
    }
    case Kind::kCentPower: {
      const double side = u(g) < 0.5 ? -1.0 : 1.0;
      return side * (u(g) < 0.5 ? u(g) * 50.0 : std::exp2(-60.0 + u(g) * 65.6));
    }
  }
  return 1.0;
}

}  // namespace

int main(int argc, char** argv) {
  const long chunks = argc > 1 ? std::atol(argv[1]) : 12000;
  std::printf(
      "// Arguments of the pitch conversion whose ln or power lies closest to\n"
      "// halfway between two doubles, with log2 of that distance in ulps of the\n"
      "// result; written by scripts/ln-pow-hard-cases.cpp (%ld runs of 2^%d\n"
      "// doubles per domain).\n",
      chunks, kChunkBits);
  for (Kind kind : {Kind::kLnQuotient, Kind::kLnNearOne, Kind::kCentPower}) {
    std::mt19937_64 g(static_cast<uint64_t>(kind) + 1);
    std::vector<Hit> hits;
    for (long i = 0; i < chunks; ++i) ScanChunk(kind, RandomStart(kind, g), hits);
    std::sort(hits.begin(), hits.end(),
              [](const Hit& p, const Hit& q) { return p.log2Distance < q.log2Distance; });
    if (hits.size() > kKeep) hits.resize(kKeep);
    for (const Hit& h : hits)
      std::printf("    {%s, %a, %.2f},\n", Name(h.kind), h.x, h.log2Distance);
    std::fprintf(stderr, "%s: closest at 2^%.2f ulp\n", Name(kind),
                 hits.empty() ? 0.0 : hits.front().log2Distance);
  }
}
