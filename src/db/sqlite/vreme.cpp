/*
 * Converts model::Vreme timestamps to and from the text forms stored in SQLite. For writing,
 * VremenskaVrednost looks up the local offset and zone name for the instant and renders the local
 * wall time, the offset and the zone, while UTCSekunde renders UTC to whole seconds. For reading,
 * ParsirajVreme tries the strict VremenskiOblik parser first and falls back to DrugiOblici. Both
 * parsers fill a Delovi through a Citac cursor and hand it to Sastavi, which checks the fields and
 * subtracts the offset to get the UTC instant. CitajVreme parses a column only when its declared
 * type is a date type.
 */
#include "db/sqlite/vreme.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Exception.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "model/greska.h"

namespace kalmo::sqlite {

using namespace std::chrono;

namespace {

std::string Kalendarski(const model::Vreme& v, bool sa_delom) {
  auto k = v.UKalendar();
  char buf[48];
  // n is the length snprintf reports as written, and the string is built from it directly.
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", k.godina, k.mesec, k.dan, k.sat, k.minut,
                        k.sekund);
  std::string s(buf, static_cast<std::size_t>(n));
  // The fraction is added only when asked for and nonzero, with trailing zeros cut: 500000000 ns
  // prints as ".5", and 1234 ns prints as ".000001234".
  if (sa_delom && k.nanosekund != 0) {
    char deo[16];
    std::snprintf(deo, sizeof deo, ".%09lld", static_cast<long long>(k.nanosekund));
    std::string d = deo;
    while (d.back() == '0') d.pop_back();
    s += d;
  }
  return s;
}

std::string PomakTekst(std::int32_t pomak, bool dvotacka) {
  char buf[16];
  int a = pomak < 0 ? -pomak : pomak;
  // Only hours and minutes are written, so any seconds in the offset are dropped. For example,
  // pomak -19800 gives a=19800, which is 5 h 30 min, so "-0530", or "-05:30" with the colon.
  std::snprintf(buf, sizeof buf, dvotacka ? "%c%02d:%02d" : "%c%02d%02d", pomak < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
  return buf;
}

// A small cursor over the text for the fixed-width fields.
struct Citac {
  std::string_view s;
  std::size_t i = 0;
  bool Kraj() const { return i >= s.size(); }
  bool Znak(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool Cifre(int n, int& out) {
    // Reads exactly n digits or nothing. On a short text or a non-digit, the cursor stays put and
    // out is left unchanged.
    if (i + static_cast<std::size_t>(n) > s.size()) return false;
    int v = 0;
    for (int k = 0; k < n; ++k) {
      char c = s[i + static_cast<std::size_t>(k)];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    i += static_cast<std::size_t>(n);
    out = v;
    return true;
  }
};

struct Delovi {
  // The defaults stand in for fields that a shorter layout leaves out: a bare date means midnight,
  // and ns stays 0 without a fraction.
  int g = 0, mes = 1, d = 1, h = 0, min = 0, sek = 0;
  std::int64_t ns = 0;
};

bool Datum(Citac& c, Delovi& p) {
  return c.Cifre(4, p.g) && c.Znak('-') && c.Cifre(2, p.mes) && c.Znak('-') && c.Cifre(2, p.d);
}

// Fraction after a '.', one to nine digits.
bool Razlomak(Citac& c, Delovi& p) {
  if (!c.Znak('.')) return true;
  int cifara = 0;
  std::int64_t v = 0;
  while (!c.Kraj() && std::isdigit(static_cast<unsigned char>(c.s[c.i]))) {
    // A tenth digit rejects the whole text instead of being cut off.
    if (cifara == 9) return false;
    v = v * 10 + (c.s[c.i] - '0');
    ++cifara;
    ++c.i;
  }
  if (cifara == 0) return false;
  // Scales the digits to nanoseconds: ".25" has 2 digits, so v=25, times 10^7 gives 250000000.
  for (int k = cifara; k < 9; ++k) v *= 10;
  p.ns = v;
  return true;
}

std::optional<model::Vreme> Sastavi(const Delovi& p, std::int32_t pomak) {
  // Cifre reads no sign, so the time fields need only upper bounds. The day's upper limit is left
  // to ymd.ok(), which rejects day 31 in a 30-day month and 29 February outside a leap year.
  if (p.mes < 1 || p.mes > 12 || p.d < 1 || p.h > 23 || p.min > 59 || p.sek > 59) return std::nullopt;
  year_month_day ymd{year{p.g}, month{static_cast<unsigned>(p.mes)}, day{static_cast<unsigned>(p.d)}};
  if (!ymd.ok()) return std::nullopt;
  // The written time is local, so the offset is subtracted: 10:00 at +0200 (pomak 7200) becomes
  // 08:00 UTC. The offset itself is kept in the result.
  auto t = sys_days(ymd) + hours(p.h) + minutes(p.min) + seconds(p.sek) + nanoseconds(p.ns) - seconds(pomak);
  return model::Vreme{time_point_cast<nanoseconds>(t), pomak};
}

std::string_view Obrezi(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// "YYYY-MM-DD HH:MM:SS[.f] ±hhmm ZONE"
std::optional<model::Vreme> VremenskiOblik(std::string_view s) {
  // Everything from "m=" onward is cut before trimming, so the older " m=+…" suffix never reaches
  // the single-token zone check.
  if (auto m = s.find("m="); m != std::string_view::npos) s = s.substr(0, m);
  s = Obrezi(s);
  Citac c{s};
  Delovi p;
  if (!Datum(c, p) || !c.Znak(' ') || !c.Cifre(2, p.h) || !c.Znak(':') || !c.Cifre(2, p.min) || !c.Znak(':') ||
      !c.Cifre(2, p.sek) || !Razlomak(c, p) || !c.Znak(' ')) {
    return std::nullopt;
  }
  bool minus = c.Znak('-');
  if (!minus && !c.Znak('+')) return std::nullopt;
  int ph = 0, pm = 0;
  // The offset is four digits with no colon. Its minutes are limited to 59, but its hours are not
  // bounded.
  if (!c.Cifre(2, ph) || !c.Cifre(2, pm) || pm > 59 || !c.Znak(' ')) return std::nullopt;
  // The zone abbreviation: one token, not checked against the offset.
  std::string_view zona = s.substr(c.i);
  if (zona.empty() || zona.find(' ') != std::string_view::npos) return std::nullopt;
  // For example, "-0130" gives (3600 + 1800) * -1 = -5400 seconds.
  std::int32_t pomak = (ph * 3600 + pm * 60) * (minus ? -1 : 1);
  return Sastavi(p, pomak);
}

std::optional<model::Vreme> DrugiOblici(std::string_view s) {
  s = Obrezi(s);
  // One trailing Z is dropped, so "…T10:00:00Z" reads as offset 0, the same as a text with no
  // offset.
  if (!s.empty() && s.back() == 'Z') s.remove_suffix(1);
  Citac c{s};
  Delovi p;
  if (!Datum(c, p)) return std::nullopt;
  // A bare date is midnight UTC.
  if (c.Kraj()) return Sastavi(p, 0);
  if (!c.Znak(' ') && !c.Znak('T')) return std::nullopt;
  if (!c.Cifre(2, p.h) || !c.Znak(':') || !c.Cifre(2, p.min)) return std::nullopt;
  // Hours and minutes without seconds are accepted; seconds, when present, must follow a colon.
  if (c.Kraj()) return Sastavi(p, 0);
  if (!c.Znak(':') || !c.Cifre(2, p.sek) || !Razlomak(c, p)) return std::nullopt;
  if (c.Kraj()) return Sastavi(p, 0);
  bool minus = c.Znak('-');
  if (!minus && !c.Znak('+')) return std::nullopt;
  int ph = 0, pm = 0;
  // Unlike the time-value form, this offset needs a colon and must end the text.
  if (!c.Cifre(2, ph) || !c.Znak(':') || !c.Cifre(2, pm) || pm > 59 || !c.Kraj()) return std::nullopt;
  return Sastavi(p, (ph * 3600 + pm * 60) * (minus ? -1 : 1));
}

}  // namespace

std::string VremenskaVrednost(const model::Vreme& v) {
  std::string zona;
  // The offset and zone name are taken for this instant, floored to whole seconds, and the local
  // calendar fields are then computed from that offset.
  std::int32_t pomak = model::LokalniPomak(floor<seconds>(v.utc), &zona);
  model::Vreme lokalno{v.utc, pomak};
  // A zone without a name of its own shows its offset again.
  if (zona.empty() || zona[0] == '+' || zona[0] == '-') zona = PomakTekst(pomak, false);
  // The numeric offset is written next to the zone name, and VremenskiOblik reads back only the
  // number; the name is checked just for being one token.
  return Kalendarski(lokalno, true) + " " + PomakTekst(pomak, false) + " " + zona;
}

std::string UTCSekunde(const model::Vreme& v) { return Kalendarski(model::Vreme{v.utc, 0}, false); }

std::string DatumForma(const model::Vreme& v) { return v.DatumTekst(); }

std::optional<model::Vreme> ParsirajVreme(std::string_view tekst) {
  // The strict form is tried first so that a stored time-value text keeps its written offset. The
  // layouts that default to UTC are tried only if it fails.
  if (auto v = VremenskiOblik(tekst)) return v;
  return DrugiOblici(tekst);
}

bool VremenskiTip(const char* tip) {
  if (tip == nullptr) return false;
  std::string t;
  // Uppercases a copy, so "datetime" and "Timestamp" both match.
  for (const char* p = tip; *p != '\0'; ++p) t += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return t == "DATE" || t == "DATETIME" || t == "TIMESTAMP";
}

std::optional<model::Vreme> CitajVreme(SQLite::Statement& st, int kolona) {
  SQLite::Column c = st.getColumn(kolona);
  if (c.isNull()) return std::nullopt;
  std::string opis = c.getName();
  const char* tip = nullptr;
  try {
    tip = st.getColumnDeclaredType(kolona);
  } catch (const SQLite::Exception&) {
    // An expression (MAX(...), a sub-query) has no declared type: its text stays text.
  }
  // An integer or real in a date column, or text in a column without a date type, falls through to
  // the final throw.
  if (c.isText() && VremenskiTip(tip)) {
    std::string tekst = c.getString();
    if (auto v = ParsirajVreme(tekst)) return v;
    throw Greska("kolona " + opis + ": neispravno vreme \"" + tekst + "\"");
  }
  throw Greska("kolona " + opis + ": vrednost nije vreme");
}

}  // namespace kalmo::sqlite
