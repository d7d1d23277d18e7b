// A program run by a test with its standard input, output and error on
// pipes: written to and read while it runs, every wait within a time limit,
// killed where it overstays one.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace qtest {

class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    signal(SIGPIPE, SIG_IGN);
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_}) {
      if (fd >= 0) close(fd);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Write(const std::string& text) {
    if (in_ >= 0 && write(in_, text.data(), text.size()) < 0) CloseInput();
  }
  void Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }
  void CloseInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }

  /// The next line on its standard output (without the newline), waiting
  /// at most `limit`; empty where none came.
  std::string ReadLine(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
      const std::size_t end = out_text_.find('\n', taken_);
      if (end != std::string::npos) {
        std::string line = out_text_.substr(taken_, end - taken_);
        taken_ = end + 1;
        return line;
      }
      if (!Pump(until)) return {};
    }
  }

  /// Waits at most `limit` for it to end, killing it then; its exit status,
  /// or 128 + the signal that ended it.
  int Wait(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    CloseInput();
    while (Pump(until)) {
    }
    // Its pipes close as it ends, a moment before it can be waited for.
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > until) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        timedOut_ = true;
        break;
      }
      usleep(1000);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  const std::string& out() const { return out_text_; }
  const std::string& err() const { return err_text_; }
  bool timedOut() const { return timedOut_; }

 private:
  /// Reads what comes on either pipe until `until`; false once both are
  /// closed or the time is up.
  bool Pump(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || (out_ < 0 && err_ < 0)) return false;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) return true;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char chunk[4096];
      const ssize_t n = read(fds[k].fd, chunk, sizeof chunk);
      int& fd = k == 0 ? out_ : err_;
      if (n <= 0) {
        close(fd);
        fd = -1;
        continue;
      }
      (k == 0 ? out_text_ : err_text_).append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_text_, err_text_;
  std::size_t taken_ = 0;
  bool timedOut_ = false;
};

}  // namespace qtest
