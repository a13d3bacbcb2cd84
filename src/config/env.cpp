/*
 * Reads a dotenv-style configuration file into the process environment. ParsirajEnv splits the
 * text into lines, skips blanks and '#' comments, drops an optional "export " prefix and keeps
 * NAME=value pairs with valid names, the last duplicate winning; Vrednost then strips quotes or a
 * trailing comment. UcitajEnv sets each pair without overwriting variables already present, so the
 * real environment takes precedence over the file.
 */
#include "config/env.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace kalmo::config {

namespace {

std::string_view Obrezi(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool IspravnoIme(std::string_view ime) {
  // Names are letters, digits, '_' and '.', not starting with a digit.
  if (ime.empty() || (ime[0] >= '0' && ime[0] <= '9')) return false;
  for (char c : ime) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string Vrednost(std::string_view v) {
  v = Obrezi(v);
  // Single quotes keep everything literally up to the next quote; an unclosed quote runs to the
  // end of the line.
  if (v.size() >= 1 && v[0] == '\'') {
    auto kraj = v.find('\'', 1);
    return std::string(v.substr(1, kraj == std::string_view::npos ? std::string_view::npos : kraj - 1));
  }
  if (v.size() >= 1 && v[0] == '"') {
    std::string out;
    for (std::size_t i = 1; i < v.size(); ++i) {
      char c = v[i];
      if (c == '"') break;
      // Inside double quotes \n, \r and \t become control characters and any other escaped
      // character stands for itself; a lone backslash at the end is kept.
      if (c == '\\' && i + 1 < v.size()) {
        char s = v[++i];
        switch (s) {
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          default: out += s; break;
        }
      } else {
        out += c;
      }
    }
    return out;
  }
  // Unquoted values end at " #", so KEY=a #note gives "a" while KEY=a#b keeps "a#b".
  if (auto k = v.find(" #"); k != std::string_view::npos) v = v.substr(0, k);
  return std::string(Obrezi(v));
}

}  // namespace

std::map<std::string, std::string> ParsirajEnv(std::string_view tekst) {
  std::map<std::string, std::string> out;
  std::size_t pocetak = 0;
  while (pocetak < tekst.size()) {
    auto kraj = tekst.find('\n', pocetak);
    if (kraj == std::string_view::npos) kraj = tekst.size();
    // Trimming also removes '\r', so CRLF files parse like LF ones.
    std::string_view red = Obrezi(tekst.substr(pocetak, kraj - pocetak));
    pocetak = kraj + 1;
    if (red.empty() || red[0] == '#') continue;
    if (red.substr(0, 7) == "export ") red = Obrezi(red.substr(7));
    auto jednako = red.find('=');
    if (jednako == std::string_view::npos) continue;
    std::string_view ime = Obrezi(red.substr(0, jednako));
    if (!IspravnoIme(ime)) continue;
    // A repeated name replaces the earlier value.
    out[std::string(ime)] = Vrednost(red.substr(jednako + 1));
  }
  return out;
}

bool UcitajEnv(const std::string& putanja) {
  std::ifstream in(putanja, std::ios::binary);
  if (!in) return false;
  std::string tekst((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  for (const auto& [ime, vrednost] : ParsirajEnv(tekst)) {
    // With overwrite 0, a variable already set, even to an empty string, keeps its value.
    setenv(ime.c_str(), vrednost.c_str(), /*overwrite=*/0);
  }
  return true;
}

std::string Promenljiva(const char* ime, const std::string& podrazumevano) {
  const char* v = std::getenv(ime);
  // An unset or empty variable gives the default.
  if (v == nullptr || *v == '\0') return podrazumevano;
  return v;
}

}  // namespace kalmo::config
