// Patches, rendering and output files of the host tool. Rendering runs on
// the small test effect, whose oscillator is complete, so that these tests
// exercise the host's own work: wiring, order, scaling and files.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "Module.h"
#include "Patch.h"
#include "Picture.h"
#include "Renderer.h"
#include "WavFile.h"

namespace {

namespace fs = std::filesystem;
using qhost::ParsePatch;
using qhost::PatchError;
using qhost::SampleFormat;

// The tone test compares samples for exact equality, so the digits of this constant matter: a
// shorter value would still pass the tests with a tolerance but fail that one.
constexpr double kTwoPi = 6.283185307179586;

// Returns the empty string when the text parses, so a caller looking for a non-empty fragment
// fails on text that was wrongly accepted. Exceptions of other types are not caught here and fail
// the test through gtest.
std::string PatchErrorOf(const std::string& text) {
  try {
    ParsePatch(text, "p.json");
  } catch (const PatchError& e) {
    return e.what();
  }
  return "";
}

TEST(Patch, ReadsOperatorsEnvelopesWiresWithComments) {
  const auto p = ParsePatch(R"(// a comment
{
  "sample_rate": 44100, /* inline */ "duration": 0.5, "format": "int16",
  "operators": { "m": {"Frequency": 3}, "c": {"Octave - Semitones - Cents": [4, 9, 0]} },
  "envelopes": { "e": {"attack": 0.1, "sustain": 0.5} },
  "wires": [ {"from": "m", "to": "c.phase", "gain": 2}, {"const": 0.5, "to": "m.ampl"},
             {"env": "e", "to": "c.ampl"} ],
  "out": "c"
})",
                            "p.json");
  EXPECT_EQ(p.sampleRate, 44100);
  EXPECT_EQ(p.format, "int16");
  ASSERT_EQ(p.operators.size(), 2u);
  EXPECT_EQ(p.operators[0].name, "m");  // order of the text, not of the keys
  EXPECT_EQ(p.operators[0].line, 4);
  ASSERT_EQ(p.operators[1].properties.size(), 1u);
  EXPECT_EQ(p.operators[1].properties[0].second.numbers, (std::vector<double>{4, 9, 0}));
  ASSERT_EQ(p.wires.size(), 3u);
  EXPECT_EQ(p.wires[0].source, qhost::Wire::Source::kOperator);
  EXPECT_EQ(p.wires[0].toOperator, "c");
  EXPECT_EQ(p.wires[0].toPin, "phase");
  EXPECT_EQ(p.wires[0].gain, 2);
  EXPECT_EQ(p.wires[1].value, 0.5);
  EXPECT_EQ(p.wires[2].line, 7);
  // The patch gives "out" as a plain string, which must arrive as a list of one name.
  EXPECT_EQ(p.heard, std::vector<std::string>{"c"});
}

TEST(Patch, ErrorsNameFileLineAndProblem) {
  struct Case {
    const char* text;
    const char* fragment;
  };
  const Case cases[] = {
      {"{\n  \"operators\": {\"a\": {}},\n  \"wires\": [\n", "p.json:3: not valid JSON"},
      {"{\"operators\": {\"a\": {}},\n \"colour\": 1}", "p.json:2: unknown field 'colour'"},
      {"{\"operators\": {\"a\": {}},\n\"wires\": [\n {\"from\": \"b\", \"to\": \"a.phase\"}]}",
       "p.json:3: wire from unknown operator 'b'"},
      {"{\"operators\": {\"a\": {}},\n\"wires\": [{\"const\": 1,\n \"to\": \"z.ampl\"}]}",
       "p.json:2: wire into unknown operator 'z'"},
      {"{\"operators\": {\"a\": {}}, \"wires\": [{\"const\": 1, \"to\": \"a\"}]}",
       "must be OPERATOR.INPUT"},
      {"{\"operators\": {\"a\": {}}, \"wires\": [{\"to\": \"a.phase\"}]}",
       "exactly one of \"from\", \"const\", \"env\""},
      {"{\"operators\": {\"a\": {\"Frequency\": \"high\"}}}",
       "property 'Frequency' must be a number"},
      {"{\"operators\": {\"a\": {}}, \"envelopes\": {\"e\": {\"atack\": 1}}}",
       "unknown envelope field 'atack'"},
      {"{\"operators\": {\"a\": {}}, \"envelopes\": {\"e\": {\"decay\": -1}}}",
       "'decay' must be a finite number >= 0"},
      {"{\"operators\": {\"a\": {}},\n\"out\": [\"b\"]}", "p.json:2: 'out' names unknown operator"},
      {"{\"sample_rate\": 0, \"operators\": {\"a\": {}}}", "'sample_rate' must be"},
      {"{\"duration\": -1, \"operators\": {\"a\": {}}}", "'duration' must be"},
      {"{\"operators\": {}}", "'operators' must be an object"},
      {"[1, 2]", "a patch must be a JSON object"},
      {"", "not valid JSON"},
  };
  for (const Case& c : cases) {
    const std::string message = PatchErrorOf(c.text);
    EXPECT_NE(message.find(c.fragment), std::string::npos) << c.text << "\n  -> " << message;
    // The message must stay on one line even when the patch text spans several.
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

TEST(Patch, UnreadableFileIsAnError) {
  EXPECT_THROW(qhost::LoadPatch("/nonexistent/patch.json"), PatchError);
  // A directory is a separate case from a missing file: on Linux it can often be opened as a
  // stream, and only reading from it fails.
  EXPECT_THROW(qhost::LoadPatch(fs::temp_directory_path().string()), PatchError);
}

TEST(Envelope, FollowsAttackDecaySustainRelease) {
  qhost::Envelope e;
  e.delay = 0.1;
  e.attack = 0.2;
  e.peak = 1.0;
  e.decay = 0.4;
  e.sustain = 0.5;
  e.release = 0.5;
  e.gate = 1.0;
  // Delay ends at 0.1, attack at 0.3 and decay at 0.7; the gate closes at 1.0, counted from time
  // zero and not from the end of the delay, and release ends at 1.5. Time 0.5 is halfway through
  // the decay from 1.0 to 0.5, hence 0.75; 1.25 is halfway through the release, hence 0.25.
  const std::pair<double, double> points[] = {{0.0, 0.0},  {0.1, 0.0}, {0.2, 0.5},  {0.3, 1.0},
                                              {0.5, 0.75}, {0.7, 0.5}, {0.99, 0.5}, {1.25, 0.25},
                                              {1.5, 0.0},  {3.0, 0.0}};
  for (auto [t, level] : points) EXPECT_NEAR(e.At(t, 10.0), level, 1e-12) << t;
  // Without a gate the release ends with the render.
  e.gate.reset();
  // With a render of 2.0 and a release of 0.5, the release starts at 1.5, so 1.75 is its midpoint.
  // Time 1.0, where the gate closed before, is now still at the sustain level.
  EXPECT_NEAR(e.At(1.75, 2.0), 0.25, 1e-12);
  EXPECT_NEAR(e.At(1.0, 2.0), 0.5, 1e-12);
}

class RenderTest : public testing::Test {
 protected:
  // The module is loaded once and shared by the tests of this suite; each call of Render builds
  // its own Renderer on it.
  static void SetUpTestSuite() { module_ = std::make_unique<qhost::Module>(QHOST_FIXTURE_GOOD); }
  static void TearDownTestSuite() { module_.reset(); }

  // With default overrides the settings of the patch stand. Errors are left to reach the caller,
  // which the module-level error test relies on.
  static std::vector<double> Render(const std::string& text, qhost::RenderOverrides o = {}) {
    const auto patch = ParsePatch(text, "p.json");
    qhost::Renderer renderer(*module_, patch, qhost::ResolveSettings(patch, o));
    return renderer.Render();
  }

  static inline std::unique_ptr<qhost::Module> module_;
};

TEST_F(RenderTest, ToneIsTheSineAtItsFrequency) {
  const auto out = Render(R"({"sample_rate": 8000, "duration": 0.1, "format": "float64",
                              "operators": {"o": {"Frequency": 1000}}})");
  ASSERT_EQ(out.size(), 800u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Exact equality is possible because float64 output needs no rounding to a narrower format. It
    // also ties the test to this order of operations, since regrouping the product can change the
    // last bit.
    ASSERT_EQ(out[i], std::sin(static_cast<double>(i) / 8000 * kTwoPi * 1000)) << i;
  }
}

TEST_F(RenderTest, FrequencyModulationFeedsTheModulatorIntoThePhase) {
  // Written carrier first: the host must still process the modulator first.
  const char* patch = R"({"sample_rate": 48000, "duration": 0.05, "format": "float64",
    "block_size": 100,
    "operators": {"car": {"Frequency": 500}, "mod": {"Frequency": 700}},
    "wires": [{"from": "mod", "to": "car.phase", "gain": 2.5},
              {"const": 0.5, "to": "car.ampl"}]})";
  const auto out = Render(patch);
  ASSERT_EQ(out.size(), 2400u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / 48000;
    const double mod = std::sin(t * kTwoPi * 700);
    // The modulator adds to the phase in radians, scaled by the wire's gain. The patch names no
    // "out", and the expected value holds the carrier alone: an operator that feeds another is not
    // in the default mix.
    EXPECT_NEAR(out[i], 0.5 * std::sin(t * kTwoPi * 500 + 2.5 * mod), 1e-12) << i;
  }
  // Block size does not change the result.
  qhost::RenderOverrides one;
  one.blockSize = 1;
  qhost::RenderOverrides big;
  // Larger than the 2400 samples of the render, so everything fits in one block, against 24 blocks
  // at the patch's size of 100.
  big.blockSize = 4096;
  EXPECT_EQ(Render(patch, one), out);
  EXPECT_EQ(Render(patch, big), out);
}

TEST_F(RenderTest, IntegerFormatsScaleAmplitudeToFullScale) {
  const char* patch = R"({"sample_rate": 48000, "duration": 0.02,
    "operators": {"o": {"Frequency": 1000}}, "envelopes": {"h": {"sustain": 0.5}},
    "wires": [{"env": "h", "to": "o.ampl"}]})";
  for (const char* format : {"int16", "int32", "float32", "float64"}) {
    qhost::RenderOverrides o;
    o.format = format;
    const auto out = Render(patch, o);
    double peak = 0;
    for (double v : out) peak = std::max(peak, std::fabs(v));
    // At 48000 Hz a 1000 Hz sine has 48 samples per cycle, so sample 12 falls on the crest and the
    // true peak is seen. The tolerance leaves room for an int16 step of about 3e-5.
    EXPECT_NEAR(peak, 0.5, 1e-4) << format;
  }
}

TEST_F(RenderTest, MixesTheHeardOperatorsWithTheGain) {
  const char* patch = R"({"sample_rate": 1000, "duration": 0.01, "format": "float64",
    "operators": {"a": {"Frequency": 10}, "b": {"Frequency": 20}}})";
  const auto both = Render(patch);  // default: both heard, gain 1/2
  qhost::RenderOverrides onlyA;
  // Naming one operator and a gain of 1 replaces both defaults, so the tone comes out alone and
  // unhalved.
  onlyA.heard = {"a"};
  onlyA.gain = 1.0;
  const auto a = Render(patch, onlyA);
  for (std::size_t i = 0; i < both.size(); ++i) {
    const double t = static_cast<double>(i) / 1000;
    EXPECT_NEAR(both[i], 0.5 * (std::sin(t * kTwoPi * 10) + std::sin(t * kTwoPi * 20)), 1e-12);
    EXPECT_NEAR(a[i], std::sin(t * kTwoPi * 10), 1e-12);
  }
}

TEST_F(RenderTest, ModuleLevelErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* fragment;
  };
  // These texts parse without error; the faults show only when the patch meets the module's
  // properties and inputs or the operators are put in order. In the last case each operator needs
  // the other's output first, so no order exists.
  const Case cases[] = {
      {"{\"operators\": {\"o\":\n {\"Frequncy\": 3}}}",
       "p.json:2: operator 'o': the module has no property 'Frequncy' (it registers: Octave"},
      {"{\"operators\": {\"o\": {}},\n \"wires\": [{\"const\": 1, \"to\": \"o.amp\"}]}",
       "p.json:2: operator 'o' has no input 'amp' (inputs: phase, ampl)"},
      {"{\"operators\": {\"o\": {\"Frequency\": [1, 2]}}}", "property 'Frequency' takes 1 number"},
      {"{\"operators\": {\"o\": {\"Mute\": 0.5}}}", "property 'Mute' takes a whole number"},
      {"{\"operators\": {\"o\": {\"Pin Type\": 1}}}", "set by the host from the sample format"},
      {"{\"operators\": {\"a\": {}, \"b\": {}},\n \"wires\": [{\"from\": \"a\", \"to\": "
       "\"b.phase\"},\n {\"from\": \"b\", \"to\": \"a.phase\"}]}",
       "wiring loop"},
  };
  for (const Case& c : cases) {
    std::string message;
    try {
      Render(c.text);
    } catch (const PatchError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.fragment), std::string::npos) << c.text << "\n  -> " << message;
  }
  const auto patch = ParsePatch("{\"operators\": {\"o\": {}}}", "p.json");
  qhost::RenderOverrides o;
  o.format = "int8";
  // The format is rejected while settings are resolved, before a Renderer is built.
  EXPECT_THROW(qhost::ResolveSettings(patch, o), PatchError);
}

class OutputTest : public testing::Test {
 protected:
  void SetUp() override {
    // The test name keeps the directories of different tests apart. The tests count the entries in
    // it, so nothing but the code under test may write there.
    dir_ = fs::temp_directory_path() /
           ("qhost-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(OutputTest, WavKeepsTheSampleFormatAndTheSamples) {
  const std::vector<double> samples = {0.0, 0.5, -0.5, 1.0, -1.0, 0.25};
  struct Case {
    SampleFormat format;
    int subtype;
    // Largest allowed error per sample. libsndfile divides int16 values by 32768 on reading, so
    // 1.0, stored as at most 32767, returns about 3.05e-5 low, just within 1/32767. The samples
    // are exact in binary floating point, so the float formats get no allowance.
    double tolerance;
  };
  for (const Case& c : {Case{SampleFormat::kInt16, SF_FORMAT_PCM_16, 1.0 / 32767},
                        Case{SampleFormat::kInt32, SF_FORMAT_PCM_32, 1e-9},
                        Case{SampleFormat::kFloat32, SF_FORMAT_FLOAT, 0},
                        Case{SampleFormat::kFloat64, SF_FORMAT_DOUBLE, 0}}) {
    // The four rounds share one name, so each write must replace the previous file, and the count
    // at the end is one.
    const std::string path = (dir_ / "t.wav").string();
    qhost::WriteWav(path, samples, 22050, c.format);
    // libsndfile expects the format field to be zero when a file is opened for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.samplerate, 22050);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | c.subtype);
    std::vector<double> back(samples.size());
    EXPECT_EQ(sf_read_double(f, back.data(), static_cast<sf_count_t>(back.size())),
              static_cast<sf_count_t>(back.size()));
    sf_close(f);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      EXPECT_NEAR(back[i], samples[i], c.tolerance + 1e-12) << qhost::Info(c.format).name << i;
    }
  }
  // Only the finished file is left in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(OutputTest, UnwritablePathLeavesNothingBehind) {
  const std::string missingDir = (dir_ / "no" / "such" / "dir" / "x.wav").string();
  EXPECT_THROW(qhost::WriteWav(missingDir, {0.0}, 8000, SampleFormat::kFloat32),
               std::runtime_error);
  // Here the target is an existing directory, so the failure comes from the name itself and not
  // from a missing parent.
  EXPECT_THROW(qhost::WriteWav(dir_.string(), {0.0}, 8000, SampleFormat::kFloat32),
               std::runtime_error);
  EXPECT_THROW(qhost::CheckWritable(missingDir), std::runtime_error);
  // Zero entries shows that no partial file was left and that the missing parent directories were
  // not created.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
}

TEST_F(OutputTest, PictureIsAPngAndTheSpectrumPeaksAtTheTone) {
  std::vector<double> tone(8192);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    // The tone makes exactly 1024 whole cycles in the 8192 samples, so its energy centres on one
    // bin instead of falling between two.
    tone[i] = std::sin(kTwoPi * 1024.0 * static_cast<double>(i) / 8192.0);  // bin 1024 of 8192
  }
  const auto db = qhost::MagnitudeSpectrumDb(tone, tone.size());
  // A real signal of 8192 samples has 8192 / 2 + 1 distinct bins, from zero to half the sample
  // rate.
  ASSERT_EQ(db.size(), 4097u);
  const auto peak = std::max_element(db.begin(), db.end()) - db.begin();
  EXPECT_EQ(peak, 1024);
  EXPECT_NEAR(db[1024], 0.0, 0.05);  // a full-scale sine reads 0 dB
  EXPECT_LT(db[2000], -100);

  const std::string path = (dir_ / "p.png").string();
  qhost::DrawPicture(path, tone, 8192, {});
  std::ifstream in(path, std::ios::binary);
  // Zeroed so that a file that cannot be opened or is too short fails the comparison instead of
  // reading unset bytes.
  char signature[8] = {};
  in.read(signature, 8);
  // The first byte of a PNG signature is not a letter; the three letters follow it.
  EXPECT_EQ(std::string(signature + 1, 3), "PNG");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
