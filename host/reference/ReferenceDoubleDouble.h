// Double-double arithmetic: a value carried as the unevaluated sum of two
// doubles, about 106 bits, from double operations alone. The reference's
// sine, logarithm and power are built on it, so every build of the host tool
// computes the same values.
//
// The error-free transformations hold for IEEE double arithmetic rounded to
// nearest without contraction into fused multiply-adds (the project compiles
// with -ffp-contract=off and, on 32-bit x86, with SSE2 instead of x87),
// barring overflow and underflow.
#pragma once

namespace qhost::reference {

/// The unevaluated sum hi + lo, with hi the double nearest to it.
struct DoubleDouble {
  double hi = 0;
  double lo = 0;
};

namespace dd {

/// a + b = s + e exactly (Knuth).
inline DoubleDouble TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

/// a + b = s + e exactly, given |a| >= |b| or a == 0 (Dekker).
inline DoubleDouble QuickTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

/// a = hi + lo, each of at most 26 significant bits (Veltkamp).
inline DoubleDouble Split(double a) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double c = kSplitter * a;
  const double hi = c - (c - a);
  return {hi, a - hi};
}

/// a * b = p + e exactly (Dekker).
inline DoubleDouble TwoProduct(double a, double b) {
  const double p = a * b;
  const DoubleDouble x = Split(a);
  const DoubleDouble y = Split(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

// Each result below is normalised (hi is the double nearest to hi + lo),
// with a relative error of a few units of 2^-106.

inline DoubleDouble Add(DoubleDouble a, DoubleDouble b) {
  DoubleDouble s = TwoSum(a.hi, b.hi);
  const DoubleDouble t = TwoSum(a.lo, b.lo);
  s.lo += t.hi;
  s = QuickTwoSum(s.hi, s.lo);
  s.lo += t.lo;
  return QuickTwoSum(s.hi, s.lo);
}

inline DoubleDouble Add(DoubleDouble a, double b) {
  DoubleDouble s = TwoSum(a.hi, b);
  s.lo += a.lo;
  return QuickTwoSum(s.hi, s.lo);
}

inline DoubleDouble Negate(DoubleDouble a) {
  return {-a.hi, -a.lo};
}

inline DoubleDouble Mul(DoubleDouble a, DoubleDouble b) {
  DoubleDouble p = TwoProduct(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return QuickTwoSum(p.hi, p.lo);
}

inline DoubleDouble Mul(DoubleDouble a, double b) {
  DoubleDouble p = TwoProduct(a.hi, b);
  p.lo += a.lo * b;
  return QuickTwoSum(p.hi, p.lo);
}

inline DoubleDouble Div(DoubleDouble a, double b) {
  const double q1 = a.hi / b;
  const DoubleDouble p = TwoProduct(q1, b);
  // a - q1 b: a.hi - p.hi is exact, the two values being close.
  const double remainder = ((a.hi - p.hi) - p.lo) + a.lo;
  return QuickTwoSum(q1, remainder / b);
}

/// a / b by three quotient digits, each taken off the remainder.
inline DoubleDouble Div(DoubleDouble a, DoubleDouble b) {
  const double q1 = a.hi / b.hi;
  DoubleDouble r = Add(a, Negate(Mul(b, q1)));
  const double q2 = r.hi / b.hi;
  r = Add(r, Negate(Mul(b, q2)));
  const double q3 = r.hi / b.hi;
  return Add(QuickTwoSum(q1, q2), q3);
}

}  // namespace dd

}  // namespace qhost::reference
