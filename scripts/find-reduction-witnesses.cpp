// Writes tests/module/reduction_witnesses.inc: doubles near a multiple k pi/2
// whose sine comes out differently through the fast reduction and through
// the exact one. Such an argument shows, in the render hash table, which
// path its lane takes: a lane takes the exact reduction where the fast one's
// remainder lies within k 2^-56 of the multiple, and moving that threshold
// changes the sine of the witnesses on the way. The two reductions agree on
// all but about one in two million of the arguments near the threshold, so
// a random sample would need tens of millions to hold one.
//
// The search: the double nearest to k pi/2 for random k of every magnitude
// up to 2^36 2/pi, kept where its distance lies within a factor 8 of the
// threshold either way, both reductions run; fixed seeds, so the output is
// the same on every run. Beyond k = 2^35 the arguments exceed 2^35, where
// every lane takes the exact reduction: the witnesses there show where the
// fast one ends. About 10 s on 4 threads:
//
//   g++ -O2 -std=c++20 -ffp-contract=off -pthread -I. \
//       scripts/find-reduction-witnesses.cpp plugin/dsp/LargeReduction.cpp \
//       -o /tmp/find-reduction-witnesses
//   /tmp/find-reduction-witnesses > tests/module/reduction_witnesses.inc
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "plugin/dsp/ErrorFree.h"
#include "plugin/dsp/LargeReduction.h"
#include "plugin/dsp/SineKernel.h"

namespace {

using namespace quivlet::dsp;

constexpr int kThreads = 4;
constexpr long kTriesPerThread = 60000000;

/// SplitMix64.
struct Generator {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

/// Largest k searched: k pi/2 stays below 2^36.
constexpr double kLargestK = 43748000000.0;

/// k pi/2 as hi + lo, for whole k up to kLargestK (the first four products
/// exact: kPio2Part1 has 18 significant bits, the others fewer, and
/// k kPio2Part1 stays below 2^36).
Pair<double> MultipleOfHalfPi(double k) {
  double hi = k * sine::kPio2Part1;
  double lo = 0;
  for (const double part : {sine::kPio2Part2, sine::kPio2Part3, sine::kPio2Part4}) {
    const Pair<double> s = TwoSum(hi, k * part);
    hi = s.hi;
    lo += s.lo;
  }
  return FastTwoSum(hi, lo + k * sine::kPio2Part5);
}

double ThroughFast(double x) {
  using D = Doubles<1>;
  const sine::FastReduction<D> r = sine::ReduceFast(Abs(D::Splat(x)));
  return sine::Evaluate(r.hi, r.lo, r.quadrant, BitsOf(D::Splat(x))).Lane(0);
}

double ThroughExact(double x) {
  using D = Doubles<1>;
  const sine::Reduction r = sine::ReduceLarge(Abs(D::Splat(x)).Lane(0));
  return sine::Evaluate(D::Splat(r.hi), D::Splat(r.lo), Bits<1>::Splat(r.quadrant),
                        BitsOf(D::Splat(x)))
      .Lane(0);
}

struct Witness {
  double x;
  double k;
  double log2Distance;  ///< log2 of the distance from k pi/2, in units of k
};

}  // namespace

int main() {
  std::vector<Witness> found;
  std::mutex lock;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Generator g{1000 + static_cast<uint64_t>(t)};
      for (long i = 0; i < kTriesPerThread; ++i) {
        const int width = 1 + static_cast<int>(g.Next() % 36);
        const double k = 1 + static_cast<double>(g.Next() >> (64 - width));
        if (k > kLargestK) continue;
        const Pair<double> m = MultipleOfHalfPi(k);
        const double units = std::fabs(m.lo) / k;
        if (units < 0x1p-59 || units > 0x1p-53) continue;
        const double fast = ThroughFast(m.hi);
        const double exact = ThroughExact(m.hi);
        if (std::memcmp(&fast, &exact, sizeof fast) != 0) {
          const std::lock_guard<std::mutex> hold(lock);
          found.push_back({m.hi, k, std::log2(units)});
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::sort(found.begin(), found.end(),
            [](const Witness& a, const Witness& b) { return a.x < b.x; });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const Witness& a, const Witness& b) { return a.x == b.x; }),
              found.end());
  std::printf(
      "// Doubles near k pi/2 whose sine differs through the fast and the exact\n"
      "// reduction, with k and log2 of their distance from k pi/2 in units of k\n"
      "// (the fast reduction takes them from -56 up); written by\n"
      "// scripts/find-reduction-witnesses.cpp.\n");
  for (const Witness& w : found) std::printf("    {%a, %.0f, %.2f},\n", w.x, w.k, w.log2Distance);
  return 0;
}
