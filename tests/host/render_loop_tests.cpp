// The render loop against the definition of a render: envelopes over a
// block against their level at each time, and whole renders against a
// sample-by-sample model (RenderModel.h), bit for bit, in every pin format
// and at several block sizes. Rendering runs on the small test effect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "host/core/Module.h"
#include "host/patch/Envelope.h"
#include "host/patch/Patch.h"
#include "host/render/Renderer.h"
#include "tests/host/RenderModel.h"
#include "tests/support/SameBits.h"

namespace {

using qhost::Envelope;

using qtest::SameBits;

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

TEST_F(RenderLoop, FeedbackEqualsTheSampleBySampleModel) {
  const std::pair<const char*, const char*> patches[] = {
      {"self", R"({"operators": {"saw": {"Frequency": 220}},
         "wires": [{"from": "saw", "to": "saw.phase", "gain": 1.3, "feedback": true}]})"},
      // A loop closed by feedback, fed from before it and feeding one after
      // it; the loop's own order follows its plain wire (a before b).
      {"loop", R"({"operators": {"after": {"Frequency": 300}, "b": {"Frequency": 660},
                                "a": {"Frequency": 440}, "before": {"Frequency": 5}},
         "envelopes": {"e": {"attack": 0.005, "decay": 0.01, "sustain": 0.4}},
         "wires": [{"from": "a", "to": "b.phase", "gain": 2},
                   {"from": "b", "to": "a.phase", "gain": 0.9, "feedback": true},
                   {"from": "before", "to": "a.phase", "gain": 0.5},
                   {"env": "e", "to": "a.ampl"}, {"const": 0.1, "to": "b.phase"},
                   {"from": "b", "to": "after.phase", "gain": 1.5}],
         "out": ["after", "b"]})"},
      // A feedback wire that closes no loop: a delay of one sample.
      {"delay", R"({"operators": {"b": {"Frequency": 70}, "a": {"Frequency": 90}},
         "wires": [{"from": "a", "to": "b.phase", "gain": 3, "feedback": true},
                   {"from": "a", "to": "b.ampl", "gain": 0.5}]})"},
      // Two loops, one through the amplitude, one feeding the other.
      {"two", R"({"operators": {"p": {"Frequency": 110}, "q": {"Frequency": 165}},
         "wires": [{"from": "p", "to": "p.ampl", "gain": 0.7, "feedback": true},
                   {"const": 0.5, "to": "p.ampl"},
                   {"from": "q", "to": "q.phase", "feedback": true},
                   {"from": "p", "to": "q.phase", "gain": 0.25, "feedback": true}]})"},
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

// The loop of an operator into its own phase, written out: each sample is
// the sine of its own argument plus the previous sample times the gain
// (the test effect's sine is the C library's here).
TEST_F(RenderLoop, SelfFeedbackIsItsOwnPreviousSampleInThePhase) {
  const qhost::Patch patch = qhost::ParsePatch(
      R"({"sample_rate": 48000, "duration": 0.05, "format": "float64", "block_size": 100,
          "operators": {"saw": {"Frequency": 220}},
          "wires": [{"from": "saw", "to": "saw.phase", "gain": 1.3, "feedback": true}]})",
      "p.json");
  qhost::Renderer renderer(*module_, patch, qhost::ResolveSettings(patch, {}));
  const std::vector<double> out = renderer.Render();
  ASSERT_EQ(renderer.heard(), std::vector<std::string>{"saw"});  // itself is no other
  std::vector<double> expected;
  double previous = 0.0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double phase = 0.0 + previous * 1.3;
    previous = std::sin(static_cast<double>(i) / 48000 * 6.283185307179586 * 220 + phase) * 1.0;
    expected.push_back(previous);
  }
  EXPECT_TRUE(SameBits(out, expected));
}

// Events at sample 0, within a block, at a block's edge, two at one sample
// (applied in patch order: the later wins), on a feedback loop's operator;
// against the model rendered in parts with each change made by hand
// between them.
TEST_F(RenderLoop, AutomationEqualsTheRenderDoneByHandInParts) {
  const std::string text = R"({"sample_rate": 8000, "duration": 0.05,
    "operators": {"mod": {"Frequency": 700}, "car": {"Frequency": 500}},
    "wires": [{"from": "mod", "to": "car.phase", "gain": 2},
              {"from": "car", "to": "car.phase", "gain": 0.5, "feedback": true}],
    "automation": [{"at": 0.0101, "op": "car", "Frequency": 330},
                   {"at": 0.0, "op": "mod", "Frequency": 350},
                   {"at": 0.032, "op": "car", "Octave - Semitones - Cents": [5, 0, 0]},
                   {"at": 0.02, "op": "mod", "Mute": 1},
                   {"at": 0.032, "op": "car", "Frequency": 200},
                   {"at": 0.04, "op": "mod", "Mute": 0},
                   {"at": 0.0300625, "op": "mod", "Frequency": 420}],
    "out": "car"})";
  // The events' samples: round(at × 8000), a half going up (0.0300625 s
  // is 240.5 samples: 241).
  const std::vector<std::pair<
      std::size_t, std::vector<std::tuple<std::string, std::string, std::vector<double>>>>>
      parts = {
          {0, {{"mod", "Frequency", {350}}}},
          {81, {{"car", "Frequency", {330}}}},
          {160, {{"mod", "Mute", {1}}}},
          {241, {{"mod", "Frequency", {420}}}},
          {256, {{"car", "Octave - Semitones - Cents", {5, 0, 0}}, {"car", "Frequency", {200}}}},
          {320, {{"mod", "Mute", {0}}}}};
  for (const char* format : {"int16", "float32", "float64"}) {
    for (const int block : {1, 64, 100, 256, 4096}) {
      qhost::RenderOverrides o;
      o.format = format;
      o.blockSize = block;
      const qhost::Patch patch = qhost::ParsePatch(text, "p.json");
      const qhost::RenderSettings settings = qhost::ResolveSettings(patch, o);
      qhost::Renderer renderer(*module_, patch, settings);
      qtest::RenderModel model(*module_, patch, settings, renderer.order(), renderer.heard());
      std::size_t done = 0;
      for (const auto& [at, changes] : parts) {
        model.Render(done, at);
        for (const auto& [op, property, value] : changes) model.Set(op, property, value);
        done = at;
      }
      model.Render(done, renderer.totalSamples());
      EXPECT_TRUE(SameBits(renderer.Render(), model.mix())) << format << ", blocks of " << block;
    }
  }
}

struct Warned {
  const char* settings;  // the operator's initial properties
  const char* events;    // its automation events
  std::vector<std::string> warnings;
};

// Each setting is read back; what the module stored otherwise is said once
// per operator, property and value, at the line of the value.
TEST_F(RenderLoop, SettingsTheModuleChangesAreReportedOnce) {
  const Warned cases[] = {
      {R"("Frequency": 20000)",
       "",
       {"p.json:2: warning: c: Frequency 20000 is above the module's range; it plays 16267.365 "
        "Hz"}},
      {R"("Frequency": 0.001)",
       "",
       {"p.json:2: warning: c: Frequency 0.001 is below the module's range; it plays "
        "0.007984178628557988 Hz"}},
      {R"("Octave - Semitones - Cents": [5, 0.7, 17.6])",
       "",
       {"p.json:2: warning: c: semitone 0.7 is played as 0",
        "p.json:2: warning: c: cents 17.6 is played as 17"}},
      {R"("Octave - Semitones - Cents": [12.7, 5, -70])",
       "",
       {"p.json:2: warning: c: octave 12.7 is above the module's range; it plays 9",
        "p.json:2: warning: c: cents -70 is below the module's range; it plays -50"}},
      // What the module keeps as asked gives no word: whole notes, a mute,
      // a frequency within range.
      {R"("Octave - Semitones - Cents": [-11, 0, 0], "Mute": 1)",
       R"({"at": 0.01, "op": "c", "Frequency": 1000},
          {"at": 0.02, "op": "c", "Octave - Semitones - Cents": [5, 11, 21]})",
       {}},
      // Once per operator and property, initial settings and events alike;
      // another value of the property is another warning; events said
      // where they are played.
      {R"("Frequency": 30000)",
       R"({"at": 0.01, "op": "c", "Frequency": 20000},
          {"at": 0.02, "op": "c", "Octave - Semitones - Cents": [4, 9.5, 0]},
          {"at": 0.03, "op": "c", "Octave - Semitones - Cents": [4, 9.25, 3.5]})",
       {"p.json:2: warning: c: Frequency 30000 is above the module's range; it plays 16267.365 Hz",
        "p.json:4: warning: c: semitone 9.5 is played as 9",
        "p.json:5: warning: c: cents 3.5 is played as 3"}},
  };
  for (const Warned& c : cases) {
    const std::string text = std::string("{\"duration\": 0.05, \"operators\": {\"c\":\n {") +
                             c.settings + "}},\n \"automation\": [" + c.events + "]}";
    const qhost::Patch patch = qhost::ParsePatch(text, "p.json");
    qhost::Renderer renderer(*module_, patch, qhost::ResolveSettings(patch, {}));
    renderer.Render();
    EXPECT_EQ(renderer.warnings(), c.warnings) << text;
  }
}

// An event applies from the sample nearest to its time; one nearest to the
// sample after the last is not played.
TEST_F(RenderLoop, EventsAfterTheEndAreSaidAndNotPlayed) {
  const qhost::Patch patch = qhost::ParsePatch(
      R"({"duration": 0.01, "sample_rate": 1000, "format": "float64",
          "operators": {"c": {"Frequency": 100}},
          "automation": [{"at": 0.0084, "op": "c", "Mute": 1},
                         {"at": 0.0098, "op": "c", "Mute": 0}]})",
      "p.json");
  qhost::Renderer renderer(*module_, patch, qhost::ResolveSettings(patch, {}));
  EXPECT_EQ(renderer.warnings(),
            std::vector<std::string>{"p.json:4: warning: the automation event at 0.0098 s comes "
                                     "after the end of the render (0.01 s); it is not played"});
  const std::vector<double> out = renderer.Render();
  ASSERT_EQ(out.size(), 10u);
  EXPECT_NE(out[7], 0.0);
  EXPECT_EQ(out[8], 0.0);  // muted from 8.4 ms, nearest to sample 8
  EXPECT_EQ(out[9], 0.0);  // 9.8 ms is nearest to sample 10
}

}  // namespace
