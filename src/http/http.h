#pragma once
// Kalmo's own request and response types. The server (the only place that knows Beast) fills a
// Zahtev, runs the middleware chain and the router, and sends the Odgovor that comes back.
// Everything above the HTTP layer sees only these types.

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalmo::http {

// Header names compare without regard to letter case.
struct BezVelicine {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
using Zaglavlja = std::multimap<std::string, std::string, BezVelicine>;

// Ordered name → values pairs of a query string or a form body, as they came.
using Vrednosti = std::vector<std::pair<std::string, std::string>>;

enum class SameSite { Nepostavljeno, Lax, Strict, None };

struct Kolacic {
  std::string ime;
  std::string vrednost;
  std::string putanja;                                   // Path
  std::optional<std::chrono::sys_seconds> istice;        // Expires
  std::optional<std::int64_t> max_age;                   // Max-Age (0 deletes the cookie)
  bool http_only = false;
  bool secure = false;
  SameSite same_site = SameSite::Nepostavljeno;

  // The Set-Cookie header value.
  std::string SetCookie() const;
};

struct Fajl {
  std::string polje;      // form field name
  std::string ime_fajla;  // file name as the browser sent it (never a path to trust)
  std::string tip;        // Content-Type of the part
  std::string sadrzaj;
};

class Zahtev {
 public:
  std::string metod;         // "GET", "POST", …
  std::string putanja;       // decoded path, without the query
  std::string sirova_putanja;  // the target as sent, path and query
  std::string upit;          // raw query string after '?', without it
  Zaglavlja zaglavlja;
  std::string telo;
  std::string udaljena_adresa;  // "ip:port" of the peer (IPv6 in brackets)
  bool https = false;           // never set by the server itself: Kalmo serves plain HTTP

  std::map<std::string, std::string> parametri;  // path parameters: {id} → "5"
  Vrednosti upit_vrednosti;                      // parsed query
  Vrednosti forma_vrednosti;                     // parsed urlencoded or multipart body fields
  std::vector<Fajl> fajlovi;                     // multipart files

  // First value of a header, or empty.
  std::string Zaglavlje(std::string_view ime) const;
  std::string Param(const std::string& ime) const;
  // First value of the query field, or empty.
  std::string Upit(std::string_view ime) const;
  // First value of a form field: the body first, then the query.
  std::string Forma(std::string_view ime) const;
  // Every value of a form field, the body's before the query's.
  std::vector<std::string> FormaSve(std::string_view ime) const;
  // True when the body or the query has the field (even with an empty value).
  bool ImaPolje(std::string_view ime) const;
  const Fajl* FajlPolja(std::string_view polje) const;
  std::optional<std::string> Kolacic(std::string_view ime) const;

  // Per-request values shared along the chain (signed-in user, CSRF token, …).
  template <class T>
  void Postavi(const std::string& kljuc, T vrednost) {
    kontekst_[kljuc] = std::move(vrednost);
  }
  template <class T>
  const T* Dohvati(const std::string& kljuc) const {
    auto it = kontekst_.find(kljuc);
    return it == kontekst_.end() ? nullptr : std::any_cast<T>(&it->second);
  }

 private:
  std::map<std::string, std::any> kontekst_;
};

// A body sent from a file instead of memory (the database download): streamed by the server.
struct TeloIzFajla {
  std::string putanja;
  bool obrisi_posle = false;  // a temporary copy, removed once sent or abandoned
};

class Odgovor {
 public:
  int status = 200;
  Zaglavlja zaglavlja;
  std::string telo;
  std::vector<Kolacic> kolacici;
  std::optional<TeloIzFajla> fajl;

  // Replaces every value of the header.
  void Postavi(const std::string& ime, std::string vrednost);
  void Dodaj(const std::string& ime, std::string vrednost);
  std::string Zaglavlje(std::string_view ime) const;
  void Ukloni(std::string_view ime);
  void PostaviKolacic(Kolacic k) { kolacici.push_back(std::move(k)); }

  // Plain text with a trailing newline, as a simple error answer: "text/plain; charset=utf-8".
  void Tekst(int status, std::string_view tekst);
  void HTML(int status, std::string telo);
  void JSON(int status, std::string telo);
  // Location header and an empty body; 303 after a form post, 302 for a plain redirect.
  void Preusmeri(std::string_view lokacija, int status = 303);
};

using Obrada = std::function<void(Zahtev&, Odgovor&)>;
// Wraps the rest of the chain: calls `sledeci` to go on, or answers by itself.
using Posrednik = std::function<void(Zahtev&, Odgovor&, const Obrada& sledeci)>;

// Runs the middlewares in order (the first is the outermost) around the final handler.
Obrada Ulancaj(std::vector<Posrednik> posrednici, Obrada kraj);

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") of a Unix time in seconds, and back;
// parsing accepts only that form and gives nullopt for anything else.
std::string HttpDatum(std::int64_t unix_sekunde);
std::optional<std::int64_t> ParsirajHttpDatum(std::string_view s);

// Percent-decoding of a query or form value ('+' is a space); invalid escapes stay as they are.
std::string DekodirajURL(std::string_view s, bool plus_je_razmak = true);
std::string KodirajURL(std::string_view s);
// Parses "a=1&b=2" (application/x-www-form-urlencoded).
Vrednosti ParsirajUpit(std::string_view upit);

}  // namespace kalmo::http
