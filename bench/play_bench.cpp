// Live play's process callback (qhost::LivePlayer, quivlet-host play) on a
// JACK server of its own, dummy driver at 64-frame periods and 48 kHz,
// next to the offline render of the same work.
//
// N notes, one every 2 ms, are held on N voices of an electric piano
// voice (two modulators at ratios 1 and 14 into a carrier, three
// envelopes, two of them exponential: 3 instances a voice, as
// render_path_bench's "voices"), for N from 16 to 256, the most a patch
// holds. Each iteration plays 1.5 s live and reports the callback's time
// as a share of the period, then renders the same periods offline through
// the engine alone (the patch's score and Engine::Process in blocks of
// 64, as the callback drives them):
//   share_mean, share_max   the callback's time over the period's, in %
//   per_voice_us            the mean callback time per voice, us
//   voices_at_70            N x 70 / share_mean: the voices a callback of
//                           70 % of the period would play at this cost
//   vs_offline              mean callback time / mean offline block time,
//                           the blocks back to back
//   vs_paced                the same with one offline block per period of
//                           wall time, as the server paces the callback:
//                           between two, other threads run and the caches
//                           cool, which costs the callback as much
// Run it on one core (taskset -c K: jackd, started by it, shares the
// core). The module is $QUIVLET_MODULE when set, else the one built here.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/PianoVoice.h"
#include "host/core/Module.h"
#include "host/patch/Patch.h"
#include "host/play/JackClient.h"
#include "host/play/LivePlayer.h"
#include "host/render/Engine.h"
#include "host/render/RenderSettings.h"
#include "host/render/Score.h"
#include "tests/support/JackServer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr int kPeriod = 64;
constexpr double kSeconds = 1.5;

std::string ModulePath() {
  const char* fromEnv = std::getenv("QUIVLET_MODULE");
  return fromEnv != nullptr && *fromEnv != '\0' ? fromEnv : QUIVLET_MODULE_PATH;
}

/// `voices` notes held on as many voices.
std::string HeldNotes(int voices) {
  std::ostringstream p;
  p << R"({"voices": )" << voices << ", " << qbench::kPianoVoice << R"(, "notes": [)";
  for (int i = 0; i < voices; ++i) {
    p << (i ? ", " : "") << R"({"at": )" << 0.002 * i << R"(, "dur": 1000, "note": )" << 24 + i % 96
      << "}";
  }
  p << "]}";
  return p.str();
}

/// Seconds the engine alone takes for `blocks` blocks of the same patch:
/// back to back, or `paced` one per period of wall time, as the server
/// calls the callback (the time counted is the blocks' alone).
double OfflineSeconds(const qhost::Module& module, const qhost::Patch& patch,
                      const qhost::RenderSettings& settings, uint64_t blocks, bool paced) {
  qhost::Engine engine(module, patch, settings);
  qhost::Score score(engine, patch, settings, qhost::Score::kEndless);
  std::vector<double> out(kPeriod);
  double* channels[] = {out.data()};
  const auto period = std::chrono::duration<double>(static_cast<double>(kPeriod) / kRate);
  const auto start = Clock::now();
  std::chrono::duration<double> busy{0};
  for (uint64_t b = 0; b < blocks; ++b) {
    if (paced) {
      std::this_thread::sleep_until(
          start + std::chrono::duration_cast<Clock::duration>(period * static_cast<double>(b)));
    }
    const auto from = Clock::now();
    engine.Process(score.Queue(engine, b * kPeriod, kPeriod), channels);
    busy += Clock::now() - from;
  }
  return busy.count();
}

void BM_PlayVoices(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const qhost::Module module(ModulePath());
  const qhost::Patch patch = qhost::ParsePatch(HeldNotes(voices), "held.json");
  qtest::JackServer server(kRate, kPeriod);
  double mean = 0, largest = 0, offline = 0, paced = 0;
  uint64_t xruns = 0;
  for (auto _ : state) {
    qhost::JackClient client("bench", server.name());
    qhost::RenderOverrides o;
    o.sampleRate = static_cast<int>(client.sampleRate());
    o.blockSize = static_cast<int>(client.periodFrames());
    const qhost::RenderSettings settings = qhost::ResolveSettings(patch, o);
    qhost::LivePlayer player(client, module, patch, settings, false, qhost::Score::kEndless,
                             nullptr);
    player.Attach();
    client.Activate();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    client.Deactivate();
    const qhost::LivePlayer::Stats s = player.stats();
    mean = s.meanShare;
    largest = s.largestShare;
    xruns = s.xruns;
    const double period = static_cast<double>(kPeriod) / kRate;
    state.SetIterationTime(mean * period);
    offline =
        OfflineSeconds(module, patch, settings, s.periods, false) / static_cast<double>(s.periods);
    paced =
        OfflineSeconds(module, patch, settings, s.periods, true) / static_cast<double>(s.periods);
  }
  const double period = static_cast<double>(kPeriod) / kRate;
  state.counters["share_mean"] = 100 * mean;
  state.counters["share_max"] = 100 * largest;
  state.counters["per_voice_us"] = 1e6 * mean * period / voices;
  state.counters["voices_at_70"] = voices * 0.7 / mean;
  state.counters["vs_offline"] = mean * period / offline;
  state.counters["vs_paced"] = mean * period / paced;
  state.counters["xruns"] = static_cast<double>(xruns);
}

BENCHMARK(BM_PlayVoices)
    ->Arg(16)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
