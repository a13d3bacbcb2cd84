/*
 * Runs the first-start setup. It probes a fixed list of candidate ports by opening and closing a
 * throwaway listener, serves a page with those results embedded as JSON, and answers live checks
 * of any port the operator types. On a confirmed port it writes kalmo.env through a temporary file
 * and a rename. PokreniSetup picks the first free candidate, registers the three routes, starts
 * the server and prints a banner with the local addresses. It then blocks on a promise that the
 * confirmation route fulfils once, after which the server is stopped and waited for.
 */
#include "config/setup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "http/ruter.h"
#include "http/server.h"
#include "log/log.h"
#include "model/greska.h"

namespace kalmo::config {

namespace {

// A listener on every interface, made the way the server makes its own: one IPv6 socket that
// takes IPv4 too, or IPv4 alone where IPv6 is off.
bool MozeDaSlusa(int port) {
  for (int porodica : {AF_INET6, AF_INET}) {
    int fd = ::socket(porodica, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      // A kernel without this address family moves on to the next one.
      if (errno == EAFNOSUPPORT) continue;
      return false;
    }
    // SO_REUSEADDR lets the probe bind while an earlier connection on the port still lingers, as a
    // real listener would.
    int da = 1, ne = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &da, sizeof da);
    int r;
    if (porodica == AF_INET6) {
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &ne, sizeof ne);
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(static_cast<std::uint16_t>(port));
      a.sin6_addr = in6addr_any;
      r = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<std::uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_ANY);
      r = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // Listening, not only binding, is what proves the port usable; backlog 1 is enough for a
    // socket that is closed at once.
    if (r == 0) r = ::listen(fd, 1);
    // errno is saved before close, which may overwrite it.
    int greska = errno;
    ::close(fd);
    // A successful IPv6 probe returns without trying IPv4, since the dual-stack socket already
    // covered it.
    if (r == 0) return true;
    // An IPv6 bind that fails only for lack of IPv6 falls back to IPv4; any other error, such as
    // EADDRINUSE, means the port is taken.
    if (porodica == AF_INET6 && (greska == EADDRNOTAVAIL || greska == EAFNOSUPPORT)) continue;
    return false;
  }
  // Reached only when neither family can make a socket.
  return false;
}

// The leading decimal integer of a text, with an optional sign; 0 when there is none.
long long VodeciBroj(std::string_view s) {
  std::size_t i = 0;
  bool minus = false;
  // A sign is accepted only at the very start. "-8080" gives -8080, "8o80" gives 8, and "" or
  // "abc" give 0.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) minus = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > 1000000) v = 1000000;  // far beyond any port; stops overflow
  }
  return minus ? -v : v;
}

// Columns a text takes on a terminal: one per UTF-8 character.
std::size_t Sirina(std::string_view s) {
  std::size_t n = 0;
  // Only UTF-8 continuation bytes (10xxxxxx) are skipped, so "—", which is three bytes, counts as
  // one column.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string Ponovi(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

bool JelPortSlobodan(int port) {
  // The range is checked before any socket is made.
  if (port < 0 || port > 65535) return false;
  return MozeDaSlusa(port);
}

std::vector<PortStatus> StatusPortova() {
  std::vector<PortStatus> s;
  // Candidates are probed one after another in kKandidati order; each status is only a snapshot.
  for (int p : kKandidati) s.push_back({p, JelPortSlobodan(p)});
  return s;
}

std::string StatusPortovaJSON(const std::vector<PortStatus>& statusi) {
  nlohmann::json j = nlohmann::json::array();
  for (const auto& s : statusi) j.push_back({{"port", s.Port}, {"slobodan", s.Slobodan}});
  return j.dump();
}

void SacuvajEnv(int port, const std::string& putanja_env) {
  const std::string sadrzaj = "KALMO_PORT=" + std::to_string(port) + "\n";
  // A new file beside the old one, then a rename: a failed write never leaves half a file.
  std::string privremena = putanja_env + ".XXXXXX";
  int fd = ::mkstemp(privremena.data());  // created with mode 0600
  if (fd < 0) throw Greska("kalmo: SacuvajEnv: " + std::string(std::strerror(errno)));
  // A short write counts as a failure. fsync puts the contents on disk before the rename makes the
  // name point at them.
  bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, sadrzaj.data(), sadrzaj.size()) == static_cast<ssize_t>(sadrzaj.size()) &&
            ::fsync(fd) == 0;
  // errno is taken before close can change it.
  int greska = errno;
  ok = ::close(fd) == 0 && ok;
  // The temporary file sits in the same folder, so the rename stays on one filesystem and replaces
  // any old file in one step.
  if (ok && ::rename(privremena.c_str(), putanja_env.c_str()) == 0) return;
  // When the writing succeeded, the error reported is the rename's. On any failure the temporary
  // file is then removed.
  if (ok) greska = errno;
  ::unlink(privremena.c_str());
  throw Greska("kalmo: SacuvajEnv: " + std::string(std::strerror(greska)));
}

std::vector<std::string> LokalneIPv4Adrese() {
  std::vector<std::string> adrese;
  ifaddrs* lista = nullptr;
  // When the interfaces cannot be listed, the banner shows only the localhost link.
  if (::getifaddrs(&lista) != 0) return adrese;
  for (ifaddrs* i = lista; i != nullptr; i = i->ifa_next) {
    // Some interfaces carry no address at all.
    if (i->ifa_addr == nullptr) continue;
    in_addr a{};
    if (i->ifa_addr->sa_family == AF_INET) {
      a = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr;
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const in6_addr& a6 = reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr;
      // Only IPv4-mapped IPv6 addresses (::ffff:a.b.c.d) are kept; their last four bytes are the
      // IPv4 address.
      if (!IN6_IS_ADDR_V4MAPPED(&a6)) continue;
      std::memcpy(&a, a6.s6_addr + 12, 4);
    } else {
      continue;
    }
    if ((ntohl(a.s_addr) >> 24) == 127) continue;  // loopback
    char buf[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &a, buf, sizeof buf) != nullptr) adrese.emplace_back(buf);
  }
  ::freeifaddrs(lista);
  return adrese;
}

std::string Baner(int port, const std::vector<std::string>& adrese) {
  constexpr std::size_t kUnutra = 46;  // 48 columns with the two sides
  auto red = [&](std::string_view tekst) {
    std::string s = "║  " + std::string(tekst);
    // The +2 counts the two spaces after the left border. "Otvorite u browseru:" is 20 columns, so
    // w is 22 and 24 spaces follow.
    std::size_t w = Sirina(tekst) + 2;
    // A text wider than 44 columns gets no padding, and its right border is pushed outward.
    if (w < kUnutra) s += std::string(kUnutra - w, ' ');
    return s + "║\n";
  };
  const std::string p = std::to_string(port);
  std::string b = "\n╔" + Ponovi("═", kUnutra) + "╗\n";
  b += red("Kalmo — prvo pokretanje");
  b += red("");
  b += red("Otvorite u browseru:");
  b += red("http://localhost:" + p + "/setup");
  for (const auto& a : adrese) b += red("http://" + a + ":" + p + "/setup");
  b += red("");
  b += "╚" + Ponovi("═", kUnutra) + "╝\n\n";
  return b;
}

void RegistrujSetupRute(http::Ruter& ruter, std::shared_ptr<const res::FajlSistem> sabloni, std::string putanja_env,
                        std::function<void()> potvrdjeno) {
  ruter.Get("/setup", [sabloni](http::Zahtev&, http::Odgovor& o) {
    std::string json;
    try {
      // A probe that throws turns into a 500 before the template is read.
      json = StatusPortovaJSON(StatusPortova());
    } catch (const std::exception&) {
      return o.Tekst(500, "Greška");
    }
    std::optional<std::string> strana = sabloni->Procitaj("web/templates/setup/index.html");
    if (!strana) return o.Tekst(500, "Greška");
    // 11 is the length of "PORT_PODACI". Only its first occurrence is replaced; without it the
    // page is served unchanged.
    if (auto i = strana->find("PORT_PODACI"); i != std::string::npos) strana->replace(i, 11, json);
    o.HTML(200, std::move(*strana));
  });

  ruter.Get("/setup/proveriPort", [](http::Zahtev& z, http::Odgovor& o) {
    // A missing or non-numeric value reads as 0 and is probed as port 0.
    long long port = VodeciBroj(z.Upit("port"));
    // The range is checked before the narrowing cast, so a huge number cannot wrap into a valid
    // int.
    bool slobodan = port >= 0 && port <= 65535 && JelPortSlobodan(static_cast<int>(port));
    o.JSON(200, nlohmann::json{{"slobodan", slobodan}}.dump() + "\n");
  });

  ruter.Post("/setup/potvrdi", [putanja_env, potvrdjeno](http::Zahtev& z, http::Odgovor& o) {
    // Only a real, unprivileged port is ever written: anything else would make the next
    // start fail to listen, or need root.
    nlohmann::json j = nlohmann::json::parse(z.telo, nullptr, false);
    long long port = 0;
    // The body is parsed without exceptions. Invalid JSON, a non-object, a missing port, or a port
    // given as text or as a fraction all leave port at 0, which the check below rejects.
    if (j.is_object() && j.contains("port") && j["port"].is_number_integer()) port = j["port"].get<long long>();
    if (port < 1024 || port > 65535) return o.Tekst(400, "Port mora biti između 1024 i 65535.");
    try {
      SacuvajEnv(static_cast<int>(port), putanja_env);
    } catch (const std::exception& e) {
      log::Error("setup: čuvanje kalmo.env nije uspelo", {{"error", e.what()}});
      return o.Tekst(500, "Greška pri čuvanju podešavanja");
    }
    o.JSON(200, "{\"ok\":true}\n");
    // Runs only once the file is written, and on every successful confirmation.
    potvrdjeno();
  });
}

int PokreniSetup(std::shared_ptr<const res::FajlSistem> sabloni, const std::string& putanja_env) {
  int port = 0;
  // The first free candidate in kKandidati order wins: 8080 if free, otherwise 3000, and so on.
  for (int p : kKandidati) {
    if (JelPortSlobodan(p)) {
      port = p;
      break;
    }
  }
  // No candidate is 0, so 0 here means that none was free.
  if (port == 0) {
    log::Error("setup: nije pronađen nijedan slobodan port");
    return 1;
  }

  std::promise<void> gotovo;
  std::once_flag jednom;
  http::Ruter ruter;
  // call_once guards the promise, because a second set_value would throw when the operator
  // confirms twice.
  RegistrujSetupRute(ruter, std::move(sabloni), putanja_env, [&] { std::call_once(jednom, [&] { gotovo.set_value(); }); });
  http::OpcijeServera op;
  op.io_niti = 1;
  op.radne_niti = 2;
  http::Server server(ruter.KaoObrada(), op);
  try {
    // The port can be taken between the probe and this call; that ends the run with status 1.
    server.Slusaj(":" + std::to_string(port));
  } catch (const std::exception& e) {
    log::Error("setup server", {{"error", e.what()}});
    return 1;
  }
  server.Pokreni();
  // The banner is printed only after the server has started.
  std::cout << Baner(port, LokalneIPv4Adrese()) << std::flush;

  // The calling thread blocks here until the first confirmation.
  gotovo.get_future().wait();
  // The server is stopped and waited for before returning, while the promise and flag its handler
  // refers to still exist.
  server.Zaustavi();
  server.Cekaj();
  return 0;
}

}  // namespace kalmo::config
