#pragma once
// Runs the kalmo program as a child process in a folder of its own, with a chosen environment,
// and collects what it prints.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kalmo::test {

struct Proces {
  pid_t pid = -1;
  int izlaz_fd = -1;
  std::string izlaz;

  // Starts `program` in `folder` with exactly the given environment (plus PATH and TZ).
  static Proces Pokreni(const std::string& program, const std::filesystem::path& folder,
                        const std::map<std::string, std::string>& okruzenje) {
    int cev[2];
    if (pipe2(cev, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    Proces p;
    p.pid = fork();
    if (p.pid == 0) {
      dup2(cev[1], 1);
      dup2(cev[1], 2);
      if (chdir(folder.c_str()) != 0) _exit(127);
      clearenv();
      setenv("PATH", "/usr/bin:/bin", 1);
      for (const auto& [k, v] : okruzenje) setenv(k.c_str(), v.c_str(), 1);
      // Sanitizer reports from the child would otherwise mix with the output under test.
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(cev[1]);
    p.izlaz_fd = cev[0];
    return p;
  }

  // Reads output until `tekst` appears or the time runs out; true when it appeared.
  bool Cekaj(const std::string& tekst, std::chrono::milliseconds rok = std::chrono::seconds(30)) {
    auto kraj = std::chrono::steady_clock::now() + rok;
    while (izlaz.find(tekst) == std::string::npos) {
      auto ostalo = std::chrono::duration_cast<std::chrono::milliseconds>(kraj - std::chrono::steady_clock::now());
      if (ostalo.count() <= 0) return false;
      pollfd pfd{izlaz_fd, POLLIN, 0};
      if (poll(&pfd, 1, static_cast<int>(ostalo.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = read(izlaz_fd, buf, sizeof buf);
      if (n <= 0) return izlaz.find(tekst) != std::string::npos;
      izlaz.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  // Waits for the process to end (killing it after the time-out) and returns its exit status
  // (128 + signal when killed).
  int Zavrsi(std::chrono::milliseconds rok = std::chrono::seconds(30)) {
    Cekaj("\x01nikad\x01", rok);  // drains the output until the pipe closes or time runs out
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    close(izlaz_fd);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  int Ubij() {
    if (pid > 0) kill(pid, SIGKILL);
    return Zavrsi(std::chrono::seconds(5));
  }
};

}  // namespace kalmo::test
