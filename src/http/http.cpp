/*
 * Holds the request and response types that every layer above the server works with. Zahtev
 * exposes lookups over headers, path parameters, parsed query and form values, files and cookies,
 * and keeps a per-request map of typed values that middlewares fill for later handlers. Odgovor
 * gathers status, headers, body and cookies through setters, each of which replaces a header
 * rather than adding a duplicate. Ulancaj nests middlewares around a final handler, and the
 * remaining free functions convert HTTP dates and percent-encoded text.
 */
#include "http/http.h"

#include "model/tekst.h"

#include "http/tekst.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace kalmo::http {

// Orders names by their lower-cased bytes, so "Content-Type" and "content-type" are equivalent
// keys; is_transparent lets the maps be searched with a string_view without building a
// std::string.
bool BezVelicine::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

// Adds attributes only when set. Example: ime "s", vrednost "x", putanja "/", max_age -5,
// http_only gives "s=x; Path=/; Max-Age=0; HttpOnly".
std::string Kolacic::SetCookie() const {
  std::string s = ime + "=" + vrednost;
  if (!putanja.empty()) s += "; Path=" + putanja;
  // sys_seconds counts seconds since the Unix epoch, which is what HttpDatum expects.
  if (istice) s += "; Expires=" + HttpDatum(istice->time_since_epoch().count());
  // A negative Max-Age is sent as 0, which also deletes the cookie.
  if (max_age) s += "; Max-Age=" + std::to_string(*max_age < 0 ? 0 : *max_age);
  if (http_only) s += "; HttpOnly";
  if (secure) s += "; Secure";
  switch (same_site) {
    case SameSite::Lax: s += "; SameSite=Lax"; break;
    case SameSite::Strict: s += "; SameSite=Strict"; break;
    case SameSite::None: s += "; SameSite=None"; break;
    case SameSite::Nepostavljeno: break;
  }
  return s;
}

namespace {

// Linear scan in arrival order with an exact, case-sensitive name match; the pointer stays valid
// only while the vector is unchanged.
const std::string* Prva(const Vrednosti& v, std::string_view ime) {
  for (const auto& [k, vr] : v) {
    if (k == ime) return &vr;
  }
  return nullptr;
}


}  // namespace

// A missing header and an empty one both come back as "", so callers cannot tell them apart here.
std::string Zahtev::Zaglavlje(std::string_view ime) const {
  auto it = zaglavlja.find(ime);
  return it == zaglavlja.end() ? std::string() : it->second;
}

std::string Zahtev::Param(const std::string& ime) const {
  auto it = parametri.find(ime);
  return it == parametri.end() ? std::string() : it->second;
}

std::string Zahtev::Upit(std::string_view ime) const {
  const std::string* v = Prva(upit_vrednosti, ime);
  return v != nullptr ? *v : std::string();
}

// A body value wins; the query is consulted only when the body lacks the field entirely, not when
// its value is empty.
std::string Zahtev::Forma(std::string_view ime) const {
  if (const std::string* v = Prva(forma_vrednosti, ime)) return *v;
  return Upit(ime);
}

std::vector<std::string> Zahtev::FormaSve(std::string_view ime) const {
  std::vector<std::string> sve;
  for (const auto& [k, v] : forma_vrednosti) {
    if (k == ime) sve.push_back(v);
  }
  for (const auto& [k, v] : upit_vrednosti) {
    if (k == ime) sve.push_back(v);
  }
  return sve;
}

// Unlike Forma, this separates a field sent empty ("a=") from one never sent.
bool Zahtev::ImaPolje(std::string_view ime) const {
  return Prva(forma_vrednosti, ime) != nullptr || Prva(upit_vrednosti, ime) != nullptr;
}

// Returns the first file of that field, pointing into fajlovi, so it must not outlive a change to
// that vector.
const Fajl* Zahtev::FajlPolja(std::string_view polje) const {
  for (const auto& f : fajlovi) {
    if (f.polje == polje) return &f;
  }
  return nullptr;
}

// Walks every Cookie header, then every ';'-separated pair. Example: "a=1; b=\"x y\"" looked up as
// "b" gives "x y". Pairs without '=' are skipped, and names match exactly, with case.
std::optional<std::string> Zahtev::Kolacic(std::string_view ime) const {
  auto [od, do_] = zaglavlja.equal_range(std::string_view("Cookie"));
  for (auto it = od; it != do_; ++it) {
    std::string_view s = it->second;
    while (!s.empty()) {
      auto tz = s.find(';');
      std::string_view par = tekst::Obrezi(s.substr(0, tz));
      s = tz == std::string_view::npos ? std::string_view() : s.substr(tz + 1);
      auto jednako = par.find('=');
      if (jednako == std::string_view::npos) continue;
      if (tekst::Obrezi(par.substr(0, jednako)) != ime) continue;
      std::string_view v = tekst::Obrezi(par.substr(jednako + 1));
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return std::string(v);
    }
  }
  return std::nullopt;
}

// Erasing first removes every earlier value of the name, so the header ends with exactly one
// value.
void Odgovor::Postavi(const std::string& ime, std::string vrednost) {
  zaglavlja.erase(ime);
  zaglavlja.emplace(ime, std::move(vrednost));
}

void Odgovor::Dodaj(const std::string& ime, std::string vrednost) { zaglavlja.emplace(ime, std::move(vrednost)); }

std::string Odgovor::Zaglavlje(std::string_view ime) const {
  auto it = zaglavlja.find(ime);
  return it == zaglavlja.end() ? std::string() : it->second;
}

void Odgovor::Ukloni(std::string_view ime) {
  auto [od, do_] = zaglavlja.equal_range(ime);
  zaglavlja.erase(od, do_);
}

// nosniff keeps browsers from treating the plain error text as HTML or script.
void Odgovor::Tekst(int s, std::string_view tekst) {
  status = s;
  Postavi("Content-Type", "text/plain; charset=utf-8");
  Postavi("X-Content-Type-Options", "nosniff");
  telo.assign(tekst);
  telo += '\n';
}

void Odgovor::HTML(int s, std::string t) {
  status = s;
  Postavi("Content-Type", "text/html; charset=utf-8");
  telo = std::move(t);
}

void Odgovor::JSON(int s, std::string t) {
  status = s;
  Postavi("Content-Type", "application/json");
  telo = std::move(t);
}

// Only the body is cleared; a Content-Type set earlier stays.
void Odgovor::Preusmeri(std::string_view lokacija, int s) {
  status = s;
  Postavi("Location", std::string(lokacija));
  telo.clear();
}

// Builds from the last middleware inwards. With [A, B] and handler H: B is wrapped around H first,
// then A around that, so a call runs A, which may call B, which may call H. Each layer keeps its
// own copy of the middleware and owns the next layer.
Obrada Ulancaj(std::vector<Posrednik> posrednici, Obrada kraj) {
  Obrada tekuca = std::move(kraj);
  for (auto it = posrednici.rbegin(); it != posrednici.rend(); ++it) {
    tekuca = [p = *it, sledeci = std::move(tekuca)](Zahtev& z, Odgovor& o) { p(z, o, sledeci); };
  }
  return tekuca;
}

// Uses gmtime_r, so the result is UTC whatever the process's time zone. Example: 0 gives "Thu, 01
// Jan 1970 00:00:00 GMT". The 40-byte buffer holds the 29 characters of a four-digit year.
std::string HttpDatum(std::int64_t unix_sekunde) {
  std::time_t t = static_cast<std::time_t>(unix_sekunde);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // The names are English whatever the locale: HTTP fixes them.
  static const char* const kDani[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMeseci[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDani[tm.tm_wday], tm.tm_mday, kMeseci[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::optional<std::int64_t> ParsirajHttpDatum(std::string_view s) {
  static const char* const kMeseci[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // "Sun, 06 Nov 1994 08:49:37 GMT": 29 characters at fixed places.
  if (s.size() != 29 || s.substr(3, 2) != ", " || s.substr(25) != " GMT") return std::nullopt;
  // Returns -1 on any non-digit, which the range checks below then reject; for the year it gives
  // -1901, below 70.
  auto broj = [&](std::size_t od, std::size_t n) -> int {
    int v = 0;
    for (std::size_t i = od; i < od + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(s[i]))) return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  std::tm tm{};
  tm.tm_mday = broj(5, 2);
  tm.tm_year = broj(12, 4) - 1900;
  tm.tm_hour = broj(17, 2);
  tm.tm_min = broj(20, 2);
  tm.tm_sec = broj(23, 2);
  tm.tm_mon = -1;
  // The month name must match in exact case; no match leaves -1 and the date is refused.
  for (int m = 0; m < 12; ++m) {
    if (s.substr(8, 3) == kMeseci[m]) tm.tm_mon = m;
  }
  // Years before 1970 are refused, and a seconds value of 60 is allowed for a leap second. The
  // weekday name is not checked against the date.
  if (s[7] != ' ' || s[11] != ' ' || s[16] != ' ' || s[19] != ':' || s[22] != ':' || tm.tm_mon < 0 || tm.tm_mday < 1 ||
      tm.tm_mday > 31 || tm.tm_year < 70 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60 || tm.tm_hour < 0 ||
      tm.tm_min < 0 || tm.tm_sec < 0) {
    return std::nullopt;
  }
  // timegm reads the fields as UTC, the counterpart of gmtime_r in HttpDatum.
  return static_cast<std::int64_t>(timegm(&tm));
}

namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Example: "a%20b+c" gives "a b c" when plus_je_razmak is set and "a b+c" when not; a '%' without
// two hex digits after it is copied as is.
std::string DekodirajURL(std::string_view s, bool plus_je_razmak) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+' && plus_je_razmak) {
      out += ' ';
    } else if (c == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
      out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string KodirajURL(std::string_view s) { return ProcentnoKodiraj(s); }

// Keeps duplicates in order and skips empty pairs. Example: "a=1&&b&a=2" gives (a,1), (b,""),
// (a,2); a name with no '=' gets an empty value.
Vrednosti ParsirajUpit(std::string_view upit) {
  Vrednosti v;
  while (!upit.empty()) {
    auto amp = upit.find('&');
    std::string_view par = upit.substr(0, amp);
    upit = amp == std::string_view::npos ? std::string_view() : upit.substr(amp + 1);
    if (par.empty()) continue;
    auto jednako = par.find('=');
    std::string_view k = par.substr(0, jednako);
    std::string_view vr = jednako == std::string_view::npos ? std::string_view() : par.substr(jednako + 1);
    v.emplace_back(DekodirajURL(k), DekodirajURL(vr));
  }
  return v;
}

}  // namespace kalmo::http
