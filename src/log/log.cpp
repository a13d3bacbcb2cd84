/*
 * Formats each record as one line, either key=value text or a JSON object, and writes it under one
 * mutex to the stream chosen by Podesi, which starts as standard output in text form. Zapisi reads
 * the clock, formats with the current form, appends the newline, then writes and flushes.
 * Formatiraj is the pure step and takes the time as text, so it can be checked with a fixed value.
 */
#include "log/log.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "model/vreme.h"

namespace kalmo::log {

namespace {

std::mutex g_mu;
Oblik g_oblik = Oblik::Tekst;
std::ostream* g_izlaz = &std::cout;

const char* ImeNivoa(Nivo n) {
  switch (n) {
    case Nivo::Info: return "INFO";
    case Nivo::Warn: return "WARN";
    case Nivo::Error: return "ERROR";
  }
  // Reached only for a value outside the three named levels.
  return "INFO";
}

// A text value stays one token: quote it (JSON string escaping) when it is empty or holds
// spaces, quotes, '=', or any control or non-ASCII byte, so that a newline inside a value
// can never start a forged record.
bool TrebaNavodnike(std::string_view s) {
  if (s.empty()) return true;
  for (unsigned char c : s) {
    if (c <= ' ' || c == '"' || c == '=' || c == '\\' || c == 0x7f) return true;
  }
  return false;
}

void DodajTekst(std::string& out, std::string_view s) {
  if (TrebaNavodnike(s)) {
    // Quoted through JSON escaping without forcing ASCII, and invalid UTF-8 is replaced rather
    // than thrown, so a bad byte sequence never loses the record.
    out += nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } else {
    out += s;
  }
}

std::string BrojUTekst(double d) {
  if (!std::isfinite(d)) return std::isnan(d) ? "NaN" : (d > 0 ? "+Inf" : "-Inf");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  // Shortest text that reads back as the same number.
  for (int p = 1; p <= 17; ++p) {
    char kratko[64];
    std::snprintf(kratko, sizeof kratko, "%.*g", p, d);
    if (std::strtod(kratko, nullptr) == d) return kratko;
  }
  return buf;
}

std::string SadaTekst() {
  auto sada = model::Vreme::Sada();
  auto k = sada.UKalendar();
  char buf[64];
  // The offset is in seconds, and hours truncate toward zero with the sign printed separately. For
  // example, -12600 gives sati -3 and minuti 30, which prints as "-03:30".
  int sati = sada.pomak / 3600, minuti = std::abs(sada.pomak / 60) % 60;
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03lld%c%02d:%02d", k.godina, k.mesec, k.dan,
                k.sat, k.minut, k.sekund, static_cast<long long>(k.nanosekund / 1000000),
                sada.pomak < 0 ? '-' : '+', std::abs(sati), minuti);
  return buf;
}

}  // namespace

void Podesi(Oblik oblik, std::ostream* izlaz) {
  std::lock_guard lock(g_mu);
  g_oblik = oblik;
  g_izlaz = izlaz != nullptr ? izlaz : &std::cout;
}

std::string Formatiraj(Oblik oblik, std::string_view vreme, Nivo nivo, std::string_view poruka,
                       std::initializer_list<Atribut> atributi) {
  constexpr auto zameni = nlohmann::json::error_handler_t::replace;
  if (oblik == Oblik::JSON) {
    nlohmann::ordered_json j;
    j["time"] = std::string(vreme);
    j["level"] = ImeNivoa(nivo);
    j["msg"] = std::string(poruka);
    for (const auto& a : atributi) {
      // Keys are set in place, so an attribute named time, level or msg replaces that field, and a
      // repeated key keeps its last value.
      std::visit([&](const auto& v) { j[a.kljuc] = v; }, a.vrednost);
    }
    return j.dump(-1, ' ', false, zameni);
  }
  std::string out = "time=";
  out += vreme;
  out += " level=";
  out += ImeNivoa(nivo);
  out += " msg=";
  DodajTekst(out, poruka);
  for (const auto& a : atributi) {
    out += ' ';
    DodajTekst(out, a.kljuc);
    out += '=';
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string>) {
            DodajTekst(out, v);
          } else if constexpr (std::is_same_v<T, bool>) {
            out += v ? "true" : "false";
          } else if constexpr (std::is_same_v<T, double>) {
            out += BrojUTekst(v);
          } else {
            out += std::to_string(v);
          }
        },
        a.vrednost);
  }
  return out;
}

void Zapisi(Nivo nivo, std::string_view poruka, std::initializer_list<Atribut> atributi) {
  // The clock is read before taking the lock, so records from different threads can land slightly
  // out of time order.
  std::string vreme = SadaTekst();
  std::lock_guard lock(g_mu);
  // Formatting, writing and flushing happen under the lock, so lines from concurrent callers never
  // interleave, and a Podesi call takes effect from the next whole record.
  std::string red = Formatiraj(g_oblik, vreme, nivo, poruka, atributi);
  red += '\n';
  g_izlaz->write(red.data(), static_cast<std::streamsize>(red.size()));
  g_izlaz->flush();
}

}  // namespace kalmo::log
