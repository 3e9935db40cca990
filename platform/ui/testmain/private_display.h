// Helpers for end-to-end tests that run a real program on an X server of the
// test's own and drive it from outside (xdotool): whether a command is
// installed, a command's output, and the private X server itself.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::ui::testing {

inline bool HaveCommand(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// What the shell command writes to its standard output (empty if it cannot run).
inline std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

// An X server of the test's own, so that the clicks reach nothing else.
// display() is empty when the server could not be started.
class PrivateDisplay {
 public:
  PrivateDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return;
    // The server names its display once it listens; a program is started on
    // it only once a client is really served. On a loaded machine that can
    // take a while; a server that serves no client within a minute is given
    // up (display() stays empty) rather than handed to a program that then
    // cannot open its windows.
    const std::string display = ":" + number;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::system(("DISPLAY=" + display + " xdotool getdisplaygeometry >/dev/null 2>&1").c_str()) != 0) {
      if (std::chrono::steady_clock::now() >= until) return;
      ::usleep(100 * 1000);
    }
    display_ = display;
  }
  ~PrivateDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace platform::ui::testing
