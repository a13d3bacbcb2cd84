/*
 * Formatting and validation helpers for handlers, each a function of its arguments alone with only
 * constant tables beside them. Amounts and counts are turned into digit strings by CifreCelog and
 * then signed, grouped by GrupisiHiljade and given decimals; phone numbers are trimmed, stripped
 * to digits and grouped by grupisiTelefon. parseID throws NeispravanID with the quoted input and a
 * reason, and sacuvanoReferer reduces a Referer to a local path and query before adding the saved
 * flag.
 */
#include "handler/utils.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdlib>

#include "model/tekst.h"

namespace kalmo::handler {

namespace {

bool Cifra(char c) { return c >= '0' && c <= '9'; }

// "." before every group of three digits counted from the right.
void GrupisiHiljade(std::string_view cifre, std::string& izlaz) {
  for (std::size_t i = 0; i < cifre.size(); ++i) {
    // Dots go where the digits still to come are a multiple of three: "1234567" gets them before
    // index 1 and 4, giving "1.234.567"; "123" gets none.
    if (i != 0 && (cifre.size() - i) % 3 == 0) izlaz += '.';
    izlaz += cifre[i];
  }
}

// The digits of a non-negative whole number held in a double (already rounded).
std::string CifreCelog(double v) {
  char buf[400];
  // 9.2e18 is below INT64_MAX, so the cast is defined; larger values print in fixed notation with
  // no decimals, which fits buf even for the largest double.
  if (v < 9.2e18) {
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(v));
    return std::string(buf, r.ptr);
  }
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
  return std::string(buf, r.ptr);
}

// Never a real amount or count; shown plainly rather than as a made-up number.
std::string NeKonacan(double v) { return std::isnan(v) ? "NaN" : (v < 0 ? "-Inf" : "Inf"); }

std::string_view Obrezi(std::string_view s) {
  // The same six characters isspace treats as space in the C locale.
  auto razmak = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && razmak(s.front())) s.remove_prefix(1);
  while (!s.empty() && razmak(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string formatirajDinare(int decimale, double iznos) {
  if (!std::isfinite(iznos)) return NeKonacan(iznos);
  double v = std::fabs(iznos);
  std::string cele, pare;
  if (decimale == 2) {
    // Works in whole paras: 1234567.891 × 100 rounds to 123456789, split into "1234567" and "89",
    // giving "1.234.567,89".
    std::string n = CifreCelog(std::round(v * 100));
    // Pads to three digits so at least one dinar digit remains: 0.05 gives "5", padded to "005",
    // giving "0,05".
    if (n.size() < 3) n.insert(0, 3 - n.size(), '0');
    cele = n.substr(0, n.size() - 2);
    pare = n.substr(n.size() - 2);
  } else {
    cele = CifreCelog(std::round(v));
  }
  std::string r;
  // The sign comes from the unrounded amount, which is why -0.001 yields "-0,00".
  if (iznos < 0) r += '-';
  GrupisiHiljade(cele, r);
  if (decimale == 2) {
    r += ',';
    r += pare;
  }
  return r;
}

std::string formatirajBroj(double v) {
  if (!std::isfinite(v)) return NeKonacan(v);
  double r = std::round(v);
  // -0.4 rounds to -0.0, which is not below zero, so the result is "0" with no sign.
  std::string t = r < 0 ? "-" : "";
  t += CifreCelog(std::fabs(r));
  return t;
}

std::string grupisiTelefon(std::string_view cifre) {
  // Fewer than five digits come back ungrouped; otherwise "1234567" gives "123-4567" and
  // "12345678" gives "123-456-78".
  if (cifre.size() < 5) return std::string(cifre);
  std::string r(cifre.substr(0, 3));
  std::string_view ostatak = cifre.substr(3);
  while (ostatak.size() > 4) {
    r += '-';
    r += ostatak.substr(0, 3);
    ostatak.remove_prefix(3);
  }
  r += '-';
  r += ostatak;
  return r;
}

std::string formatirajTelefon(std::string_view tekst) {
  std::string_view t = Obrezi(tekst);
  if (t.empty()) return "";
  // Decided on the trimmed text before non-digits are dropped, so "00…" and "+…" count as
  // international.
  bool medjunarodni = t.front() == '+' || t.substr(0, 2) == "00";
  std::string cifre;
  for (char c : t) {
    if (Cifra(c)) cifre += c;
  }
  if (medjunarodni) {
    if (cifre.rfind("00", 0) == 0) cifre.erase(0, 2);
    // With 10 to 12 digits after removing "00", the two after 381 become the area code: "+381 64
    // 1234567" gives "+381 64/123-4567".
    if (cifre.rfind("381", 0) == 0 && cifre.size() >= 10 && cifre.size() <= 12) {
      std::string r = "+381 ";
      r.append(cifre, 3, 2);
      r += '/';
      r += grupisiTelefon(std::string_view(cifre).substr(5));
      return r;
    }
    // Other international numbers come back as the trimmed text, not as the stripped digits.
    return std::string(t);
  }
  // A domestic number starting with 0 and of 8 to 10 digits: "064 1234567" gives "064/123-4567".
  if (cifre.rfind('0', 0) == 0 && cifre.size() >= 8 && cifre.size() <= 10) {
    std::string r = cifre.substr(0, 3);
    r += '/';
    r += grupisiTelefon(std::string_view(cifre).substr(3));
    return r;
  }
  return std::string(t);
}

std::string formatujMesec(std::string_view tekst) {
  static constexpr const char* kMeseci[] = {"Januar", "Februar", "Mart",      "April",   "Maj",      "Jun",
                                            "Jul",    "Avgust",  "Septembar", "Oktobar", "Novembar", "Decembar"};
  // Requires exactly "DDDD-DD" shape; "2025-13" passes the shape but fails the month range and
  // comes back unchanged.
  bool oblik = tekst.size() == 7 && tekst[4] == '-';
  for (std::size_t i = 0; oblik && i < tekst.size(); ++i) {
    if (i != 4 && !Cifra(tekst[i])) oblik = false;
  }
  if (!oblik) return std::string(tekst);
  int mesec = (tekst[5] - '0') * 10 + (tekst[6] - '0');
  if (mesec < 1 || mesec > 12) return std::string(tekst);
  return std::string(kMeseci[mesec - 1]) + " " + std::string(tekst.substr(0, 4));
}

std::int64_t parseID(std::string_view tekst) {
  auto greska = [&](const char* razlog) {
    return NeispravanID("kalmo: parseID: neispravan ID " + Navodnici(tekst) + ": " + razlog);
  };
  std::string_view cifre = tekst;
  bool minus = false;
  // One leading sign is allowed; whitespace or a second sign fails the digit check below.
  if (!cifre.empty() && (cifre.front() == '+' || cifre.front() == '-')) {
    minus = cifre.front() == '-';
    cifre.remove_prefix(1);
  }
  if (cifre.empty()) throw greska("nije ceo broj");
  for (char c : cifre) {
    if (!Cifra(c)) throw greska("nije ceo broj");
  }
  // Read the magnitude as unsigned so that the most negative id fits too.
  std::uint64_t m = 0;
  auto r = std::from_chars(cifre.data(), cifre.data() + cifre.size(), m);
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(INT64_MAX);
  // from_chars fails on magnitudes beyond uint64; "-9223372036854775808" is allowed,
  // "9223372036854775808" is "van opsega".
  if (r.ec != std::errc() || m > kMax + (minus ? 1 : 0)) throw greska("van opsega");
  // kMax + 1 is reachable only with a minus, and cannot be negated as int64, hence the special
  // case.
  if (minus) return m == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(m);
  return static_cast<std::int64_t>(m);
}

std::string sacuvanoReferer(std::string_view referer, std::string_view rezervna_putanja) {
  std::string rezerva = std::string(rezervna_putanja) + "?sacuvano=1";
  if (referer.empty()) return rezerva;
  // Control characters make it no URL at all (and must never reach a Location header).
  for (unsigned char c : referer) {
    if (c < 0x20 || c == 0x7F) return rezerva;
  }
  std::string_view u = referer;
  // The fragment is dropped first, so a "?" after "#" is never taken as a query.
  u = u.substr(0, u.find('#'));
  // Drop the scheme and the authority: only this host's path and query are ever used.
  std::size_t i = 0;
  // A leading letter followed by scheme characters and ":" is a scheme; without the ":" the text
  // is treated as a path and left whole.
  if (!u.empty() && ((u[0] >= 'a' && u[0] <= 'z') || (u[0] >= 'A' && u[0] <= 'Z'))) {
    i = 1;
    while (i < u.size() && (std::isalnum(static_cast<unsigned char>(u[i])) || u[i] == '+' || u[i] == '-' || u[i] == '.')) {
      ++i;
    }
    if (i < u.size() && u[i] == ':') {
      u.remove_prefix(i + 1);
      if (u.substr(0, 2) == "//") {
        u.remove_prefix(2);
        u.remove_prefix(std::min(u.find_first_of("/?"), u.size()));
      }
    }
  }
  std::size_t upitnik = u.find('?');
  std::string_view putanja = u.substr(0, upitnik);
  // A "?" with nothing after it leaves an empty query, so the result gets "?sacuvano=1" instead of
  // "?&".
  std::string_view upit = upitnik == std::string_view::npos ? std::string_view() : u.substr(upitnik + 1);
  // Exactly one "/" to begin with: "//host" or "/\host" would send the browser elsewhere.
  if (putanja.size() < 1 || putanja[0] != '/' || (putanja.size() > 1 && (putanja[1] == '/' || putanja[1] == '\\'))) {
    return rezerva;
  }
  std::string cilj(putanja);
  if (!upit.empty()) {
    cilj += '?';
    cilj += upit;
  }
  cilj += cilj.find('?') == std::string::npos ? "?sacuvano=1" : "&sacuvano=1";
  return cilj;
}

bool ValidnaSifraPdvStope(std::string_view sifra) {
  return sifra == "opsta" || sifra == "posebna" || sifra == "oslobodjeno";
}

bool JeImeAutomatskogBackupa(std::string_view ime) {
  static constexpr std::string_view kOblik = "kalmo_########_######.db";
  if (ime.size() != kOblik.size()) return false;
  for (std::size_t i = 0; i < ime.size(); ++i) {
    // A "#" position demands any digit; every other position must match the pattern's character
    // exactly.
    if (kOblik[i] == '#' ? !Cifra(ime[i]) : ime[i] != kOblik[i]) return false;
  }
  return true;
}

}  // namespace kalmo::handler
