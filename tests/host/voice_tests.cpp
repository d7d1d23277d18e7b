// The instrument: notes played by a patch's voice, at the module's own
// pitches; chords on separate voices; a sounding voice taken over; legato,
// glide, vibrato, pitch bend and continuous automation without a jump of
// the waveform; a MIDI file against the same notes written out; wire gains
// stepped and ramped; stereo; and every voice patch the same whatever the
// blocks. Rendering runs on the small test effect (whose sine here is the
// C library's), and the note position pitch on the module itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/Module.h"
#include "host/patch/Note.h"
#include "host/patch/Patch.h"
#include "host/reference/PitchRules.h"
#include "host/render/EnvelopeRun.h"
#include "host/render/Renderer.h"
#include "tests/support/SameBits.h"

namespace {

namespace fs = std::filesystem;

constexpr double kTwoPi = 6.283185307179586;

using qtest::SameBits;

/// The largest |x[i] - x[i - 1]| for i in [from, to).
double LargestStep(const std::vector<double>& x, std::size_t from, std::size_t to) {
  double largest = 0;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i) {
    largest = std::max(largest, std::fabs(x[i] - x[i - 1]));
  }
  return largest;
}

/// The largest first difference of a full-scale sine at `f` Hz.
double SineStep(double f, double rate) {
  return 2 * std::sin(kTwoPi * f / rate / 2);
}

struct Rendered {
  std::vector<double> samples;
  std::vector<std::string> warnings;
  std::size_t voicesUsed = 0;
  int channels = 1;
};

class Voices : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    effect_ = std::make_unique<qhost::Module>(QHOST_FIXTURE_GOOD);
    module_ = std::make_unique<qhost::Module>(QUIVLET_MODULE_PATH);
  }
  static void TearDownTestSuite() {
    effect_.reset();
    module_.reset();
  }

  static Rendered RenderOn(const qhost::Module& module, const std::string& text,
                           const qhost::RenderOverrides& o = {},
                           const std::string& file = "p.json") {
    const qhost::Patch patch = qhost::ParsePatch(text, file);
    qhost::Renderer renderer(module, patch, qhost::ResolveSettings(patch, o));
    Rendered r;
    r.samples = renderer.Render();
    r.warnings = renderer.warnings();
    r.voicesUsed = renderer.voicesUsed();
    r.channels = renderer.channels();
    return r;
  }
  static Rendered Render(const std::string& text, const qhost::RenderOverrides& o = {}) {
    return RenderOn(*effect_, text, o);
  }
  static qhost::RenderOverrides Blocks(int block) {
    qhost::RenderOverrides o;
    o.blockSize = block;
    return o;
  }

  static inline std::unique_ptr<qhost::Module> effect_;
  static inline std::unique_ptr<qhost::Module> module_;
};

// A note's pitch is what the module plays for its note position: at ratio
// 1 the render is the module's own rendering of that note position from
// the note-on, bit for bit; at another ratio or with a detune it is the
// frequency of that note times the ratio and the detune.
TEST_F(Voices, NotesPlayTheModulesOwnPitch) {
  struct Case {
    const char* note;        // as the voice's note
    const char* properties;  // of one operator playing the same by itself
    const char* op;          // the voice's operator
  };
  const double c5 = qhost::reference::PitchToFrequency(5, 0, 0);
  char ratio2[64], detuned[64];
  std::snprintf(ratio2, sizeof(ratio2), "\"Frequency\": %.17g", 2 * c5);
  std::snprintf(detuned, sizeof(detuned), "\"Frequency\": %.17g",
                qhost::reference::PitchToFrequency(4, 9, 0) * std::pow(2.0, 7.0 / 1200));
  const Case cases[] = {
      {"\"A4\"", "\"Octave - Semitones - Cents\": [4, 9, 0]", "{}"},
      {"\"C#5\"", "\"Octave - Semitones - Cents\": [5, 1, 0]", "{}"},
      {"\"Eb3\"", "\"Octave - Semitones - Cents\": [3, 3, 0]", "{}"},
      {"21", "\"Octave - Semitones - Cents\": [0, 9, 0]", "{}"},  // A0 as a MIDI number
      {"[6, 2, 13]", "\"Octave - Semitones - Cents\": [6, 2, 13]", "{}"},
      {"\"C5\"", ratio2, "{\"ratio\": 2}"},
      {"\"A4\"", detuned, "{\"ratio\": 1, \"detune\": 7}"},
  };
  const int at = 1000;  // the note-on's sample
  for (const qhost::Module* module : {module_.get(), effect_.get()}) {
    for (const Case& c : cases) {
      const Rendered alone = RenderOn(*module, std::string(R"({"sample_rate": 8000, "duration": 0.1,
          "format": "float64", "operators": {"o": {)") +
                                                   c.properties + "}}}");
      const Rendered note = RenderOn(
          *module, std::string(R"({"sample_rate": 8000, "duration": 0.225, "format": "float64",
            "voice": {"operators": {"o": )") +
                       c.op + R"(}}, "notes": [{"at": 0.125, "dur": 1, "note": )" + c.note + "}]}");
      ASSERT_EQ(note.samples.size(), at + alone.samples.size()) << c.note;
      for (int i = 0; i < at; ++i) ASSERT_EQ(note.samples[i], 0.0) << c.note << " " << i;
      const std::vector<double> played(note.samples.begin() + at, note.samples.end());
      EXPECT_TRUE(SameBits(played, alone.samples)) << c.note << " " << c.op;
      EXPECT_TRUE(note.warnings.empty()) << note.warnings.front();
    }
  }
}

// Notes at one time each take a voice of their own: the render is the sum
// of each note rendered alone, in the order of the voices; the pool's
// voices are used in turn.
TEST_F(Voices, ChordsPlayOnSeparateVoices) {
  const std::string voice = R"({"sample_rate": 8000, "duration": 0.3, "format": "float64",
    "voice": {"operators": {"m": {"ratio": 3}, "c": {}},
              "envelopes": {"e": {"attack": 0.01, "decay": 0.1, "sustain": 0.4, "release": 0.05}},
              "wires": [{"from": "m", "to": "c.phase", "gain": 2}, {"env": "e", "to": "c.ampl"}]},
    "gain": 0.25, "notes": [)";
  const char* chord[] = {R"({"at": 0.05, "dur": 0.1, "note": "C4"})",
                         R"({"at": 0.05, "dur": 0.15, "note": "E4", "vel": 0.5})",
                         R"({"at": 0.05, "dur": 0.2, "note": "G4"})"};
  const Rendered all = Render(voice + chord[0] + ", " + chord[1] + ", " + chord[2] + "]}");
  EXPECT_EQ(all.voicesUsed, 3u);
  std::vector<double> sum(all.samples.size(), 0.0);
  for (const char* note : chord) {
    const Rendered one = Render(voice + note + "]}");
    ASSERT_EQ(one.samples.size(), sum.size());
    EXPECT_EQ(one.voicesUsed, 1u);
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += one.samples[i];
  }
  EXPECT_TRUE(SameBits(all.samples, sum));
}

// A note that comes while every voice sounds takes over the oldest one's
// voice after a 3 ms fade; one warning says how often.
TEST_F(Voices, TheOldestNoteGivesWayWhenEveryVoiceSounds) {
  const std::string head = R"({"sample_rate": 8000, "duration": 0.3, "format": "float64",
    "voice": {"operators": {"c": {}}}, "voices": 2, "notes": [
      )";
  const char* c4 = R"({"at": 0, "dur": 0.25, "note": "C4"})";
  const char* e4 = R"({"at": 0.05, "dur": 0.2, "note": "E4"})";
  const char* g4 = R"({"at": 0.1, "dur": 0.2, "note": "G4"})";
  const Rendered all = Render(head + c4 + ",\n" + e4 + ",\n" + g4 + "]}");
  EXPECT_EQ(all.warnings,
            std::vector<std::string>{
                "p.json:5: warning: 1 note came while all 2 voices sounded; each took over the "
                "oldest note's voice after a 3 ms fade (more \"voices\" would play them all)"});
  const std::vector<double> c = Render(head + c4 + "]}").samples;
  const std::vector<double> e = Render(head + e4 + "]}").samples;
  const std::vector<double> g = Render(head + g4 + "]}").samples;
  const std::size_t steal = 800, fade = 24;  // 0.1 s, 3 ms at 8 kHz
  for (std::size_t i = 0; i < all.samples.size(); ++i) {
    if (i < steal) {
      ASSERT_EQ(all.samples[i], c[i] + e[i]) << i;
    } else if (i < steal + fade) {
      // The C4 fades out while E4 plays on.
      const double gain = static_cast<double>(steal + fade - i) / static_cast<double>(fade);
      ASSERT_NEAR(all.samples[i] - e[i], c[i] * gain, 1e-15) << i;
    } else {
      // G4 starts when the fade ends.
      ASSERT_EQ(all.samples[i], g[i - fade] + e[i]) << i;
    }
  }
}

struct Change {
  const char* name;
  const char* patch;  // one operator heard at full scale, float64 at 8 kHz
  double highest;     // Hz: the highest frequency it plays
};

// Across every change of pitch of a sounding operator (legato, glide,
// vibrato, pitch bend, continuous automation) the first difference of its
// output is no larger than that of a steady sine at its highest frequency;
// the same change without "continuous" jumps.
TEST_F(Voices, PitchChangesKeepTheWaveformContinuous) {
  const double a4 = 440, c5 = qhost::reference::PitchToFrequency(5, 0, 0);
  const Change changes[] = {
      {"legato", R"("voice": {"operators": {"o": {}}}, "voices": 1, "legato": true,
         "notes": [{"at": 0, "dur": 0.3, "note": "A4"}, {"at": 0.1013, "dur": 0.1, "note": "C5"},
                   {"at": 0.15, "dur": 0.2, "note": "A4"}])",
       c5},
      {"glide", R"("voice": {"operators": {"o": {"ratio": 1.5}}}, "voices": 1, "legato": true,
         "glide": 0.03, "notes": [{"at": 0, "dur": 0.2, "note": "A4"},
                                  {"at": 0.1, "dur": 0.2, "note": "C5"}])",
       1.5 * c5},
      {"vibrato", R"("voice": {"operators": {"o": {}}}, "vibrato": {"rate": 7, "depth": 40},
         "notes": [{"at": 0, "dur": 0.3, "note": "A4"}])",
       a4 * std::pow(2.0, 40.0 / 1200)},
      {"bend", R"("voice": {"operators": {"o": {}}}, "bend_range": 2,
         "notes": [{"at": 0, "dur": 0.3, "note": "A4"}, {"at": 0.05, "bend": 0.5},
                   {"at": 0.1, "bend": 1}, {"at": 0.2, "bend": -0.25}])",
       a4 * std::pow(2.0, 2.0 / 12)},
      {"automation", R"("operators": {"o": {"Frequency": 440}},
         "automation": [{"at": 0.05, "op": "o", "Frequency": 523.25, "continuous": true},
                        {"at": 0.1, "op": "o", "Octave - Semitones - Cents": [4, 7, 0],
                         "continuous": true},
                        {"at": 0.2, "op": "o", "Frequency": 480, "continuous": true}])",
       523.25},
  };
  for (const Change& c : changes) {
    const Rendered r =
        Render(std::string(R"({"sample_rate": 8000, "duration": 0.3, "format": "float64", )") +
               c.patch + "}");
    ASSERT_EQ(r.samples.size(), 2400u) << c.name;
    EXPECT_LE(LargestStep(r.samples, 0, r.samples.size()), SineStep(c.highest, 8000) * (1 + 1e-9))
        << c.name;
  }
  // Without "continuous" the same automation jumps.
  const Rendered jumps = Render(R"({"sample_rate": 8000, "duration": 0.3, "format": "float64",
      "operators": {"o": {"Frequency": 440}},
      "automation": [{"at": 0.05, "op": "o", "Frequency": 523.25}]})");
  EXPECT_GT(LargestStep(jumps.samples, 0, jumps.samples.size()), 2 * SineStep(523.25, 8000));
}

// After a glide of 60 s the waveform's phase is the sum of the glide's
// frequencies: the host's phase within 1e-8 rad of that sum taken in long
// double, at every sample of the second after it.
TEST_F(Voices, ALongGlideKeepsItsPhase) {
  constexpr double kRate = 8000;
  const Rendered r = Render(R"({"sample_rate": 8000, "duration": 62, "format": "float64",
      "voice": {"operators": {"o": {}}}, "voices": 1, "legato": true, "glide": 60,
      "notes": [{"at": 0, "dur": 62, "note": "A2"}, {"at": 1, "dur": 61, "note": "A3"}]})");
  ASSERT_EQ(r.samples.size(), 62 * 8000u);
  const long double from = qhost::reference::PitchToFrequency(2, 9, 0);
  const long double to = qhost::reference::PitchToFrequency(3, 9, 0);
  const std::size_t start = 8000, length = 60 * 8000;
  // Cycles up to each sample: the first note's, then the glide's (linear
  // in cents from the first note's pitch to the second's).
  long double cycles = from * start;
  for (std::size_t j = 0; j < length; ++j) {
    cycles += to * std::exp2l(-1.0L * (1.0L - static_cast<long double>(j) / length));
  }
  double largest = 0;
  for (std::size_t n = start + length; n < r.samples.size(); ++n) {
    const long double turns = (cycles + to * (n - start - length)) / kRate;
    const long double angle =
        2 * 3.14159265358979323846264338327950288L * (turns - std::floor(turns));
    largest = std::max(largest, std::fabs(r.samples[n] - static_cast<double>(std::sin(angle))));
  }
  EXPECT_LT(largest, 1e-8);
  char measured[32];
  std::snprintf(measured, sizeof(measured), "%.3g", largest);
  RecordProperty("largest_phase_error", measured);
}

/// A standard MIDI file's bytes.
std::string MidiBytes() {
  auto chunk = [](const char* id, const std::string& data) {
    std::string out(id);
    const auto n = static_cast<uint32_t>(data.size());
    out += {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
            static_cast<char>(n)};
    return out + data;
  };
  // Format 1, two tracks, 480 ticks a quarter note.
  const std::string header("\x00\x01\x00\x02\x01\xE0", 6);
  // 120 bpm, then from tick 960 (1 s) 240 bpm.
  const std::string tempo(
      "\x00\xFF\x51\x03\x07\xA1\x20"
      "\x87\x40\xFF\x51\x03\x03\xD0\x90"
      "\x00\xFF\x2F\x00",
      19);
  const std::string notes(
      "\x00\x90\x3C\x64"      // 0: C4 on, channel 1, velocity 100
      "\x00\x40\x50"          // 0: E4 on, 80 (running status)
      "\x81\x70\xB0\x40\x7F"  // 240 (0.25 s): pedal down
      "\x81\x70\x80\x3C\x00"  // 480 (0.5 s): C4 off, held by the pedal
      "\x00\x91\x43\x70"      // G4 on, channel 2, velocity 112
      "\x81\x70\x90\x40\x00"  // 720 (0.75 s): E4 off as a note-on of velocity 0
      "\x83\x60\xE0\x00\x50"  // 1200 (1.125 s): bend of channel 1 to 10240 (+0.25)
      "\x83\x60\xB0\x40\x00"  // 1680 (1.375 s): pedal up
      "\x00\x81\x43\x40"      // G4 off, channel 2
      "\x00\xFF\x2F\x00",
      44);
  return chunk("MThd", header) + chunk("MTrk", tempo) + chunk("MTrk", notes);
}

class MidiFiles : public Voices {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("qhost-midi-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }
  fs::path dir_;
};

constexpr const char* kPianoVoice = R"("sample_rate": 8000, "duration": 1.8, "format": "float64",
    "voice": {"operators": {"m": {"ratio": 2}, "c": {}},
              "envelopes": {"e": {"attack": 0.005, "decay": 0.2, "sustain": 0.5, "release": 0.1,
                                  "curve": "exp", "velocity": 1}},
              "wires": [{"from": "m", "to": "c.phase"}, {"env": "e", "to": "c.ampl"}]},
    "voices": 4, "gain": 0.3, )";

// A MIDI file's notes, velocities, channels, pedal and bend, through its
// tempo map, render the same bits as the same notes written in the patch.
TEST_F(MidiFiles, PlayTheSameBitsAsTheNotesWrittenOut) {
  const std::string midi = Write("score.mid", MidiBytes());
  auto vel = [](int v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.17g", v / 127.0);
    return std::string(text);
  };
  const std::string written = std::string("{") + kPianoVoice + R"("notes": [
      {"at": 0, "dur": 0.5, "note": "C4", "vel": )" +
                              vel(100) + R"(},
      {"at": 0, "dur": 0.75, "note": 64, "vel": )" +
                              vel(80) + R"(},
      {"at": 0.5, "dur": 0.875, "note": "G4", "vel": )" +
                              vel(112) + R"(, "channel": 2},
      {"at": 0.25, "sustain": true}, {"at": 1.125, "bend": 0.25},
      {"at": 1.375, "sustain": false}]})";
  const Rendered fromList = Render(written);
  const Rendered fromFile = RenderOn(
      *effect_,
      std::string("{") + kPianoVoice + "\"midi\": \"" + fs::path(midi).filename().string() + "\"}",
      {}, (dir_ / "p.json").string());
  EXPECT_TRUE(SameBits(fromFile.samples, fromList.samples));
  EXPECT_EQ(fromFile.voicesUsed, 3u);
  // The pedal and the bend are played: without them the notes end sooner.
  qhost::RenderOverrides o;
  const Rendered plain = Render(std::string("{") + kPianoVoice + R"("notes": [
      {"at": 0, "dur": 0.5, "note": "C4", "vel": )" +
                                vel(100) + R"(},
      {"at": 0, "dur": 0.75, "note": 64, "vel": )" +
                                vel(80) + R"(},
      {"at": 0.5, "dur": 0.875, "note": "G4", "vel": )" +
                                vel(112) + R"(, "channel": 2}]})");
  EXPECT_FALSE(SameBits(plain.samples, fromList.samples));
  // --midi names a file of its own.
  o.midi = midi;
  const Rendered overridden = Render(std::string("{") + kPianoVoice + "\"notes\": []}", o);
  EXPECT_TRUE(SameBits(overridden.samples, fromList.samples));
}

TEST_F(MidiFiles, UnreadableFilesAreOneLineErrors) {
  const std::string text = Write("text.mid", "not a MIDI file\n");
  const std::string cut = Write("cut.mid", MidiBytes().substr(0, 30));
  const std::pair<std::string, std::string> cases[] = {
      {(dir_ / "none.mid").string(), (dir_ / "none.mid").string() + ": cannot read the MIDI file"},
      {text, text + ": not a MIDI file that can be read: expecting MThd"},
      {cut, cut + ": not a MIDI file that can be read: premature EOF"},
  };
  for (const auto& [path, message] : cases) {
    const qhost::Patch patch =
        qhost::ParsePatch(std::string("{") + kPianoVoice + "\"notes\": []}", "p.json");
    qhost::RenderOverrides o;
    o.midi = path;
    std::string what;
    try {
      qhost::ResolveSettings(patch, o);
    } catch (const qhost::PatchError& e) {
      what = e.what();
    }
    EXPECT_EQ(what.rfind(message, 0), 0u) << what << "\n  not: " << message;
    EXPECT_EQ(what.find('\n'), std::string::npos) << what;
  }
}

// A named wire's gain stepped and ramped by automation: the constant into
// the amplitude is the gain at every sample, the ramp a line from where it
// was; in a voice every copy of the wire follows.
TEST_F(Voices, WireGainsStepAndRamp) {
  const Rendered r = Render(R"({"sample_rate": 8000, "duration": 0.04, "format": "float64",
      "operators": {"o": {"Frequency": 300}},
      "wires": [{"const": 1, "to": "o.ampl", "name": "level"}],
      "automation": [{"at": 0.01, "wire": "level", "gain": 0.5},
                     {"at": 0.02, "wire": "level", "gain": 0, "ramp": 0.01}]})");
  ASSERT_EQ(r.samples.size(), 320u);
  for (std::size_t n = 0; n < r.samples.size(); ++n) {
    double gain = n < 80 ? 1.0 : 0.5;
    if (n >= 160)
      gain = n < 240 ? 0.5 + (0 - 0.5) * (static_cast<double>(n - 160) * (1.0 / 80)) : 0;
    const double sine = std::sin(static_cast<double>(n) / 8000 * kTwoPi * 300 + 0.0);
    ASSERT_EQ(r.samples[n], sine * (1 * gain)) << n;
  }
  // The FM index of every voice, ramped down while a chord sounds: the
  // same as each note alone with the same ramp.
  const std::string unramped = R"({"sample_rate": 8000, "duration": 0.2, "format": "float64",
    "voice": {"operators": {"m": {"ratio": 2}, "c": {}},
              "wires": [{"from": "m", "to": "c.phase", "gain": 3, "name": "index"}]}, )";
  const std::string voice =
      unramped + R"("automation": [{"at": 0.05, "wire": "index", "gain": 0.5, "ramp": 0.1}],
    "notes": [)";
  const Rendered chord = Render(voice + R"({"at": 0.02, "dur": 1, "note": "C4"},
                                          {"at": 0.07, "dur": 1, "note": "G4"}]})");
  const Rendered c4 = Render(voice + R"({"at": 0.02, "dur": 1, "note": "C4"}]})");
  const Rendered g4 = Render(voice + R"({"at": 0.07, "dur": 1, "note": "G4"}]})");
  std::vector<double> sum(c4.samples.size());
  for (std::size_t i = 0; i < sum.size(); ++i) sum[i] = c4.samples[i] + g4.samples[i];
  EXPECT_TRUE(SameBits(chord.samples, sum));
  EXPECT_FALSE(
      SameBits(c4.samples,
               Render(unramped + R"("notes": [{"at": 0.02, "dur": 1, "note": "C4"}]})").samples));
}

// Pan: equal power, hard left and right in one channel only; without a
// pan, or on one channel, the mix of the operators as it was.
TEST_F(Voices, PanPlacesHeardOperatorsBetweenTheChannels) {
  const std::string patch = R"({"sample_rate": 8000, "duration": 0.01, "format": "float64",
      "operators": {"l": {"Frequency": 300, "pan": -1}, "r": {"Frequency": 700, "pan": 1},
                    "m": {"Frequency": 1100, "pan": 0}}})";
  const Rendered stereo = Render(patch);
  ASSERT_EQ(stereo.channels, 2);
  ASSERT_EQ(stereo.samples.size(), 160u);
  qhost::RenderOverrides mono;
  mono.channels = 1;
  const Rendered folded = Render(patch, mono);
  ASSERT_EQ(folded.channels, 1);
  const double centre = std::sin(0.7853981633974483);  // of pi / 4 as a double
  for (std::size_t n = 0; n < 80; ++n) {
    auto sine = [&](double f) {
      return std::sin(static_cast<double>(n) / 8000 * kTwoPi * f + 0.0);
    };
    const double third = 1.0 / 3;
    EXPECT_EQ(stereo.samples[2 * n], 0.0 + sine(300) * (third * 1) + sine(700) * (third * 0) +
                                         sine(1100) * (third * centre))
        << n;
    EXPECT_EQ(stereo.samples[2 * n + 1], 0.0 + sine(300) * (third * 0) + sine(700) * (third * 1) +
                                             sine(1100) * (third * centre))
        << n;
    EXPECT_EQ(folded.samples[n], 0.0 + sine(300) * third + sine(700) * third + sine(1100) * third)
        << n;
  }
  // A voice's operators pan too, and make the render stereo.
  const Rendered voice = Render(R"({"sample_rate": 8000, "duration": 0.01,
      "voice": {"operators": {"o": {"pan": 0.5}}}, "notes": [{"at": 0, "dur": 1, "note": "A4"}]})");
  EXPECT_EQ(voice.channels, 2);
}

// A patch of voices renders the same bits whatever its blocks: notes,
// legato and glide, vibrato, bend and pedal, exponential envelopes, a
// feedback loop and a ramped wire; and voices taken over, one while it
// fades.
TEST_F(Voices, EveryBlockSizeRendersTheSameBits) {
  const std::string patch = R"({"sample_rate": 8000, "duration": 0.6,
    "voice": {"operators": {"m": {"ratio": 3.5, "detune": 4}, "c": {}},
              "envelopes": {"i": {"attack": 0.002, "decay": 0.05, "sustain": 0.2, "curve": "exp",
                                  "velocity": 0.8, "release": 0.05},
                            "a": {"delay": 0.001, "attack": 0.01, "decay": 0.1, "sustain": 0.6,
                                  "release": 0.08}},
              "wires": [{"env": "i", "to": "m.ampl"}, {"from": "m", "to": "c.phase", "gain": 2,
                         "name": "index"},
                        {"from": "c", "to": "c.phase", "gain": 0.4, "feedback": true},
                        {"env": "a", "to": "c.ampl"}]},
    "voices": 3, "legato": true, "glide": 0.04, "vibrato": {"rate": 5, "depth": 20},
    "automation": [{"at": 0.1, "wire": "index", "gain": 0.5, "ramp": 0.2}],
    "notes": [{"at": 0, "dur": 0.2, "note": "C4", "vel": 0.3},
              {"at": 0.15, "dur": 0.1, "note": "E4"},
              {"at": 0.3, "dur": 0.1, "note": "G4", "channel": 2},
              {"at": 0.31, "dur": 0.1, "note": "B4", "channel": 3},
              {"at": 0.32, "dur": 0.1, "note": "D5", "channel": 4},
              {"at": 0.33, "dur": 0.2, "note": "F5"},
              {"at": 0.05, "bend": 0.3}, {"at": 0.2, "bend": -0.1},
              {"at": 0.28, "sustain": true, "channel": 2}, {"at": 0.5, "sustain": false,
                                                             "channel": 2}]})";
  // Two voices for four notes at once: each later one takes a voice over.
  const std::string taken = R"({"sample_rate": 8000, "duration": 0.3, "voices": 2,
    "voice": {"operators": {"c": {}}, "envelopes": {"a": {"attack": 0.01, "release": 0.1}},
              "wires": [{"env": "a", "to": "c.ampl"}]},
    "notes": [{"at": 0, "dur": 0.1, "note": "C4"}, {"at": 0.01, "dur": 0.1, "note": "E4"},
              {"at": 0.0101, "dur": 0.1, "note": "G4"}, {"at": 0.0102, "dur": 0.1, "note": "B4"},
              {"at": 0.0103, "dur": 0.1, "note": "D5"}]})";
  for (const auto& [text, format] : {std::pair{patch, "float64"}, std::pair{patch, "float32"},
                                     std::pair{patch, "int16"}, std::pair{taken, "float64"}}) {
    qhost::RenderOverrides o = Blocks(256);
    o.format = format;
    const Rendered whole = Render(text, o);
    for (const int block : {1, 7, 64, 4096}) {
      o.blockSize = block;
      const Rendered r = Render(text, o);
      EXPECT_TRUE(SameBits(r.samples, whole.samples)) << format << " " << block;
      EXPECT_EQ(r.warnings, whole.warnings) << format << " " << block;
    }
  }
}

TEST(EnvelopeRuns, FollowTheirSegmentsWhateverTheBlocks) {
  qhost::Envelope e;
  e.delay = 0.005;
  e.attack = 0.01;
  e.peak = 1;
  e.decay = 0.05;
  e.sustain = 0.2;
  e.release = 0.02;
  e.exponential = true;
  e.velocity = 0.5;
  constexpr double kRate = 1000;
  const qhost::EnvelopeRun::Shape shape(e, kRate);
  EXPECT_EQ(shape.release, 277u);  // 120 dB down: ceil(20 x 13.8155)
  auto run = [&](std::size_t block, std::size_t releaseAt, std::size_t total) {
    qhost::EnvelopeRun r;
    r.Start(shape, 0.5);  // scaled by 1 - 0.5 + 0.5 x 0.5
    std::vector<double> out(total);
    for (std::size_t pos = 0; pos < total;) {
      std::size_t n = std::min(block, total - pos);
      if (pos < releaseAt) n = std::min(n, releaseAt - pos);
      r.Fill(n, out.data() + pos);
      pos += n;
      if (pos == releaseAt) r.Release();
    }
    EXPECT_TRUE(r.done());
    return out;
  };
  const std::vector<double> levels = run(1, 200, 600);
  const double scale = 0.75;
  for (std::size_t k = 0; k < levels.size(); ++k) {
    double expected = 0;
    const double t = static_cast<double>(k);
    if (k >= 5 && k < 15) expected = scale * (t - 5) / 10;
    if (k >= 15 && k < 200) expected = scale * (0.2 + 0.8 * std::exp(-(t - 15) / 50));
    const double off = scale * (0.2 + 0.8 * std::exp(-185.0 / 50));
    if (k >= 200 && k < 477) expected = off * std::exp(-(t - 200) / 20);
    EXPECT_NEAR(levels[k], expected, 1e-13) << k;
  }
  for (const std::size_t block : {7, 64, 256}) {
    EXPECT_TRUE(SameBits(run(block, 200, 600), levels)) << block;
  }
  // Released in the attack, a linear envelope falls from where it was;
  // its own gate releases it without a note-off.
  qhost::Envelope linear;
  linear.attack = 0.1;
  linear.release = 0.01;
  linear.gate = 0.05;
  const qhost::EnvelopeRun::Shape line(linear, kRate);
  qhost::EnvelopeRun r;
  r.Start(line, 1);
  std::vector<double> out(70);
  r.Fill(out.size(), out.data());
  EXPECT_DOUBLE_EQ(out[49], 0.49);
  EXPECT_DOUBLE_EQ(out[50], 0.5);
  EXPECT_DOUBLE_EQ(out[55], 0.25);
  EXPECT_EQ(out[60], 0.0);
  EXPECT_TRUE(r.done());
}

TEST(NoteNames, AreScientificPitchNotation) {
  struct Case {
    const char* name;
    double octave, semitone;
  };
  const Case cases[] = {{"A4", 4, 9},  {"C#5", 5, 1},  {"Eb3", 3, 3},  {"C-1", -1, 0},
                        {"B#4", 5, 0}, {"Cb4", 3, 11}, {"F##2", 2, 7}, {"Gbb0", 0, 5}};
  for (const Case& c : cases) {
    const auto pitch = qhost::ParseNoteName(c.name);
    ASSERT_TRUE(pitch.has_value()) << c.name;
    EXPECT_EQ(pitch->octave, c.octave) << c.name;
    EXPECT_EQ(pitch->semitone, c.semitone) << c.name;
  }
  for (const char* bad : {"", "H4", "a4", "C", "C#", "C4.5", "C#b#4", "C 4", "C+4", "C1000"}) {
    EXPECT_FALSE(qhost::ParseNoteName(bad).has_value()) << bad;
  }
  EXPECT_EQ(qhost::MidiNotePitch(69).Cents(), qhost::ParseNoteName("A4")->Cents());
  EXPECT_EQ(qhost::MidiNotePitch(0).Cents(), qhost::ParseNoteName("C-1")->Cents());
  EXPECT_EQ(qhost::MidiNotePitch(127).Cents(), qhost::ParseNoteName("G9")->Cents());
}

// The keys of voices, notes, wire gains, curves and pan: each mistake one
// line at its place.
TEST_F(Voices, PatchMistakesNameTheirLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"{\"operators\": {\"o\": {}},\n \"notes\": [{\"at\": 0, \"dur\": 1, \"note\": \"A4\"}]}",
       "p.json:1: the patch has notes but no 'voice' to play them"},
      {"{\"voice\": {\"operators\": {}}}", "p.json:1: 'operators' is empty"},
      {"{\"voice\": {\"operators\": {\"o\": {}},\n \"gain\": 2}}",
       "p.json:2: unknown voice field 'gain' (fields: operators, envelopes, wires, out)"},
      {"{\"voice\": {\"operators\": {\"o\": {}}}, \"notes\": [\n{\"at\": 0, \"dur\": 1, \"note\": "
       "\"H4\"}]}",
       "p.json:2: note 'H4' is not a note name: a letter A-G, # or b, and the octave (\"C#5\")"},
      {"{\"voice\": {\"operators\": {\"o\": {}}}, \"notes\": [{\"at\": 0, \"dur\": 1, \"note\": "
       "128}]}",
       "p.json:1: a note number must be a whole MIDI note from 0 to 127 (69 = A4)"},
      {"{\"voice\": {\"operators\": {\"o\": {}}}, \"notes\": [{\"at\": 0, \"dur\": 1, \"note\": "
       "\"A4\",\n \"vel\": 1.5}]}",
       "p.json:2: note 'vel' must be from 0 to 1 (a MIDI velocity v is v / 127)"},
      {"{\"voice\": {\"operators\": {\"o\": {}}}, \"notes\": [{\"at\": 0, \"note\": \"A4\"}]}",
       "p.json:1: a note needs \"dur\" (seconds to its note-off)"},
      {"{\"voice\": {\"operators\": {\"o\": {}}}, \"notes\": [{\"at\": 0, \"bend\": 2}]}",
       "p.json:1: 'bend' must be from -1 to 1 (of the bend range)"},
      {"{\"voice\": {\"operators\": {\"o\": {}}}, \"notes\": [{\"at\": 0, \"sustain\": true, "
       "\"dur\": 1}]}",
       "p.json:1: a pedal or bend change is not a note: no 'note', 'dur'"},
      {"{\"voice\": {\"operators\": {\"o\": {}}}, \"voices\": 0}",
       "p.json:1: 'voices' must be a whole number from 1 to 256"},
      {"{\"voice\": {\"operators\": {\"o\": {}}}, \"vibrato\": {\"rate\": 5, \"width\": 3}}",
       "p.json:1: unknown vibrato field 'width' (fields: rate, depth)"},
      {"{\"voice\": {\"operators\": {\"o\": {}}}, \"legato\": 1}",
       "p.json:1: 'legato' must be true or false, not the number 1"},
      {"{\"operators\": {\"o\": {\"ratio\": 0}}}",
       "p.json:1: operator 'ratio' must be a number > 0 and <= 1000"},
      {"{\"operators\": {\"o\": {\"pan\": 2}}}", "p.json:1: operator 'pan' must be from -1 to 1"},
      {"{\"operators\": {\"o\": {}}, \"envelopes\": {\"e\": {\"curve\": \"log\"}}}",
       "p.json:1: envelope 'curve' must be \"linear\" or \"exp\", not 'log'"},
      {"{\"operators\": {\"o\": {}}, \"envelopes\": {\"e\": {\"velocity\": 2}}}",
       "p.json:1: envelope 'velocity' must be a number from 0 to 1"},
      {"{\"operators\": {\"o\": {}}, \"wires\": [{\"const\": 1, \"to\": \"o.ampl\", \"name\": "
       "\"w\"},\n {\"const\": 1, \"to\": \"o.phase\", \"name\": \"w\"}]}",
       "p.json:2: two wires are named 'w'"},
      {"{\"operators\": {\"o\": {}}, \"automation\": [\n{\"at\": 0, \"wire\": \"w\", \"gain\": "
       "1}]}",
       "p.json:2: automation event for unknown wire 'w'"},
      {"{\"operators\": {\"o\": {}}, \"wires\": [{\"const\": 1, \"to\": \"o.ampl\", \"name\": "
       "\"w\"}], \"automation\": [{\"at\": 0, \"wire\": \"w\"}]}",
       "p.json:1: an automation event of a wire needs its new \"gain\""},
      {"{\"operators\": {\"o\": {}}, \"automation\": [{\"at\": 0, \"op\": \"o\", \"Mute\": 1, "
       "\"ramp\": 1}]}",
       "p.json:1: \"gain\" and \"ramp\" belong to an automation event of a \"wire\""},
      {"{\"operators\": {\"o\": {}}, \"voice\": {\"operators\": {\"o\": {}}}}",
       "p.json:1: operator name 'o' is both the patch's and its voice's"},
  };
  for (const Case& c : cases) {
    std::string what;
    try {
      qhost::ParsePatch(c.text, "p.json");
    } catch (const qhost::PatchError& e) {
      what = e.what();
    }
    EXPECT_EQ(what.rfind(c.message, 0), 0u) << c.text << "\n  -> " << what;
  }
  // Found when the module is known: what follows the notes or not.
  const Case module[] = {
      {"{\"operators\": {\n\"o\": {\"ratio\": 2}}}",
       "p.json:2: operator 'o': 'ratio' and 'detune' are for a voice's operators, which follow "
       "the notes"},
      {"{\"voice\": {\"operators\": {\n\"o\": {\"ratio\": 2, \"Frequency\": 5}}}}",
       "p.json:2: operator 'o' has a pitch of its own and a 'ratio' or 'detune' to follow the "
       "notes; give one or the other"},
      {"{\"voice\": {\"operators\": {\"o\": {}}}, \"automation\": [{\"at\": 0, \"op\": \"o\",\n "
       "\"Frequency\": 3}]}",
       "p.json:2: operator 'o' follows the notes; its pitch is theirs"},
      {"{\"operators\": {\"o\": {}}, \"automation\": [{\"at\": 0, \"op\": \"o\",\n \"Mute\": 1, "
       "\"continuous\": true}]}",
       "p.json:2: 'continuous' is for a pitch change ('Frequency' or 'Octave - Semitones - "
       "Cents'), not 'Mute'"},
  };
  for (const Case& c : module) {
    std::string what;
    try {
      Render(c.text);
    } catch (const qhost::PatchError& e) {
      what = e.what();
    }
    EXPECT_EQ(what.rfind(c.message, 0), 0u) << c.text << "\n  -> " << what;
  }
}

}  // namespace
