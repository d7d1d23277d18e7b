// quivlet-host play: a patch played live through a JACK server, as render
// plays it offline, with MIDI in and settings typed on standard input.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qhost {

struct PlayOptions {
  std::string module;
  std::string patch;
  std::string server;                ///< empty: JACK's default server
  std::vector<std::string> connect;  ///< empty: the first physical playback ports
  std::optional<double> duration;    ///< seconds; else the patch's end, if it has one
  std::string record;                ///< a WAV file of what is played, if not empty
  bool midiIn = false;
  std::string clientName = "quivlet-host";
};

/// Plays until the patch's end or the duration, `quit` on standard input,
/// SIGINT or SIGTERM, or the server's end, then prints one summary line.
/// Lines on standard input that cannot be played are one error line each
/// and make the exit status 1; so does a recording with frames lost and
/// the server's end. Throws PlayError, PatchError, ModuleError and
/// OutputError for what stops it before it plays.
int Play(const PlayOptions& options);

}  // namespace qhost
