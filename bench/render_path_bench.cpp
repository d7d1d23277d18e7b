// Cost of quivlet-host's render path (qhost::Renderer::Render) next to the
// module's Process alone, in the same run, per operator-sample.
//
// Three patches, each in every pin format:
//   chain   64 operators, each into the next one's phase (the last one heard,
//           its amplitude from an envelope), blocks of 256;
//   bell    patches/bell.json: two operators, two envelopes, blocks of 256;
//   voices  16 notes held at once on a voice of three operators (two
//           modulators at ratios 1 and 14 into a carrier) with three
//           envelopes, two of them exponential, blocks of 256: 48 instances.
// Each iteration renders 0.5 s at 48 kHz through the loaded module, then
// calls Process alone on as many instances of the module, in the same
// blocks from the same counter, over fixed inputs of the same kind (phase
// of a few tenths of a radian, whole radians for the integer formats;
// amplitude at full scale). Reported per benchmark:
//   render_ns   Render's time per operator-sample (inputs, Process, outputs,
//               mix)
//   process_ns  Process alone, per operator-sample
//   vs_process  render_ns / process_ns
// The module is $QUIVLET_MODULE when set, else the one built alongside.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/Effect.h"
#include "host/core/HostRecorder.h"
#include "host/core/Module.h"
#include "host/core/Operations.h"
#include "host/core/PinSamples.h"
#include "host/patch/Patch.h"
#include "host/render/Renderer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr double kSeconds = 0.5;

std::string ModulePath() {
  const char* fromEnv = std::getenv("QUIVLET_MODULE");
  return fromEnv != nullptr && *fromEnv != '\0' ? fromEnv : QUIVLET_MODULE_PATH;
}

qhost::Module& TheModule() {
  static qhost::Module module(ModulePath());
  return module;
}

/// 64 operators, each into the next one's phase.
std::string ChainPatch() {
  constexpr int kOperators = 64;
  std::ostringstream p;
  p << "{\"block_size\": 256, \"operators\": {";
  for (int i = 0; i < kOperators; ++i) {
    p << (i ? ", " : "") << "\"op" << i << "\": {\"Frequency\": " << 110.0 + 7.25 * i << "}";
  }
  p << "}, \"envelopes\": {\"e\": {\"attack\": 0.01, \"decay\": 1.5, \"sustain\": 0.3}},"
    << " \"wires\": [";
  for (int i = 0; i + 1 < kOperators; ++i) {
    p << "{\"from\": \"op" << i << "\", \"to\": \"op" << i + 1 << ".phase\", \"gain\": 0.8}, ";
  }
  p << "{\"env\": \"e\", \"to\": \"op" << kOperators - 1 << ".ampl\", \"gain\": 0.7}]}";
  return p.str();
}

std::string BellPatch() {
  std::ifstream in(std::string(QUIVLET_PATCH_DIR) + "/bell.json");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// 16 notes of an electric piano voice, held for the whole render.
std::string VoicesPatch() {
  std::ostringstream p;
  p << R"({"block_size": 256, "voices": 16,
    "voice": {"operators": {"body": {"ratio": 1}, "tine": {"ratio": 14}, "carrier": {}},
      "envelopes": {"body_index": {"attack": 0.001, "decay": 0.4, "sustain": 0.25, "curve": "exp"},
                    "tine_index": {"decay": 0.03, "sustain": 0, "curve": "exp"},
                    "level": {"attack": 0.003, "decay": 1.8, "sustain": 0.35, "release": 0.4}},
      "wires": [{"env": "body_index", "to": "body.ampl"}, {"env": "tine_index", "to": "tine.ampl"},
                {"from": "body", "to": "carrier.phase", "gain": 1.8},
                {"from": "tine", "to": "carrier.phase", "gain": 0.7},
                {"env": "level", "to": "carrier.ampl", "gain": 0.8}],
      "out": "carrier"},
    "notes": [)";
  for (int i = 0; i < 16; ++i)
    p << (i ? ", " : "") << R"({"at": 0, "dur": 10, "note": )" << 40 + 3 * i << "}";
  p << "]}";
  return p.str();
}

const qhost::Patch& PatchOf(int64_t which) {
  static const qhost::Patch chain = qhost::ParsePatch(ChainPatch(), "chain");
  static const qhost::Patch bell = qhost::ParsePatch(BellPatch(), "bell.json");
  static const qhost::Patch voices = qhost::ParsePatch(VoicesPatch(), "voices");
  return which == 0 ? chain : which == 1 ? bell : voices;
}

/// The instances a patch's render plays.
std::size_t InstancesOf(const qhost::Patch& patch) {
  return patch.operators.size() +
         (patch.voice ? patch.voice->operators.size() * static_cast<std::size_t>(patch.play.voices)
                      : 0);
}

constexpr const char* kPatchNames[] = {"chain ", "bell ", "voices "};

constexpr const char* kFormats[] = {"int16", "int32", "float32", "float64"};

/// Instances of the module that render fixed inputs block by block, as
/// many as the patch has operators.
class ProcessAlone {
 public:
  ProcessAlone(std::size_t instances, qhost::SampleFormat format, std::size_t block)
      : phase_(format, block), ampl_(format, block), out_(format, block), block_(block) {
    const qhost::FormatInfo& info = qhost::Info(format);
    std::mt19937 g(7);
    std::uniform_real_distribution<double> tenths(-0.8, 0.8);
    for (std::size_t i = 0; i < block; ++i) {
      phase_.Set(i, tenths(g));  // rounded to whole radians for the integer formats
      ampl_.Set(i, info.fullScale);
    }
    inputs_[0] = phase_.record();
    inputs_[1] = ampl_.record();
    outputs_[0] = out_.record();
    for (std::size_t k = 0; k < instances; ++k) {
      auto& r = recorders_.emplace_back(std::make_unique<qhost::HostRecorder>());
      r->pinTypeAnswer = static_cast<int32_t>(info.flag);
      r->sampleRateAnswer = kRate;
      effects_.push_back(std::make_unique<qhost::Effect>(TheModule(), *r));
      qhost::ops::SampleRateChanged(effects_.back()->get(), kRate, 1);
      qhost::ops::PinTypeChanged(effects_.back()->get(), static_cast<int32_t>(info.flag), 1);
    }
  }

  /// Renders `samples` on every instance from counter 0; returns seconds.
  double Run(std::size_t samples) {
    for (auto& e : effects_) qhost::ops::Reset(e->get());
    const Clock::time_point t = Clock::now();
    for (std::size_t pos = 0; pos < samples; pos += block_) {
      const std::size_t n = std::min(block_, samples - pos);
      phase_.SetCount(n);
      ampl_.SetCount(n);
      out_.SetCount(n);
      for (auto& e : effects_) {
        benchmark::DoNotOptimize(qhost::ops::Process(e->get(), inputs_, outputs_));
      }
    }
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(Clock::now() - t).count();
  }

 private:
  qhost::PinBuffer phase_, ampl_, out_;
  ta::BufferRecord* inputs_[2] = {};
  ta::BufferRecord* outputs_[1] = {};
  std::size_t block_;
  std::vector<std::unique_ptr<qhost::HostRecorder>> recorders_;
  std::vector<std::unique_ptr<qhost::Effect>> effects_;
};

void BM_RenderPath(benchmark::State& state) {
  const qhost::Patch& patch = PatchOf(state.range(0));
  qhost::RenderOverrides overrides;
  overrides.format = kFormats[state.range(1)];
  overrides.sampleRate = kRate;
  overrides.duration = kSeconds;
  const qhost::RenderSettings settings = qhost::ResolveSettings(patch, overrides);
  const std::size_t instances = InstancesOf(patch);
  ProcessAlone alone(instances, settings.format, static_cast<std::size_t>(settings.blockSize));

  double render = 0, process = 0;
  std::size_t operatorSamples = 0;
  for (auto _ : state) {
    qhost::Renderer renderer(TheModule(), patch, settings);
    const Clock::time_point t = Clock::now();
    std::vector<double> mix = renderer.Render();
    benchmark::DoNotOptimize(mix.data());
    const double seconds = std::chrono::duration<double>(Clock::now() - t).count();
    render += seconds;
    state.SetIterationTime(seconds);
    process += alone.Run(renderer.totalSamples());
    operatorSamples += renderer.totalSamples() * instances;
  }
  const double n = static_cast<double>(operatorSamples);
  state.counters["render_ns"] = render * 1e9 / n;
  state.counters["process_ns"] = process * 1e9 / n;
  state.counters["vs_process"] = render / process;
  state.SetItemsProcessed(static_cast<int64_t>(operatorSamples));
  state.SetLabel(std::string(kPatchNames[state.range(0)]) + kFormats[state.range(1)]);
}

void Cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"patch", "format"})->UseManualTime()->Unit(benchmark::kMillisecond);
  for (int64_t patch : {0, 1, 2}) {
    for (int64_t format = 0; format < 4; ++format) b->Args({patch, format});
  }
}

BENCHMARK(BM_RenderPath)->Apply(Cases);

}  // namespace

BENCHMARK_MAIN();
