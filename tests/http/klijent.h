#pragma once
// A tiny HTTP/1.1 client over a plain socket for tests: sends exactly the bytes it is given,
// so malformed and oversized requests can be sent too, and reads one answer at a time.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

namespace kalmo::test {

struct HttpOdgovor {
  int status = 0;
  std::multimap<std::string, std::string> zaglavlja;  // names in lower case
  std::string telo;
  std::string Zaglavlje(const std::string& ime) const {
    auto it = zaglavlja.find(ime);
    return it == zaglavlja.end() ? std::string() : it->second;
  }
};

class Veza {
 public:
  explicit Veza(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
  }
  ~Veza() {
    if (fd_ >= 0) ::close(fd_);
  }
  Veza(const Veza&) = delete;

  // Sends as much as the peer takes; false when the connection broke on the way.
  bool Posalji(const std::string& s) {
    std::size_t poslato = 0;
    while (poslato < s.size()) {
      ssize_t n = ::send(fd_, s.data() + poslato, s.size() - poslato, MSG_NOSIGNAL);
      if (n <= 0) return false;
      poslato += static_cast<std::size_t>(n);
    }
    return true;
  }

  // True when the server closed the connection (EOF or reset) within the time.
  bool Zatvorena(std::chrono::milliseconds rok = std::chrono::seconds(10)) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(rok.count())) <= 0) return false;
    char c;
    return ::recv(fd_, &c, 1, MSG_PEEK) <= 0;
  }

  // Reads one answer; a HEAD answer has no body whatever its Content-Length says.
  HttpOdgovor Citaj(bool head = false, std::chrono::milliseconds rok = std::chrono::seconds(20)) {
    auto kraj = std::chrono::steady_clock::now() + rok;
    std::size_t kraj_zaglavlja;
    while ((kraj_zaglavlja = bafer_.find("\r\n\r\n")) == std::string::npos) {
      if (!Dopuni(kraj)) throw std::runtime_error("veza zatvorena pre odgovora: " + bafer_);
    }
    HttpOdgovor o;
    std::string glava = bafer_.substr(0, kraj_zaglavlja);
    bafer_.erase(0, kraj_zaglavlja + 4);
    o.status = std::stoi(glava.substr(9, 3));
    std::size_t p = glava.find("\r\n");
    while (p != std::string::npos) {
      std::size_t s = glava.find("\r\n", p + 2);
      std::string red = glava.substr(p + 2, s == std::string::npos ? std::string::npos : s - p - 2);
      auto d = red.find(':');
      std::string ime = red.substr(0, d);
      for (auto& c : ime) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string v = red.substr(d + 1);
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      o.zaglavlja.emplace(ime, v);
      p = s;
    }
    if (head || o.status == 304 || o.status == 204 || o.status < 200) return o;
    std::string duzina = o.Zaglavlje("content-length");
    if (!duzina.empty()) {
      std::size_t n = std::stoul(duzina);
      while (bafer_.size() < n) {
        if (!Dopuni(kraj)) throw std::runtime_error("telo kraće od Content-Length");
      }
      o.telo = bafer_.substr(0, n);
      bafer_.erase(0, n);
    } else {
      while (Dopuni(kraj)) {
      }
      o.telo = std::move(bafer_);
      bafer_.clear();
    }
    return o;
  }

  int fd() const { return fd_; }

 private:
  bool Dopuni(std::chrono::steady_clock::time_point kraj) {
    auto ostalo = std::chrono::duration_cast<std::chrono::milliseconds>(kraj - std::chrono::steady_clock::now());
    if (ostalo.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(ostalo.count())) <= 0) return false;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    bafer_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string bafer_;
};

// One request on a new connection.
inline HttpOdgovor Zatrazi(std::uint16_t port, const std::string& zahtev, bool head = false) {
  Veza v(port);
  v.Posalji(zahtev);
  return v.Citaj(head);
}

}  // namespace kalmo::test
