// quivlet-host play through a real JACK server of each test's own (the
// dummy driver: no sound card), as a user runs it: its recording against
// the offline render of the same patch, MIDI from a client of the test at
// known frames, settings typed while it plays, and bad input.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/core/Module.h"
#include "host/patch/Patch.h"
#include "host/play/LiveCommands.h"
#include "host/render/Engine.h"
#include "host/render/RenderSettings.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/JackServer.h"
#include "tests/support/ModuleFixture.h"
#include "tests/support/SameBits.h"
#include "tests/support/WavBytes.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kRate = 48000;
/// Every run ends by itself within this (its -d), or is a failure.
constexpr milliseconds kRunLimit{30'000};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

/// A patch of the examples with `keys` (JSON members, each followed by a
/// comma) put first, and its MIDI file found where it is.
std::string Derived(const std::string& name, const std::string& keys) {
  std::string text = Slurp(fs::path(QHOST_PATCH_DIR) / name);
  text.insert(text.find('{') + 1, keys);
  const std::string midi = "\"epiano.mid\"";
  if (const auto at = text.find(midi); at != std::string::npos) {
    text.replace(at, midi.size(),
                 "\"" + (fs::path(QHOST_PATCH_DIR) / "epiano.mid").string() + "\"");
  }
  return text;
}

class PlayTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("qhost-play-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  /// Starts the test's server.
  void Serve(int period, int rate = kRate) {
    server_ = std::make_unique<qtest::JackServer>(rate, period);
    rate_ = rate;
  }

  std::string Write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << text;
    return path.string();
  }

  /// quivlet-host COMMAND MODULE PATCH ARGS...
  std::vector<std::string> Tool(const std::string& command, const std::string& patch,
                                std::vector<std::string> args) {
    std::vector<std::string> argv = {QHOST_TOOL_PATH, command, qtest::ModulePath(), patch};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  std::vector<std::string> Play(const std::string& patch, std::vector<std::string> args) {
    args.insert(args.begin(), {"--server", server_->name()});
    return Tool("play", patch, args);
  }

  /// Runs the offline render of `patch` in blocks of `period` for
  /// `duration` seconds into `out`.
  void Render(const std::string& patch, int period, const std::string& duration,
              const std::string& out) {
    qtest::ChildProcess render(Tool(
        "render", patch,
        {"-o", out, "-r", std::to_string(rate_), "-b", std::to_string(period), "-d", duration}));
    ASSERT_EQ(render.Wait(kRunLimit), 0) << render.err();
  }

  /// Waits for play's first line, "playing ... from frame T"; T.
  static jack_nframes_t StartFrame(qtest::ChildProcess& play) {
    const std::string line = play.ReadLine(milliseconds(20'000));
    const auto at = line.rfind("from frame ");
    EXPECT_NE(at, std::string::npos) << "no start line: " << line << play.err();
    return at == std::string::npos ? 0
                                   : static_cast<jack_nframes_t>(std::stoul(line.substr(at + 11)));
  }

  fs::path dir_;
  std::unique_ptr<qtest::JackServer> server_;
  int rate_ = kRate;
};

// ---- The recording is the offline render ------------------------------------

struct RecordCase {
  const char* name;
  const char* patch;
  const char* keys;  ///< put first in the patch
  int period;
  int rate;
  /// The line saying where the server's rate and period differ from the
  /// patch's, or empty where they do not.
  const char* differs;
};

void PrintTo(const RecordCase& c, std::ostream* os) {
  *os << c.name;
}

class PlayRecording : public PlayTest, public testing::WithParamInterface<RecordCase> {};

// What play records is what render writes for the server's rate and
// period, byte for byte: the engine's blocks are the periods, from the
// first one the client processes.
TEST_P(PlayRecording, EqualsTheOfflineRender) {
  const RecordCase c = GetParam();
  Serve(c.period, c.rate);
  const std::string patch = Write("patch.json", Derived(c.patch, c.keys));
  const std::string live = (dir_ / "live.wav").string(), offline = (dir_ / "offline.wav").string();
  qtest::ChildProcess play(Play(patch, {"--record", live, "-d", "0.75"}));
  ASSERT_EQ(play.Wait(kRunLimit), 0) << play.err();
  EXPECT_NE(play.out().find("played "), std::string::npos) << play.out();
  const std::string differ = play.err().find("play follows the server") == std::string::npos
                                 ? ""
                                 : play.err().substr(0, play.err().find('\n'));
  EXPECT_EQ(differ.empty(), *c.differs == '\0') << play.err();
  EXPECT_NE(differ.find(c.differs), std::string::npos) << differ;
  Render(patch, c.period, "0.75", offline);
  const std::string a = Slurp(live), b = Slurp(offline);
  ASSERT_GT(b.size(), 36000u);
  EXPECT_TRUE(a == b) << "the recording (" << a.size() << " bytes) differs from the render ("
                      << b.size() << " bytes)\n"
                      << play.err();
}

INSTANTIATE_TEST_SUITE_P(
    Patches, PlayRecording,
    testing::Values(
        RecordCase{"bell_float32", "bell.json", R"("file_format": "float32",)", 256, 48000, ""},
        RecordCase{"bell_float64_period_64", "bell.json", R"("file_format": "float64",)", 64, 48000,
                   "the server's periods are 64 frames, not the patch's blocks of 256"},
        RecordCase{"phrase_automation_float64_at_44100", "phrase.json",
                   R"("file_format": "float64",)", 128, 44100,
                   "the server runs at 44100 Hz, not the patch's 48000 Hz; its periods are 128 "
                   "frames, not the patch's blocks of 256; play follows the server"},
        RecordCase{"pad_stereo_voices_float32", "pad.json", R"("file_format": "float32",)", 256,
                   48000, ""},
        RecordCase{"epiano_midi_file_pedal_float64", "epiano-midi.json",
                   R"("file_format": "float64",)", 256, 48000,
                   "the server's periods are 256 frames, not the patch's blocks of 128"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- MIDI in ------------------------------------------------------------------

/// A MIDI client of the test: sends its events at frames of play's stream.
/// It runs in every period from before play starts, keeping each period's
/// frame time; told the frame time of play's first period, it counts the
/// periods since, which it shares with play (the server is synchronous)
/// whatever the wall clock does, and sends its events from a base a few
/// periods after the one in which it was told.
class MidiSender {
 public:
  struct Event {
    uint64_t frame;  ///< from the base
    uint8_t bytes[3];
  };

  MidiSender(const std::string& server, std::vector<Event> events)
      : events_(std::move(events)), cycles_(1 << 16) {
    qtest::SilenceJack();
    client_ =
        jack_client_open("sender", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                         nullptr, server.c_str());
    if (client_ == nullptr) throw std::runtime_error("no sender client");
    port_ = jack_port_register(client_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, &MidiSender::Process, this);
    jack_activate(client_);
  }
  ~MidiSender() {
    jack_deactivate(client_);
    jack_client_close(client_);
  }

  std::string port() const { return jack_port_name(port_); }
  void Connect(const std::string& to) { jack_connect(client_, port().c_str(), to.c_str()); }
  /// Play's stream starts at the period of server frame time `frame`.
  void Start(jack_nframes_t frame) {
    start_ = frame;
    started_.store(true, std::memory_order_release);
  }
  std::size_t sent() const { return sent_.load(); }
  /// The frame of play's stream its events count from (once chosen).
  uint64_t base() const { return base_.load(); }
  /// What went wrong: an event whose period had passed, or play's first
  /// period not among those seen.
  std::string problem() const { return problem_.load() ? "sender out of step" : ""; }

 private:
  static int Process(jack_nframes_t n, void* self) {
    static_cast<MidiSender*>(self)->Period(n);
    return 0;
  }
  void Period(jack_nframes_t n) {
    void* buffer = jack_port_get_buffer(port_, n);
    jack_midi_clear_buffer(buffer);
    const std::size_t k = seen_++;
    if (k < cycles_.size()) cycles_[k] = jack_last_frame_time(client_);
    if (!started_.load(std::memory_order_acquire)) return;
    if (origin_ < 0) {
      for (std::size_t j = 0; j <= k && j < cycles_.size(); ++j) {
        if (cycles_[j] == start_) origin_ = static_cast<int64_t>(j);
      }
      if (origin_ < 0) {
        problem_ = true;
        return;
      }
      base_ = (k - static_cast<std::size_t>(origin_) + kLead) * n;
    }
    const uint64_t stream = (k - static_cast<std::size_t>(origin_)) * n;
    if (stream < base_) return;
    const uint64_t at = stream - base_;
    for (; next_ < events_.size() && events_[next_].frame < at + n; ++next_) {
      const Event& e = events_[next_];
      if (e.frame < at) {
        problem_ = true;
        continue;
      }
      jack_midi_event_write(buffer, static_cast<jack_nframes_t>(e.frame - at), e.bytes, 3);
      ++sent_;
    }
  }

  /// Periods between the one it is told in and its base: time for the
  /// connection to play to take effect.
  static constexpr std::size_t kLead = 8;

  std::vector<Event> events_;
  std::vector<jack_nframes_t> cycles_;
  std::atomic<uint64_t> base_{0};
  std::size_t seen_ = 0;
  std::size_t next_ = 0;
  int64_t origin_ = -1;
  jack_nframes_t start_ = 0;
  std::atomic<bool> started_{false};
  std::atomic<bool> problem_{false};
  std::atomic<std::size_t> sent_{0};
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
};

constexpr const char* kVoicePatch = R"({
  "sample_rate": 48000, "file_format": "float64", "voices": 3, "bend_range": 2,
  "voice": {
    "operators": { "mod": { "ratio": 2 }, "car": {} },
    "envelopes": { "a": { "attack": 0.002, "decay": 0.1, "sustain": 0.5, "release": 0.05,
                          "velocity": 1 } },
    "wires": [ { "from": "mod", "to": "car.phase", "gain": 1.5 },
               { "env": "a", "to": "car.ampl" } ]
  })";

// Notes, the sustain pedal and a pitch bend sent to midi_in at known frames
// of play's stream play as the same notes written in the patch at those
// frames play offline, bit for bit.
TEST_F(PlayTest, MidiInPlaysAsTheSameNotesOffline) {
  constexpr int kPeriod = 256;
  Serve(kPeriod);
  const std::vector<MidiSender::Event> events = {
      {0, {0x90, 60, 100}},   {2000, {0x90, 64, 80}},   {6000, {0xB0, 64, 127}},
      {8000, {0x80, 60, 0}},  {12000, {0xE0, 0, 96}},   {16000, {0xB0, 64, 0}},
      {20000, {0x90, 64, 0}}, {21001, {0x91, 67, 127}}, {28000, {0x81, 67, 64}},
  };
  MidiSender sender(server_->name(), events);
  const std::string live = (dir_ / "live.wav").string(), offline = (dir_ / "offline.wav").string();
  qtest::ChildProcess play(Play(Write("live.json", std::string(kVoicePatch) + "}"),
                                {"--midi-in", "--record", live, "-d", "2"}));
  const jack_nframes_t start = StartFrame(play);
  sender.Connect("quivlet-host:midi_in");
  sender.Start(start);
  ASSERT_EQ(play.Wait(kRunLimit), 0) << play.err();
  EXPECT_EQ(sender.problem(), "");
  EXPECT_EQ(sender.sent(), events.size());
  const uint64_t base = sender.base();
  ASSERT_LT(base + 28000 + 4800, 2u * kRate) << "the sender began too late to finish";
  EXPECT_NE(play.out().find("of 3 voices used"), std::string::npos) << play.out();

  const auto at = [&](uint64_t frame) { return Number(static_cast<double>(base + frame) / kRate); };
  const auto dur = [](uint64_t from, uint64_t to) {
    return Number(static_cast<double>(to - from) / kRate);
  };
  const std::string notes =
      R"(, "notes": [
    { "at": )" +
      at(0) + R"(, "dur": )" + dur(0, 8000) + R"(, "note": 60, "vel": )" + Number(100 / 127.0) +
      R"( },
    { "at": )" +
      at(2000) + R"(, "dur": )" + dur(2000, 20000) + R"(, "note": 64, "vel": )" +
      Number(80 / 127.0) + R"( },
    { "at": )" +
      at(6000) + R"(, "sustain": true },
    { "at": )" +
      at(12000) + R"(, "bend": )" + Number(((96 << 7) - 8192) / 8192.0) + R"( },
    { "at": )" +
      at(16000) + R"(, "sustain": false },
    { "at": )" +
      at(21001) + R"(, "dur": )" + dur(21001, 28000) +
      R"(, "note": 67, "channel": 2 }
  ]})";
  Render(Write("offline.json", kVoicePatch + notes), kPeriod, "2", offline);
  const std::vector<double> a = qtest::ReadWavBytes(live).Values();
  const std::vector<double> b = qtest::ReadWavBytes(offline).Values();
  EXPECT_TRUE(qtest::SameBits(a, b));
}

// ---- Settings typed while playing ---------------------------------------------

// A `set` on standard input reaches the module at the start of the next
// period: the recording is the render of the patch with that setting at a
// multiple of the period, bit for bit.
TEST_F(PlayTest, SetLandsAtTheNextPeriod) {
  constexpr int kPeriod = 128;
  Serve(kPeriod);
  const std::string live = (dir_ / "live.wav").string();
  const std::string patch = (fs::path(QHOST_PATCH_DIR) / "tone.json").string();
  qtest::ChildProcess play(Play(patch, {"--record", live, "-d", "1"}));
  StartFrame(play);
  std::this_thread::sleep_for(milliseconds(200));
  play.Write("set osc Frequency 330\n");
  ASSERT_EQ(play.Wait(kRunLimit), 0) << play.err();

  const std::string unchanged = (dir_ / "unchanged.wav").string();
  Render(patch, kPeriod, "1", unchanged);
  const std::vector<double> a = qtest::ReadWavBytes(live).Values();
  const std::vector<double> b = qtest::ReadWavBytes(unchanged).Values();
  ASSERT_EQ(a.size(), b.size());
  std::size_t first = 0;
  while (first < a.size() && a[first] == b[first]) ++first;
  ASSERT_LT(first, a.size()) << "the setting was not played";
  EXPECT_EQ(first % kPeriod, 0u) << "it landed at frame " << first;
  const std::string changed = (dir_ / "changed.wav").string();
  std::string text = Slurp(patch);
  text.insert(text.find('{') + 1, R"("automation": [{ "at": )" + Number(first / double(kRate)) +
                                      R"(, "op": "osc", "Frequency": 330 }],)");
  Render(Write("changed.json", text), kPeriod, "1", changed);
  EXPECT_TRUE(qtest::SameBits(a, qtest::ReadWavBytes(changed).Values()));
}

// A value the module stores otherwise is a warning at the line typed, as
// render warns at the patch's line; play goes on.
TEST_F(PlayTest, SetWarnsOfAValueStoredOtherwise) {
  Serve(256);
  qtest::ChildProcess play(Play((fs::path(QHOST_PATCH_DIR) / "tone.json").string(), {"-d", "5"}));
  StartFrame(play);
  play.Write("set osc Frequency 30000\n# a comment, then nothing\n\nquit\n");
  EXPECT_EQ(play.Wait(kRunLimit), 0) << play.err();
  EXPECT_NE(play.err().find("stdin:1: warning: osc: Frequency 30000 is above the module's range"),
            std::string::npos)
      << play.err();
}

// A patch without notes or a duration plays until it is stopped: ^C ends
// it with its summary, and so does the end of a recording's patch.
TEST_F(PlayTest, PlaysUntilInterrupted) {
  Serve(256);
  const std::string live = (dir_ / "live.wav").string();
  qtest::ChildProcess play(
      Play(Write("endless.json", R"({"operators": {"osc": {}}})"), {"--record", live}));
  StartFrame(play);
  std::this_thread::sleep_for(milliseconds(300));
  play.Signal(SIGINT);
  ASSERT_EQ(play.Wait(kRunLimit), 0) << play.err();
  EXPECT_NE(play.out().find("played "), std::string::npos) << play.out();
  EXPECT_GT(qtest::ReadWavBytes(live).count(), 256u * 10);
}

// ---- The lines typed, parsed ---------------------------------------------------

struct LineCase {
  const char* line;
  const char* property;  ///< set: the property; empty for an error
  std::vector<double> asked;
  const char* error;  ///< a fragment of the error, "stdin:4: ..."
};

// Property names with spaces, quoted or not, values as a patch writes them
// (labels without their quotes too), and each kind of bad line.
TEST(LiveCommandLines, ParseAsThePatchWritesValues) {
  const qhost::Module module(qtest::ModulePath());
  const qhost::Patch patch = qhost::ParsePatch(
      R"({"operators": {"carrier": {}}, "voice": {"operators": {"v": {}}}})", "p.json");
  const qhost::Engine engine(module, patch, qhost::ResolveSettings(patch, {}));
  qhost::LiveCommands commands(engine, "stdin");
  const LineCase cases[] = {
      {"set carrier Frequency 330", "Frequency", {330}, ""},
      {"  set   carrier  Octave - Semitones - Cents [5, 0, 0]  ",
       "Octave - Semitones - Cents",
       {5, 0, 0},
       ""},
      {R"(set carrier "Octave - Semitones - Cents" [3,7,12.5])",
       "Octave - Semitones - Cents",
       {3, 7, 12.5},
       ""},
      {"set carrier Mute ON", "Mute", {1}, ""},
      {R"(set v Mute "OFF")", "Mute", {0}, ""},
      {"play carrier", "", {}, "stdin:4: unknown command 'play carrier'"},
      {"set nosuch Frequency 1", "", {}, "stdin:4: no operator 'nosuch' (operators: carrier, v)"},
      {"set carrier Loudness 3", "", {}, "stdin:4: operator 'carrier': the module has no property"},
      {"set carrier Frequency", "", {}, "stdin:4: set needs an OPERATOR, a PROPERTY and a VALUE"},
      {"set carrier Frequency [1, 2", "", {}, "stdin:4: a value of property 'Frequency' is"},
      {"set carrier Frequency [1, 2]", "", {}, "stdin:4: property 'Frequency' takes"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    try {
      const qhost::LiveCommand command = commands.Parse(c.line, 4);
      ASSERT_EQ(command.kind, qhost::LiveCommand::Kind::kSet);
      EXPECT_STREQ(c.error, "");
      EXPECT_EQ(command.event.setting->property.name, c.property);
      EXPECT_EQ(command.event.setting->asked, c.asked);
      EXPECT_EQ(command.event.setting->source, "stdin");
      EXPECT_EQ(command.event.setting->line, 4);
    } catch (const qhost::PatchError& error) {
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
      EXPECT_STRNE(c.error, "") << error.what();
    }
  }
  EXPECT_EQ(commands.Parse("quit", 5).kind, qhost::LiveCommand::Kind::kQuit);
  EXPECT_EQ(commands.Parse("# set nosuch x 1", 6).kind, qhost::LiveCommand::Kind::kNothing);
  EXPECT_EQ(commands.Parse("   ", 7).kind, qhost::LiveCommand::Kind::kNothing);
}

// ---- Connections ---------------------------------------------------------------

/// The ports `port` is connected to, as the server says.
std::vector<std::string> ConnectionsOf(const std::string& server, const std::string& port) {
  qtest::SilenceJack();
  jack_client_t* c =
      jack_client_open("looker", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                       nullptr, server.c_str());
  std::vector<std::string> names;
  if (c == nullptr) return names;
  if (const char** ports = jack_port_get_all_connections(c, jack_port_by_name(c, port.c_str()))) {
    for (const char** p = ports; *p != nullptr; ++p) names.emplace_back(*p);
    jack_free(ports);
  }
  jack_client_close(c);
  std::sort(names.begin(), names.end());
  return names;
}

// By default a mono patch is heard on the first two playback ports; ports
// given go to the outputs in turn.
TEST_F(PlayTest, ConnectsTheOutputs) {
  Serve(256);
  const std::vector<std::string> both = {"system:playback_1", "system:playback_2"};
  {
    qtest::ChildProcess play(Play((fs::path(QHOST_PATCH_DIR) / "tone.json").string(), {"-d", "5"}));
    StartFrame(play);
    EXPECT_EQ(ConnectionsOf(server_->name(), "quivlet-host:out_1"), both);
    play.Write("quit\n");
    EXPECT_EQ(play.Wait(kRunLimit), 0) << play.err();
  }
  qtest::ChildProcess play(Play((fs::path(QHOST_PATCH_DIR) / "pad.json").string(),
                                {"-d", "5", "--connect", both[1], "--connect", both[0]}));
  StartFrame(play);
  EXPECT_EQ(ConnectionsOf(server_->name(), "quivlet-host:out_1"), std::vector{both[1]});
  EXPECT_EQ(ConnectionsOf(server_->name(), "quivlet-host:out_2"), std::vector{both[0]});
  play.Write("quit\n");
  EXPECT_EQ(play.Wait(kRunLimit), 0) << play.err();
}

// ---- Bad input ----------------------------------------------------------------

struct BadCase {
  const char* name;
  std::vector<std::string> args;  ///< after the patch; SERVER stands for the test's server
  const char* patch;
  const char* input;     ///< typed on standard input
  const char* fragment;  ///< of the one line on stderr
};

void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

class PlayBadInput : public PlayTest, public testing::WithParamInterface<BadCase> {};

// One line on stderr, exit status 1, no hang, and the server goes on.
TEST_P(PlayBadInput, OneLineExitOneServerLeftRunning) {
  const BadCase c = GetParam();
  Serve(256);
  std::vector<std::string> argv = Tool("play", (fs::path(QHOST_PATCH_DIR) / c.patch).string(), {});
  for (const std::string& a : c.args) argv.push_back(a == "SERVER" ? server_->name() : a);
  qtest::ChildProcess play(argv);
  play.Write(c.input);
  EXPECT_EQ(play.Wait(kRunLimit), 1) << play.err();
  EXPECT_FALSE(play.timedOut());
  const std::string& err = play.err();
  EXPECT_NE(err.find(c.fragment), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(server_->Running());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayBadInput,
    testing::Values(BadCase{"missing_server",
                            {"--server", "no-such-server", "-d", "1"},
                            "tone.json",
                            "",
                            "JACK server 'no-such-server': none is running"},
                    BadCase{"bad_port",
                            {"--server", "SERVER", "--connect", "nosuch:port", "-d", "1"},
                            "tone.json",
                            "",
                            "no JACK port 'nosuch:port' to connect out_1 to"},
                    BadCase{"port_of_the_wrong_kind",
                            {"--server", "SERVER", "--connect", "system:capture_1", "-d", "1"},
                            "tone.json",
                            "",
                            "JACK port 'system:capture_1' is no audio input"},
                    BadCase{"unknown_operator_in_set",
                            {"--server", "SERVER", "-d", "5"},
                            "tone.json",
                            "set nosuch Frequency 330\nquit\n",
                            "stdin:1: no operator 'nosuch' (operators: osc)"},
                    BadCase{"midi_in_without_a_voice",
                            {"--server", "SERVER", "--midi-in", "-d", "1"},
                            "tone.json",
                            "",
                            "the patch has no 'voice' to play the notes of --midi-in"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
