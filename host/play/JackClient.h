// A client of a JACK server (libjack): opened without ever starting a
// server, its ports registered by name, connected to other clients' ports,
// closed when destroyed. libjack's own messages are kept off stderr: every
// failure is one PlayError line.
#pragma once

#include <jack/jack.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qhost {

class JackClient {
 public:
  /// A client named `name` (JACK adds a number where the name is taken) of
  /// the server named `server`, or of JACK's default server where empty
  /// ($JACK_DEFAULT_SERVER, else "default"). Throws PlayError where no
  /// such server runs or it refuses the client.
  JackClient(const std::string& name, const std::string& server);
  ~JackClient();
  JackClient(const JackClient&) = delete;
  JackClient& operator=(const JackClient&) = delete;

  jack_client_t* get() const { return client_; }
  /// The name JACK gave the client.
  std::string name() const;
  /// The server's sample rate (Hz) and its period (frames per process call).
  uint32_t sampleRate() const;
  uint32_t periodFrames() const;

  /// Registers an audio output or a MIDI input port; throws PlayError.
  jack_port_t* AddAudioOutput(const std::string& port);
  jack_port_t* AddMidiInput(const std::string& port);

  /// Connects this client's port `ours` to the port named `theirs`
  /// ("client:port"), in the direction the two ports' kinds give. Throws
  /// PlayError, naming the ports there are, for a port that does not
  /// exist, one of the wrong direction or type, or a refused connection.
  void Connect(jack_port_t* ours, const std::string& theirs);
  /// The physical playback ports (the sound card's outputs), in order.
  std::vector<std::string> PlaybackPorts() const;

  /// Starts calling the process callback; throws PlayError. Deactivate
  /// stops it, and returns only once no callback runs.
  void Activate();
  void Deactivate();

 private:
  /// The names of the ports of `type` with every flag of `flags`.
  std::vector<std::string> Ports(const char* type, unsigned long flags) const;

  jack_client_t* client_ = nullptr;
  bool active_ = false;
};

}  // namespace qhost
