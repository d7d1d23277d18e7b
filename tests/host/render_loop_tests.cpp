// The render loop against the definition of a render: envelopes over a
// block against their level at each time, and whole renders against a
// sample-by-sample model (RenderModel.h), bit for bit, in every pin format
// and at several block sizes. Rendering runs on the small test effect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/Module.h"
#include "host/patch/Envelope.h"
#include "host/patch/Patch.h"
#include "host/render/Renderer.h"
#include "tests/host/RenderModel.h"

namespace {

using qhost::Envelope;

/// Bit for bit, NaN payloads and signs of zero included.
::testing::AssertionResult SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) {
    return ::testing::AssertionFailure() << a.size() << " samples against " << b.size();
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) {
      return ::testing::AssertionFailure()
             << "sample " << i << ": " << a[i] << " against " << b[i] << " (of " << a.size() << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(EnvelopeFill, EqualsTheLevelAtEachSampleBitForBit) {
  auto envelope = [](double delay, double attack, double peak, double decay, double sustain,
                     double release, std::optional<double> gate) {
    Envelope e;
    e.delay = delay;
    e.attack = attack;
    e.peak = peak;
    e.decay = decay;
    e.sustain = sustain;
    e.release = release;
    e.gate = gate;
    return e;
  };
  const Envelope cases[] = {
      envelope(0, 0, 1, 2.5, 0, 0, {}),                 // the bell's index
      envelope(0, 0.002, 1, 3.9, 0, 0.5, 3.5),          // the bell's strike, gated
      envelope(0.01, 0.02, -0.7, 0.03, 0.2, 0.05, {}),  // every segment, negative peak
      envelope(0, 0, 1, 0, 0.5, 0, {}),                 // a step to the sustain
      envelope(0.05, 0.01, 1, 0.01, 1, 0.02, 0.02),     // gated before the delay ends
      envelope(0, 0.1, 1, 0.1, 0.3, 0.01, 0.05),        // gated in the attack
      envelope(0, 0, 1, 0, 1, 1.0, 0.06),               // release beyond the end
      envelope(0, 1e-9, 1, 1e-9, 0.25, 0, 0.07),        // segments shorter than a sample
      envelope(0, 0, 1, 0, 1, 0, 0),                    // gated at once
  };
  constexpr double kDuration = 0.1;
  for (const double rate : {7.0, 44100.0, 48000.0}) {
    const auto total = static_cast<std::size_t>(std::ceil(kDuration * rate));
    for (std::size_t c = 0; c < std::size(cases); ++c) {
      std::vector<double> expected(total);
      for (std::size_t i = 0; i < total; ++i) {
        expected[i] = cases[c].At(static_cast<double>(i) / rate, kDuration);
      }
      for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{256}, total}) {
        std::vector<double> got(total);
        for (std::size_t pos = 0; pos < total; pos += block) {
          cases[c].Fill(pos, std::min(block, total - pos), rate, kDuration, got.data() + pos);
        }
        EXPECT_TRUE(SameBits(got, expected))
            << "envelope " << c << ", rate " << rate << ", blocks of " << block;
      }
    }
  }
}

class RenderLoop : public testing::Test {
 protected:
  static void SetUpTestSuite() { module_ = std::make_unique<qhost::Module>(QHOST_FIXTURE_GOOD); }
  static void TearDownTestSuite() { module_.reset(); }

  static std::string PatchText(const std::string& name) {
    std::ifstream in(std::string(QHOST_PATCH_DIR) + "/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  /// The renderer's mix and the model's, for `text` with the overrides.
  static std::pair<std::vector<double>, std::vector<double>> RenderBoth(
      const std::string& text, const qhost::RenderOverrides& o) {
    const qhost::Patch patch = qhost::ParsePatch(text, "p.json");
    const qhost::RenderSettings settings = qhost::ResolveSettings(patch, o);
    qhost::Renderer renderer(*module_, patch, settings);
    qtest::RenderModel model(*module_, patch, settings, renderer.order(), renderer.heard());
    model.Render(0, renderer.totalSamples());
    return {renderer.Render(), model.mix()};
  }

  static inline std::unique_ptr<qhost::Module> module_;
};

TEST_F(RenderLoop, EqualsTheSampleBySampleModel) {
  // An input of every kind of source at once, -0 terms (a -0 sums to +0),
  // a constant-fed amplitude, an unwired one, two heard operators with a
  // gain, a chain fed in reverse patch order.
  const std::string mixed = R"({"sample_rate": 8000, "duration": 0.05,
    "operators": {"c": {"Frequency": 300}, "b": {"Frequency": 451.5}, "a": {"Frequency": 97}},
    "envelopes": {"e": {"delay": 0.004, "attack": 0.01, "peak": 0.8, "decay": 0.02,
                        "sustain": 0.3, "release": 0.01}},
    "wires": [{"from": "a", "to": "b.phase", "gain": 1.7}, {"env": "e", "to": "b.phase"},
              {"const": -0.0, "to": "b.phase"}, {"const": 0.25, "to": "b.phase", "gain": -2},
              {"from": "b", "to": "c.phase", "gain": -0.0}, {"from": "a", "to": "c.phase"},
              {"const": 0.5, "to": "a.ampl"}, {"env": "e", "to": "b.ampl", "gain": 1.1},
              {"const": 0.6, "to": "c.ampl"}, {"const": 0.6, "to": "b.ampl"}],
    "out": ["c", "b"], "gain": 0.7})";
  std::string chain = R"({"sample_rate": 48000, "duration": 0.01, "operators": {)";
  for (int i = 0; i < 8; ++i) {
    chain += (i ? ", \"o" : "\"o") + std::to_string(i) +
             "\": {\"Frequency\": " + std::to_string(100 + 37 * i) + "}";
  }
  chain += "}, \"wires\": [";
  for (int i = 0; i + 1 < 8; ++i) {
    chain += (i ? ", " : "") + std::string("{\"from\": \"o") + std::to_string(i) +
             "\", \"to\": \"o" + std::to_string(i + 1) + ".phase\", \"gain\": 2.5}";
  }
  chain += "]}";
  const std::pair<const char*, std::string> patches[] = {
      {"bell", PatchText("bell.json")},
      {"epiano", PatchText("epiano.json")},
      {"mixed", mixed},
      {"chain", chain},
  };
  for (const auto& [name, text] : patches) {
    for (const char* format : {"int16", "int32", "float32", "float64"}) {
      for (const int block : {1, 7, 256}) {
        qhost::RenderOverrides o;
        o.format = format;
        o.blockSize = block;
        o.duration = 0.02;
        const auto [render, model] = RenderBoth(text, o);
        EXPECT_TRUE(SameBits(render, model)) << name << ", " << format << ", blocks of " << block;
      }
    }
  }
}

}  // namespace
