/*
 * Writes sign-in events as one escaped line each, to a file chosen by InitAuthLog or to standard
 * output when none opens. All state sits in one function-local Stanje guarded by its mutex:
 * InitAuthLog swaps in the new descriptor and marks the log ready, while ZapisiAuthLog formats its
 * line outside the lock and writes it under the lock, so lines from concurrent threads do not
 * interleave and nothing is written before initialisation.
 */
#include "auth/authlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "log/log.h"

namespace kalmo::auth {

namespace {

struct Stanje {
  std::mutex mu;
  // Until set, ZapisiAuthLog drops every line.
  bool inicijalizovan = false;
  int fd = -1;  // -1 after initialisation: standard output
};

Stanje& Log() {
  static Stanje s;
  return s;
}

// write may store only part of the text, so the loop continues from where it stopped; EINTR
// retries.
void PisiSve(int fd, const std::string& s) {
  std::size_t upisano = 0;
  while (upisano < s.size()) {
    ssize_t r = ::write(fd, s.data() + upisano, s.size() - upisano);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;  // a full disk must not break sign-in
    }
    upisano += static_cast<std::size_t>(r);
  }
}

}  // namespace

std::string BezKontrolnih(std::string_view tekst) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(tekst.size());
  for (unsigned char c : tekst) {
    // Example: a line feed (0x0A) becomes \x0a. Bytes 0x80 and above pass unchanged, so UTF-8
    // names stay readable.
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c == '\\') {
      // The backslash is doubled, so a literal \x0a typed by a user stays distinguishable from an
      // escaped control byte.
      out += "\\\\";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::optional<std::string> InitAuthLog() { return InitAuthLog({"/var/log/kalmo/auth.log", "./logs/auth.log"}); }

std::optional<std::string> InitAuthLog(const std::vector<std::string>& kandidati) {
  std::optional<std::string> izabran;
  int fd = -1;
  for (const auto& putanja : kandidati) {
    std::error_code ec;
    auto folder = std::filesystem::path(putanja).parent_path();
    if (!folder.empty()) {
      if (!std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        // A folder that cannot be made skips this candidate; the permission change is best effort
        // and its error is ignored.
        if (ec) continue;
        std::filesystem::permissions(folder, std::filesystem::perms(0755), std::filesystem::perm_options::replace, ec);
      }
    }
    fd = ::open(putanja.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd >= 0) {
      izabran = putanja;
      break;
    }
  }
  {
    auto& s = Log();
    std::lock_guard lock(s.mu);
    // A second call closes the previous file; fd is -1 here when no candidate opened.
    if (s.fd >= 0) ::close(s.fd);
    s.fd = fd;
    s.inicijalizovan = true;
  }
  if (izabran) log::Info("Auth log: " + *izabran);
  return izabran;
}

void ZapisiAuthLog(std::string_view dogadjaj, std::string_view ip, std::string_view korisnik,
                   std::string_view razlog) {
  // The time and the whole line are built before the lock is taken.
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char vreme[32];
  std::strftime(vreme, sizeof vreme, "%Y-%m-%d %H:%M:%S", &tm);
  std::string red = std::string(vreme) + " " + BezKontrolnih(dogadjaj) + " user=" + BezKontrolnih(korisnik) +
                    " ip=" + BezKontrolnih(ip) + " reason=" + BezKontrolnih(razlog) + "\n";
  auto& s = Log();
  std::lock_guard lock(s.mu);
  if (!s.inicijalizovan) return;
  PisiSve(s.fd >= 0 ? s.fd : STDOUT_FILENO, red);
}

}  // namespace kalmo::auth
