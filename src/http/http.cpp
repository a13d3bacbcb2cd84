#include "http/http.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace kalmo::http {

bool BezVelicine::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

std::string Kolacic::SetCookie() const {
  std::string s = ime + "=" + vrednost;
  if (!putanja.empty()) s += "; Path=" + putanja;
  if (istice) {
    std::time_t t = static_cast<std::time_t>(istice->time_since_epoch().count());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    s += "; Expires=";
    s += buf;
  }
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

const std::string* Prva(const Vrednosti& v, std::string_view ime) {
  for (const auto& [k, vr] : v) {
    if (k == ime) return &vr;
  }
  return nullptr;
}

std::string_view Obrezi(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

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

bool Zahtev::ImaPolje(std::string_view ime) const {
  return Prva(forma_vrednosti, ime) != nullptr || Prva(upit_vrednosti, ime) != nullptr;
}

const Fajl* Zahtev::FajlPolja(std::string_view polje) const {
  for (const auto& f : fajlovi) {
    if (f.polje == polje) return &f;
  }
  return nullptr;
}

std::optional<std::string> Zahtev::Kolacic(std::string_view ime) const {
  auto [od, do_] = zaglavlja.equal_range(std::string_view("Cookie"));
  for (auto it = od; it != do_; ++it) {
    std::string_view s = it->second;
    while (!s.empty()) {
      auto tz = s.find(';');
      std::string_view par = Obrezi(s.substr(0, tz));
      s = tz == std::string_view::npos ? std::string_view() : s.substr(tz + 1);
      auto jednako = par.find('=');
      if (jednako == std::string_view::npos) continue;
      if (Obrezi(par.substr(0, jednako)) != ime) continue;
      std::string_view v = Obrezi(par.substr(jednako + 1));
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return std::string(v);
    }
  }
  return std::nullopt;
}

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

void Odgovor::Preusmeri(std::string_view lokacija, int s) {
  status = s;
  Postavi("Location", std::string(lokacija));
  telo.clear();
}

Obrada Ulancaj(std::vector<Posrednik> posrednici, Obrada kraj) {
  Obrada tekuca = std::move(kraj);
  for (auto it = posrednici.rbegin(); it != posrednici.rend(); ++it) {
    tekuca = [p = *it, sledeci = std::move(tekuca)](Zahtev& z, Odgovor& o) { p(z, o, sledeci); };
  }
  return tekuca;
}

namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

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

std::string KodirajURL(std::string_view s) {
  static const char* kCifre = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kCifre[c >> 4];
      out += kCifre[c & 15];
    }
  }
  return out;
}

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
