#include "host/play/Play.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <thread>

#include "host/core/Module.h"
#include "host/patch/Patch.h"
#include "host/play/JackClient.h"
#include "host/play/LiveCommands.h"
#include "host/play/LivePlayer.h"
#include "host/play/PlayError.h"
#include "host/play/Recording.h"
#include "host/render/FileFormat.h"
#include "host/render/OutputLevel.h"
#include "host/render/RenderSettings.h"
#include "host/render/WavFile.h"

namespace qhost {

namespace {

/// A play without an end holds the patch's own envelopes open for ever: a
/// render of this many seconds, long past any session.
constexpr double kEndlessSeconds = 1e9;
/// How long the server may take to run the first period.
constexpr auto kFirstPeriod = std::chrono::seconds(10);
/// How often the main thread looks at standard input and the player.
constexpr int kPollMs = 20;
/// What the recording's writer thread may fall behind by, in seconds, and
/// the samples a recording keeps at most, as many as a render holds
/// (4 GiB of them).
constexpr double kRecordingRing = 2;
constexpr uint64_t kMaxRecordingBytes = uint64_t{4} << 30;

volatile sig_atomic_t gStop = 0;

void Print(const std::string& line) {
  std::fprintf(stderr, "quivlet-host: %s\n", line.c_str());
}

/// Stops play at SIGINT (^C) and SIGTERM; poll() then returns early.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = [](int) { gStop = 1; };
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

/// The one line saying where the server's rate and period differ from
/// what the patch asks, or empty.
std::string Differences(const Patch& patch, uint32_t rate, uint32_t period) {
  std::string differ;
  if (patch.sampleRate && static_cast<uint32_t>(*patch.sampleRate) != rate) {
    differ = "the server runs at " + std::to_string(rate) + " Hz, not the patch's " +
             std::to_string(*patch.sampleRate) + " Hz";
  }
  if (patch.blockSize && static_cast<uint32_t>(*patch.blockSize) != period) {
    differ += differ.empty() ? "the server's" : "; its";
    differ += " periods are " + std::to_string(period) + " frames, not the patch's blocks of " +
              std::to_string(*patch.blockSize);
  }
  return differ.empty() ? differ : patch.file + ": " + differ + "; play follows the server";
}

/// Lines from standard input, as they come.
class InputLines {
 public:
  /// Waits up to `ms` for input; the complete lines read, in `lines`.
  void Read(int ms, std::vector<std::string>& lines) {
    if (closed_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return;
    }
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, ms) <= 0) return;
    char chunk[4096];
    const ssize_t n =
        (fd.revents & (POLLIN | POLLHUP)) != 0 ? read(STDIN_FILENO, chunk, sizeof chunk) : 0;
    if (n <= 0) {
      // The end of input (or none at all) ends the commands, not play.
      closed_ = true;
      if (!pending_.empty()) lines.push_back(std::move(pending_));
      return;
    }
    pending_.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      lines.push_back(pending_.substr(0, end));
      pending_.erase(0, end + 1);
    }
  }

 private:
  std::string pending_;
  bool closed_ = false;
};

std::string Percent(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %%", 100 * share);
  return text;
}

/// The summary at the end: "played 1500 periods of 64 frames (2.00 s at
/// 48000 Hz); 0 xruns; callback at most 12.3 % of the period, mean 4.1 %;
/// 3 of 8 voices used".
std::string Summary(const LivePlayer::Stats& s, uint32_t period, uint32_t rate,
                    const Engine& engine) {
  char head[160];
  std::snprintf(
      head, sizeof head, "played %llu periods of %u frames (%.2f s at %u Hz); %llu xrun%s",
      static_cast<unsigned long long>(s.periods), period, static_cast<double>(s.frames) / rate,
      rate, static_cast<unsigned long long>(s.xruns), s.xruns == 1 ? "" : "s");
  std::string line = head;
  line += "; callback at most " + Percent(s.largestShare) + " of the period, mean " +
          Percent(s.meanShare);
  if (engine.voiceCount() > 0) {
    line += "; " + std::to_string(engine.voicesUsed()) + " of " +
            std::to_string(engine.voiceCount()) + " voices used";
  }
  return line;
}

/// Writes the recording as render writes its mix; false where frames were
/// lost.
bool WriteRecording(const std::string& path, Recording& recording, const Patch& patch,
                    const RenderSettings& settings) {
  std::vector<double> samples = recording.Finish();
  const FileSettings file = ResolveFileSettings(patch, {}, settings.format);
  const WrittenWav written = WriteWav(path, samples, settings.sampleRate, file, settings.channels);
  if (const auto clipped = ClipWarning(written, samples.size(), file.format)) Print(*clipped);
  const std::size_t frames = samples.size() / static_cast<std::size_t>(settings.channels);
  std::printf("recorded %zu frames (%.2f s) to %s: %s file\n", frames,
              static_cast<double>(frames) / settings.sampleRate, path.c_str(),
              FileInfo(file.format).name);
  bool whole = true;
  if (recording.lost() > 0) {
    Print("error: " + std::to_string(recording.lost()) + " frames played are missing from " + path +
          ": the writer thread fell more than the ring behind");
    whole = false;
  }
  if (recording.dropped() > 0) {
    Print("warning: " + path + " holds the first " + std::to_string(frames) +
          " frames only, the most a recording keeps (4 GiB of samples)");
  }
  return whole;
}

/// Connects the outputs to `ports`, the k-th port to output k modulo their
/// number (a mono output to every port given); by default to the first two
/// physical playback ports.
void ConnectOutputs(JackClient& client, const LivePlayer& player,
                    const std::vector<std::string>& given) {
  std::vector<std::string> ports = given;
  if (ports.empty()) {
    ports = client.PlaybackPorts();
    ports.resize(std::min<std::size_t>(ports.size(), 2));
  }
  const std::vector<jack_port_t*>& outs = player.outputs();
  for (std::size_t k = 0; k < ports.size(); ++k) client.Connect(outs[k % outs.size()], ports[k]);
}

/// The render's settings at the server's rate and period, and the frames
/// to play: the duration's, or the patch's end where it has notes or a
/// duration, else Score::kEndless.
RenderSettings LiveSettings(const Patch& patch, const PlayOptions& options, uint32_t rate,
                            uint32_t period, uint64_t& frames) {
  RenderOverrides overrides;
  overrides.sampleRate = static_cast<int>(rate);
  overrides.blockSize = static_cast<int>(period);
  overrides.duration = options.duration;
  RenderSettings settings = ResolveSettings(patch, overrides);
  const bool ends = options.duration || patch.duration || !settings.notes.empty();
  if (!ends) settings.duration = kEndlessSeconds;
  frames = ends ? static_cast<uint64_t>(std::ceil(settings.duration * rate)) : Score::kEndless;
  return settings;
}

/// Waits until the server has run the first period, or a stop signal came;
/// throws PlayError where the server runs none within kFirstPeriod.
void AwaitFirstPeriod(const LivePlayer& player) {
  const auto from = std::chrono::steady_clock::now();
  while (!player.started() && gStop == 0) {
    if (player.serverGone() || std::chrono::steady_clock::now() - from > kFirstPeriod) {
      throw PlayError("the JACK server ran no period of the client in " +
                      std::to_string(kFirstPeriod.count()) + " s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

/// Takes the lines on standard input and says what the module stored
/// otherwise, until play ends; 1 where a line could not be played, else 0.
int TakeCommands(LivePlayer& player) {
  LiveCommands commands(player.engine(), "stdin");
  InputLines input;
  int status = 0, number = 0;
  // `quit` ends play once the settings typed before it have been played:
  // two periods on, the second of which took them from the queue.
  std::optional<uint64_t> quitAt;
  std::vector<std::string> lines, warnings;
  while (!(quitAt && player.periods() >= *quitAt + 2) && gStop == 0 && !player.finished() &&
         !player.serverGone()) {
    lines.clear();
    input.Read(kPollMs, lines);
    for (const std::string& line : lines) {
      try {
        const LiveCommand command = commands.Parse(line, ++number);
        if (command.kind == LiveCommand::Kind::kQuit && !quitAt) quitAt = player.periods();
        if (command.kind == LiveCommand::Kind::kSet && !player.Send(command.event)) {
          Print("stdin:" + std::to_string(number) +
                ": too many settings wait for the next period; this one is not played");
          status = 1;
        }
      } catch (const PatchError& error) {
        Print(error.what());
        status = 1;
      }
    }
    warnings.clear();
    player.TakeWarnings(warnings);
    for (const std::string& warning : warnings) Print(warning);
  }
  return status;
}

/// After the client has stopped: the last warnings, the recording and the
/// summary; 1 where the server stopped or the recording lost frames.
int Finish(LivePlayer& player, Recording* recording, const PlayOptions& options, const Patch& patch,
           const RenderSettings& settings, uint32_t period) {
  const LivePlayer::Stats stats = player.stats();
  std::vector<std::string> warnings;
  player.TakeWarnings(warnings);
  player.engine().DescribeSteals(warnings);
  for (const std::string& warning : warnings) Print(warning);
  if (stats.readbacksLost > 0) {
    Print("warning: " + std::to_string(stats.readbacksLost) +
          " values the module stored otherwise came too fast to be told");
  }
  int status = 0;
  if (player.serverGone()) {
    Print("error: the JACK server stopped while playing");
    status = 1;
  }
  if (recording != nullptr && !WriteRecording(options.record, *recording, patch, settings)) {
    status = 1;
  }
  std::printf(
      "%s\n",
      Summary(stats, period, static_cast<uint32_t>(settings.sampleRate), player.engine()).c_str());
  return status;
}

}  // namespace

int Play(const PlayOptions& options) {
  CatchStopSignals();
  const Patch patch = LoadPatch(options.patch);
  if (options.midiIn && !patch.voice) {
    patch.Fail(0, "the patch has no 'voice' to play the notes of --midi-in");
  }
  if (!options.record.empty()) CheckWritable(options.record);
  JackClient client(options.clientName, options.server);
  const uint32_t rate = client.sampleRate(), period = client.periodFrames();
  if (const std::string differ = Differences(patch, rate, period); !differ.empty()) Print(differ);
  uint64_t frames = 0;
  const RenderSettings settings = LiveSettings(patch, options, rate, period, frames);

  const Module module(options.module);
  std::unique_ptr<Recording> recording;
  if (!options.record.empty()) {
    recording = std::make_unique<Recording>(
        settings.channels, static_cast<std::size_t>(kRecordingRing * rate),
        kMaxRecordingBytes / (sizeof(double) * static_cast<uint64_t>(settings.channels)));
  }
  LivePlayer player(client, module, patch, settings, options.midiIn, frames, recording.get());
  for (const std::string& warning : player.warnings()) Print(warning);
  player.Attach();
  client.Activate();
  // However play ends, the callbacks stop before the player goes.
  struct Deactivation {
    JackClient& client;
    ~Deactivation() { client.Deactivate(); }
  } deactivation{client};
  ConnectOutputs(client, player, options.connect);
  AwaitFirstPeriod(player);
  if (player.started()) {
    std::printf("playing %s on %s: %u Hz, periods of %u frames, from frame %u\n",
                patch.file.c_str(), client.name().c_str(), rate, period, player.startFrame());
    std::fflush(stdout);
  }
  const int commands = TakeCommands(player);
  client.Deactivate();
  const int finish = Finish(player, recording.get(), options, patch, settings, period);
  return std::max(commands, finish);
}

}  // namespace qhost
