#pragma once
// Building and rendering small template sets from literal text.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tmpl/tmpl.h"

namespace kalmo::tmpl::test {

// Sources given as name → text; each is "<name>.html" in error messages. The first is the entry.
inline std::shared_ptr<const Skup> Skupi(std::vector<std::pair<std::string, std::string>> sabloni,
                                         std::shared_ptr<const Funkcije> f = nullptr) {
  std::vector<Izvor> izvori;
  for (auto& [ime, tekst] : sabloni) izvori.push_back(Izvor{ime, ime + ".html", std::move(tekst)});
  std::string ulaz = izvori.front().ime;
  return Skup::Napravi("test", std::move(izvori), {ulaz}, std::move(f));
}

inline std::string Renderuj(std::vector<std::pair<std::string, std::string>> sabloni, const json& podaci = json::object(),
                            const Ogranicenja& o = {}) {
  std::string ulaz = sabloni.front().first;
  auto s = Skupi(std::move(sabloni));
  std::string izlaz;
  s->Izvrsi(ulaz, podaci, izlaz, o);
  return izlaz;
}

inline std::string Renderuj(const std::string& tekst, const json& podaci = json::object()) {
  return Renderuj({{"t", tekst}}, podaci);
}

// The message of the parse error the sources cause, or "" when they build.
inline std::string GreskaParsiranja(std::vector<std::pair<std::string, std::string>> sabloni) {
  try {
    Skupi(std::move(sabloni));
  } catch (const tmpl::GreskaParsiranja& g) {
    return g.what();
  }
  return "";
}

inline std::string GreskaParsiranja(const std::string& tekst) { return GreskaParsiranja({{"t", tekst}}); }

}  // namespace kalmo::tmpl::test
