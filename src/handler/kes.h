#pragma once
// Page rendering: the template sets of every page, the cache built from them at start, the
// functions templates may call, and the helpers that render a page into a response.
//
// A layout page X is the base layout, the sidebar, the top bar and web/templates/stranice/X.html,
// which begins with {% extends "base" %} and fills the blocks "naslov", "dodatni-css", "sadrzaj"
// and "dodatni-js". A standalone page is its own file, rendered as a whole.

#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "model/greska.h"

namespace kalmo::res {
class FajlSistem;
}
namespace kalmo::http {
class Odgovor;
}
namespace kalmo::tmpl {
class Skup;
class Funkcije;
}  // namespace kalmo::tmpl

namespace kalmo::handler {

// Page name → its parsed set. Built before serving and only read afterwards.
using Kes = std::map<std::string, std::shared_ptr<const tmpl::Skup>, std::less<>>;

// A page the cache does not hold.
class SablonNijePronadjen : public VrstaGreske<SablonNijePronadjen> {
 public:
  using VrstaGreske::VrstaGreske;
};

// The 41 pages drawn inside the layout and the 8 that stand alone.
const std::vector<std::string>& LayoutStranice();
const std::vector<std::string>& StandaloneStranice();

// The engine's own functions plus "formatBroj", "dinari", "dinariCeli", "telefon", "statusPre"
// and "dict"; every set is parsed with these.
std::shared_ptr<const tmpl::Funkcije> FunkcijeSablona();

// Read and parse the files of one page now. Throw tmpl::GreskaParsiranja.
std::shared_ptr<const tmpl::Skup> ParsirajLayoutStranicu(const res::FajlSistem& fs, std::string_view stranica);
std::shared_ptr<const tmpl::Skup> ParsirajStandaloneStranicu(const res::FajlSistem& fs, std::string_view stranica);

// Every page parsed once. Fails with "kes: <page>: <cause>".
Kes KreirajKes(const res::FajlSistem& fs, const std::vector<std::string>& layout = LayoutStranice(),
               const std::vector<std::string>& standalone = StandaloneStranice());

// A page as HTML: from the cache when there is one (SablonNijePronadjen when the page is not in
// it), otherwise parsed from the files now (tmpl::GreskaParsiranja). Rendering failures throw
// tmpl::GreskaIzvrsavanja.
std::string RenderujLayoutStranicu(const Kes* kes, const res::FajlSistem& fs, std::string_view stranica,
                                   const nlohmann::json& podaci);
std::string RenderujStandaloneStranicu(const Kes* kes, const res::FajlSistem& fs, std::string_view stranica,
                                       const nlohmann::json& podaci);

// The same into a response: "Cache-Control: no-cache", then 200 text/html with the whole page,
// or a logged failure and a plain-text 500 — never half a page.
void renderujTemplate(http::Odgovor& odgovor, const Kes* kes, const res::FajlSistem& fs, std::string_view stranica,
                      const nlohmann::json& podaci);
void renderujStandalone(http::Odgovor& odgovor, const Kes* kes, const res::FajlSistem& fs,
                        std::string_view stranica, const nlohmann::json& podaci);

}  // namespace kalmo::handler
