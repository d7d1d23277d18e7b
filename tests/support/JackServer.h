// A JACK server of a test's own: jackd with its dummy driver (no sound
// card), --no-realtime, synchronous, at a rate and period of the test's choosing, under
// a name no other server uses. Started and waited for within a time limit,
// stopped with the test.
//
// JACK keeps its sockets and its registry of servers (at most 8 at once on
// one machine) in /dev/shm. So that parallel test programs never meet, a
// program that includes this header moves, as it starts and before any
// thread of its own, into a mount namespace of its own with a /dev/shm of
// its own (as root, or where user namespaces are allowed); every process
// it starts (jackd, quivlet-host) shares it.
#pragma once

#include <fcntl.h>
#include <jack/jack.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace qtest {

namespace jack_state {

inline bool WriteFile(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out.flush());
}

/// A mount namespace with a private /dev/shm: as root directly, else as
/// root of a user namespace of our own. Whether it was made.
inline bool MakePrivate() {
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWNS) != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    WriteFile("/proc/self/setgroups", "deny");
    if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return false;
    }
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=256m") == 0;
}

/// Done once, as the program starts.
inline const bool kPrivate = [] {
  const bool made = MakePrivate();
  if (!made) {
    std::fprintf(stderr,
                 "note: no private /dev/shm (no mount namespace allowed); JACK servers of "
                 "parallel runs share one registry\n");
  }
  return made;
}();

}  // namespace jack_state

/// libjack's messages, kept off the test's output.
inline void SilenceJack() {
  jack_set_error_function([](const char*) {});
  jack_set_info_function([](const char*) {});
}

class JackServer {
 public:
  /// Starts jackd and waits (at most `limit`) until a client can connect.
  /// Throws std::runtime_error with jackd's output where it does not.
  JackServer(int rate, int period, std::chrono::seconds limit = std::chrono::seconds(20)) {
    (void)jack_state::kPrivate;
    static std::atomic<int> count{0};
    name_ = "qtest-" + std::to_string(getpid()) + "-" + std::to_string(count++);
    log_ = std::filesystem::temp_directory_path() / (name_ + ".log");
    const std::string r = std::to_string(rate), p = std::to_string(period);
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      // No device reservation over D-Bus: a CI machine has no session bus.
      setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
      // Synchronous (-S): each period ends when every client has run, in
      // the order of their connections, so that a test's client and the
      // client it feeds see the same periods even when one of them is late.
      execlp("jackd", "jackd", "--no-realtime", "-S", "-n", name_.c_str(), "-d", "dummy", "-r",
             r.c_str(), "-p", p.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid_ < 0) throw std::runtime_error("fork failed");
    SilenceJack();
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!Reachable()) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("jackd ended at once: " + Log());
      }
      if (std::chrono::steady_clock::now() > until) {
        Stop();
        throw std::runtime_error("jackd not ready in " + std::to_string(limit.count()) +
                                 " s: " + Log());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~JackServer() {
    Stop();
    std::error_code ec;
    std::filesystem::remove(log_, ec);
  }
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  const std::string& name() const { return name_; }

  /// Whether jackd still runs and takes clients.
  bool Running() {
    int status = 0;
    return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0 && Reachable();
  }

 private:
  bool Reachable() const {
    jack_status_t status{};
    jack_client_t* c =
        jack_client_open("probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                         &status, name_.c_str());
    if (c == nullptr) return false;
    jack_client_close(c);
    return true;
  }
  /// SIGTERM, and SIGKILL where it has not ended within 5 s.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  std::string Log() const {
    std::ifstream in(log_);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string name_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
};

}  // namespace qtest
