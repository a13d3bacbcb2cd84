#pragma once
// The HTTP/1.1 server. A few I/O threads read and write every connection without blocking
// (an idle keep-alive connection costs no thread); the handler chain runs on a separate pool
// of worker threads, because handlers may block (password hashing, backups). The server
// fills a Zahtev, parses URL-encoded and multipart bodies, refuses bodies over their cap with
// 413 before any handler runs, streams file bodies from disk, and answers HEAD without a body.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/http.h"
#include "model/greska.h"

namespace kalmo::http {

struct OpcijeServera {
  int io_niti = 2;
  int radne_niti = 8;
  // A client that stalls must not hold its request (and the handler lock) for ever.
  std::chrono::milliseconds rok_zaglavlja{std::chrono::seconds(30)};   // the first request's header
  std::chrono::milliseconds rok_mirovanja{std::chrono::seconds(120)};  // idle keep-alive, then its header
  std::chrono::milliseconds rok_tela{std::chrono::minutes(5)};         // the request body
  std::chrono::milliseconds rok_pisanja{std::chrono::minutes(2)};      // an answer from memory
  std::chrono::milliseconds rok_pisanja_fajla{std::chrono::minutes(30)};  // an answer from a file
  std::size_t max_telo = 1 << 20;            // bodies other than multipart: 1 MiB
  std::size_t max_multipart = 6 << 20;       // multipart/form-data: 6 MiB
  std::size_t max_zaglavlje = 64 << 10;      // the request line and headers together
  // Requests whose target this accepts never block (static files): they run on the I/O
  // thread that read them, which saves two thread hand-offs and keeps them prompt even when
  // every worker is busy with slow handlers.
  std::function<bool(std::string_view cilj)> bez_cekanja;
  // Middlewares that also wrap the server's own answers (400, 413, 431, 500), so that they
  // carry the same headers as every other answer.
  std::vector<Posrednik> posrednici_gresaka;
};

// Listening failed: the port is taken, not permitted or not a port.
class GreskaSlusanja : public VrstaGreske<GreskaSlusanja> {
 public:
  using VrstaGreske::VrstaGreske;
};

class Server {
 public:
  explicit Server(Obrada obrada, OpcijeServera opcije = {});
  ~Server();  // stops at once, without waiting for open requests
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens. ":8080" means every interface (IPv6 and IPv4), "127.0.0.1:0" one
  // address and a port the system picks. Throws GreskaSlusanja.
  void Slusaj(const std::string& adresa);
  // The port actually bound (useful after ":0").
  std::uint16_t Port() const;
  // Starts the threads and returns.
  void Pokreni();
  // Graceful stop: no new connections, idle ones closed, open requests finish and are answered.
  // Safe to call from any thread, more than once.
  void Zaustavi();
  // Blocks until a stop has finished.
  void Cekaj();

 private:
  struct Impl;
  class Sesija;
  std::shared_ptr<Impl> impl_;
};

}  // namespace kalmo::http
