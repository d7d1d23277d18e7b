/*
 * Wraps one libjack client from opening to closing and turns each refusal it checks for into a
 * PlayError that quotes the names involved. The constructor either leaves an open client or
 * throws, so the other methods use client_ without a test. Ports are registered first, then the
 * client is activated, then its ports are connected, as libjack connects only ports of active
 * clients. active_ records whether there is a running callback to stop before closing.
 */
#include "host/play/JackClient.h"

#include <jack/thread.h>
#include <pthread.h>

#include <cerrno>
#include <cstring>

#include "host/patch/Quote.h"
#include "host/play/PlayError.h"

namespace qhost {

namespace {

/// libjack writes its errors and notes to stderr unless told otherwise;
/// the tool says what failed in its own words.
void Silent(const char*) {}

/// The stack of libjack's client threads, which run the module's Process.
/// libjack's own is 256 KiB, and a module's needs are its own (a build of
/// this one without optimisation, under AddressSanitizer, takes over
/// 600 KiB in one frame): a main thread's 8 MiB.
constexpr std::size_t kThreadStack = std::size_t{8} << 20;

/// Creates libjack's threads as it asks, with kThreadStack.
int CreateThread(pthread_t* thread, const pthread_attr_t* asked, void* (*run)(void*), void* arg) {
  // The requested attributes are const and carry a stack size of their own, so the scheduling ones
  // are copied one by one into a fresh object. One that cannot be read keeps its default.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int value = 0;
  sched_param param{};
  if (pthread_attr_getdetachstate(asked, &value) == 0) pthread_attr_setdetachstate(&attr, value);
  // Without this copy the new thread could inherit its creator's scheduling, and the policy and
  // priority set below would be ignored, which would cost the process thread its realtime
  // priority.
  if (pthread_attr_getinheritsched(asked, &value) == 0) pthread_attr_setinheritsched(&attr, value);
  if (pthread_attr_getschedpolicy(asked, &value) == 0) pthread_attr_setschedpolicy(&attr, value);
  if (pthread_attr_getschedparam(asked, &param) == 0) pthread_attr_setschedparam(&attr, &param);
  if (pthread_attr_getscope(asked, &value) == 0) pthread_attr_setscope(&attr, value);
  pthread_attr_setstacksize(&attr, kThreadStack);
  // The error number goes back to libjack as it is, 0 for success. Destroying the attributes
  // afterwards does not touch the running thread.
  const int result = pthread_create(thread, &attr, run, arg);
  pthread_attr_destroy(&attr);
  return result;
}

/// "a, b, c", or `none` for no names.
std::string Listed(const std::vector<std::string>& names, const std::string& none) {
  if (names.empty()) return none;
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

}  // namespace

JackClient::JackClient(const std::string& name, const std::string& server) {
  // These three settings hold for the whole process, not for one client. They must precede
  // jack_client_open, which may already print messages and create threads.
  jack_set_error_function(Silent);
  jack_set_info_function(Silent);
  jack_set_thread_creator(CreateThread);
  jack_status_t status{};
  // JackServerName makes libjack read the extra argument after the status; without that flag the
  // server name passed below is ignored.
  const auto options = static_cast<jack_options_t>(
      JackNoStartServer | (server.empty() ? JackNullOption : JackServerName));
  client_ = jack_client_open(name.c_str(), options, &status, server.c_str());
  if (client_ != nullptr) return;
  const std::string which =
      server.empty() ? "the default JACK server" : "JACK server " + Quote(server);
  if ((status & JackServerFailed) != 0) {
    throw PlayError("cannot connect to " + which +
                    ": none is running (start one, e.g. jackd -d dummy, or name another with "
                    "--server)");
  }
  throw PlayError(which + " refused the client " + Quote(name) + " (JACK status " +
                  std::to_string(static_cast<unsigned>(status)) + ")");
}

// The callback is stopped before the client and its ports are released.
JackClient::~JackClient() {
  if (client_ == nullptr) return;
  if (active_) jack_deactivate(client_);
  jack_client_close(client_);
}

std::string JackClient::name() const {
  return jack_get_client_name(client_);
}

uint32_t JackClient::sampleRate() const {
  return jack_get_sample_rate(client_);
}

uint32_t JackClient::periodFrames() const {
  return jack_get_buffer_size(client_);
}

// The final 0 is a buffer size, which JACK ignores for its built-in types. The port belongs to the
// client and goes when it is closed.
jack_port_t* JackClient::AddAudioOutput(const std::string& port) {
  jack_port_t* p =
      jack_port_register(client_, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  if (p == nullptr) throw PlayError("JACK refused the port " + Quote(port));
  return p;
}

jack_port_t* JackClient::AddMidiInput(const std::string& port) {
  jack_port_t* p =
      jack_port_register(client_, port.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (p == nullptr) throw PlayError("JACK refused the port " + Quote(port));
  return p;
}

std::vector<std::string> JackClient::Ports(const char* type, unsigned long flags) const {
  std::vector<std::string> names;
  // A null name pattern matches every name. The result is null when nothing matches, otherwise a
  // null-terminated array that must be released with jack_free, once its strings have been copied.
  const char** ports = jack_get_ports(client_, nullptr, type, flags);
  if (ports == nullptr) return names;
  for (const char** p = ports; *p != nullptr; ++p) names.emplace_back(*p);
  jack_free(ports);
  return names;
}

std::vector<std::string> JackClient::PlaybackPorts() const {
  // Seen from JACK, a sound card's output is an input port: it takes in the samples.
  return Ports(JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
}

void JackClient::Connect(jack_port_t* ours, const std::string& theirs) {
  const bool output = (jack_port_flags(ours) & JackPortIsOutput) != 0;
  const char* type = jack_port_type(ours);
  // The other port must have the opposite direction: for an audio output out_1, wanted is
  // JackPortIsInput and kind is "audio input".
  const unsigned long wanted = output ? JackPortIsInput : JackPortIsOutput;
  const std::string kind =
      std::string(std::strcmp(type, JACK_DEFAULT_MIDI_TYPE) == 0 ? "MIDI" : "audio") +
      (output ? " input" : " output");
  const std::string ourName = jack_port_short_name(ours);
  jack_port_t* port = jack_port_by_name(client_, theirs.c_str());
  // The null test comes first, since the flags and the type can be read only from a port that
  // exists.
  if (port == nullptr || (jack_port_flags(port) & wanted) == 0 ||
      std::strcmp(jack_port_type(port), type) != 0) {
    throw PlayError((port == nullptr ? "no JACK port " : "JACK port ") + Quote(theirs) +
                    (port == nullptr ? "" : " is no " + kind) + " to connect " + ourName +
                    " to (the " + kind + " ports: " + Listed(Ports(type, wanted), "none") + ")");
  }
  // jack_connect takes the source first, so our MIDI input is named second and our audio output
  // first.
  const char* from = output ? jack_port_name(ours) : theirs.c_str();
  const char* to = output ? theirs.c_str() : jack_port_name(ours);
  const int result = jack_connect(client_, from, to);
  // EEXIST means the two ports are already connected, which is the state asked for.
  if (result != 0 && result != EEXIST) {
    throw PlayError("JACK refused to connect " + std::string(from) + " to " + to);
  }
}

void JackClient::Activate() {
  if (jack_activate(client_) != 0) throw PlayError("JACK refused to activate the client");
  // Set only after success, so a refused activation leaves nothing for Deactivate or the
  // destructor to undo.
  active_ = true;
}

void JackClient::Deactivate() {
  if (active_) jack_deactivate(client_);
  active_ = false;
}

}  // namespace qhost
