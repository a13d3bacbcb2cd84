#pragma once
// Kalmo's HTML template engine.
//
// Template syntax: {{ expression }}, {% if %}/{% elif %}/{% else %}/{% endif %},
// {% for x in list %}…{% else %}…{% endfor %} (loop.index, loop.index0, loop.first, loop.last,
// loop.length), {% set x = … %}, {% include "name" [with] value %}, {% extends "name" %} with
// {% block name %}…{% endblock %}, {# comments #}, {% raw %}…{% endraw %}, and "-" on any
// delimiter to trim the white space next to it.
//
// Escaping is decided once, when a set is built, from where each {{ }} stands in the HTML:
// element text and quoted attribute values are HTML-escaped, URL attributes refuse foreign
// schemes, script and event handlers get JavaScript literals, style gets only safe CSS values.
// A value placed where no safe context can be decided makes the set fail to build.
//
// Data are nlohmann::json values; a built set is immutable and may be rendered from many threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/greska.h"

namespace kalmo::tmpl {

using json = nlohmann::json;

// A template that cannot be read, parsed, linked or escaped: "path:line: reason".
class GreskaParsiranja : public VrstaGreske<GreskaParsiranja> {
 public:
  using VrstaGreske::VrstaGreske;
};

// A failure while rendering: "path:line: reason".
class GreskaIzvrsavanja : public VrstaGreske<GreskaIzvrsavanja> {
 public:
  using VrstaGreske::VrstaGreske;
};

// Values that code vouches for. Trusted HTML is written unescaped in element text; a trusted URL
// skips the scheme check at the start of a URL attribute (a "data:image/png;base64,…" QR code).
// Everywhere else they are escaped like any text. Page data read from outside never produce them.
json PouzdanHTML(std::string html);
json PouzdanURL(std::string url);

// Arguments of a template function: filters receive the filtered value first.
using Argumenti = std::span<const json* const>;
// Throw std::exception (any kind) to fail; the message reaches the caller with file and line.
using Funkcija = std::function<json(Argumenti)>;
// A function whose result is always text: it appends the text to `izlaz`. Printed directly,
// its result goes through a reused buffer instead of a new json value.
using TekstFunkcija = std::function<void(Argumenti, std::string& izlaz)>;

// Named functions available to templates. Names are resolved when a template is parsed, so an
// unknown name is a parse error and calls cost no lookup.
class Funkcije {
 public:
  struct Unos {
    Funkcija vrednost;   // set for Registruj
    TekstFunkcija tekst; // set for RegistrujTekst
  };

  // The engine's own: length, default, join, range.
  static Funkcije Osnovne();

  // A later registration under the same name replaces the earlier one.
  void Registruj(std::string ime, Funkcija f);
  void RegistrujTekst(std::string ime, TekstFunkcija f);
  const Unos* Nadji(std::string_view ime) const;

 private:
  Unos& Mesto(std::string ime);
  std::vector<std::pair<std::string, std::unique_ptr<Unos>>> lista_;
};

struct Izvor {
  std::string ime;      // used by include and extends: "base", "sidebar", "magacin"
  std::string putanja;  // shown in error messages: "web/templates/stranice/magacin.html"
  std::string tekst;
};

struct Ogranicenja {
  std::uint64_t max_koraka = 50'000'000;    // executed nodes and loop rounds
  std::size_t max_izlaza = 256u << 20;      // bytes of output
  int max_dubina = 64;                      // nested includes and blocks
};

class Skup {
 public:
  // Parses every source and prepares each entry (a template name to render), deciding the
  // escaping of every value it reaches. Throws GreskaParsiranja.
  static std::shared_ptr<const Skup> Napravi(std::string ime, std::vector<Izvor> izvori,
                                             const std::vector<std::string>& ulazi,
                                             std::shared_ptr<const Funkcije> funkcije);

  // Appends the rendered entry to `izlaz`. Throws GreskaIzvrsavanja (izlaz then holds a part).
  void Izvrsi(std::string_view ulaz, const json& podaci, std::string& izlaz,
              const Ogranicenja& ogr = {}) const;

  const std::string& Ime() const;
  // The template named in `ime`'s {% extends %}, or empty.
  std::string_view Roditelj(std::string_view ime) const;

  struct Stanje;
  explicit Skup(std::unique_ptr<Stanje> s);
  ~Skup();

 private:
  std::unique_ptr<Stanje> s_;
};

}  // namespace kalmo::tmpl
