#pragma once
// The engine's own shapes, shared by its .cpp files only: the parsed tree, the HTML context
// tracker and the escapers. Nothing outside src/tmpl includes this.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tmpl/tmpl.h"

namespace kalmo::tmpl::detalj {

// ---- Expressions -------------------------------------------------------------------------

enum class VrstaIzraza : std::uint8_t {
  Literal,      // literal
  Ime,          // ime: a local variable or a member of the data
  Petlja,       // the bare name "loop" inside a for body
  PetljaPolje,  // loop.index and friends, without building an object
  Polje,        // a.ime
  Indeks,       // a[b]
  Isecak,       // a[b:c], either bound may be absent (-1)
  Poziv,        // f(args…), also a | f(args…)
  Lista,        // [args…]
  Ne,           // not a
  Minus,        // -a
  Binarni,      // a op b
  I,            // a and b
  Ili,          // a or b
  Uslovni,      // b if a else c
};

enum class Op : std::uint8_t {
  Jednako, Razlicito, Manje, ManjeJednako, Vece, VeceJednako, U, NijeU,
  Plus, Minus, Puta, Podeljeno, Ostatak, Spoj,
};

enum class PoljePetlje : std::uint8_t { Index, Index0, First, Last, Length };

struct Izraz {
  VrstaIzraza vrsta = VrstaIzraza::Literal;
  Op op = Op::Jednako;
  PoljePetlje polje_petlje = PoljePetlje::Index;
  std::uint32_t linija = 0;
  std::int32_t a = -1, b = -1, c = -1;
  std::uint32_t arg0 = 0, argn = 0;  // slice of Sablon::argumenti
  std::string ime;                   // name, member or function name
  json literal;
  const Funkcije::Unos* f = nullptr;
};

// ---- HTML context ------------------------------------------------------------------------

enum class Stanje : std::uint8_t {
  Tekst, Tag, ImeAtributa, PosleImena, PreVrednosti, HTMLKomentar, RCDATA,
  Atribut,      // an ordinary attribute value
  AtributHTML,  // a value that is itself a document (srcdoc)
  URL,
  JS, JSDvostruki, JSJednostruki, JSSablon, JSRegexp, JSLinijskiKom, JSBlokKom,
  CSS, CSSDvostruki, CSSJednostruki, CSSURL, CSSDvostrukiURL, CSSJednostrukiURL, CSSBlokKom,
};
enum class Granicnik : std::uint8_t { Nema, Dvostruki, Jednostruki, Razmak };
// PreUpitaOtvoren: in the path, but what came before (a value, or a literal like "java") may
// still be the start of a scheme, so a value here must not contain ':'.
enum class DeoURL : std::uint8_t { Nista, PreUpitaOtvoren, PreUpita, Upit, Nepoznat };
enum class JsKont : std::uint8_t { Regexp, Deljenje, Nepoznat };
enum class Element : std::uint8_t { Nista, Script, Style, Textarea, Title };
enum class VrstaAtributa : std::uint8_t { Obican, URL, JS, CSS, HTML };

struct Kontekst {
  Stanje stanje = Stanje::Tekst;
  Granicnik granicnik = Granicnik::Nema;
  DeoURL url = DeoURL::Nista;
  JsKont js = JsKont::Regexp;
  Element element = Element::Nista;
  VrstaAtributa atribut = VrstaAtributa::Obican;
  bool operator==(const Kontekst&) const = default;
  auto operator<=>(const Kontekst&) const = default;
};

// The context after the literal text `t`.
Kontekst Prodji(Kontekst k, std::string_view t);
// The context after either of two paths; nullopt when they cannot be reconciled.
std::optional<Kontekst> Spoji(const Kontekst& a, const Kontekst& b);
std::string OpisKonteksta(const Kontekst& k);

// ---- Escaping ----------------------------------------------------------------------------

enum class Bekstvo : std::uint8_t {
  HTML, JSVrednost, JSNiska, CSSVrednost, CSSNiska, URLFilter, URLBezSeme, URLNormalizuj, URLKodiraj,
};

struct Nacin {
  Bekstvo prvi = Bekstvo::HTML;
  bool css_posle = false;   // a URL inside CSS: then CSS string escaping
  bool html_posle = false;  // inside an attribute value: finally HTML escaping
  bool sirovo = false;      // element text: trusted HTML passes unchanged
};

// How a value is written at context k, and the context after it; nullopt when no safe way exists.
struct Odluka {
  Nacin nacin;
  Kontekst posle;
};
std::optional<Odluka> Odluci(const Kontekst& k);

// Escapers append to `izlaz`.
void EscapeHTML(std::string_view s, std::string& izlaz);
void EscapeJSNiska(std::string_view s, std::string& izlaz);
void EscapeCSSNiska(std::string_view s, std::string& izlaz);
void FiltrirajCSS(std::string_view s, std::string& izlaz);
void FiltrirajURL(std::string_view s, std::string& izlaz);  // scheme check, then normalize
void NormalizujURL(std::string_view s, std::string& izlaz, bool i_dvotacku = false);
void KodirajURL(std::string_view s, std::string& izlaz);
// A value as a JavaScript literal (JSON with "<", ">", "&", U+2028 and U+2029 escaped).
void JSLiteral(const json& v, std::string& izlaz);
// A value as text: strings as they are, numbers shortest, null empty, lists and maps as JSON.
// Returns a view of the string itself when it can, else of `pomocni`.
std::string_view KaoTekst(const json& v, std::string& pomocni);

// Markers of trusted values (binary json with these subtypes).
inline constexpr std::uint64_t kPodtipHTML = 0x4B48;
inline constexpr std::uint64_t kPodtipURL = 0x4B55;
bool JePouzdan(const json& v, std::uint64_t podtip);

// ---- Statements --------------------------------------------------------------------------

enum class VrstaCvora : std::uint8_t { Tekst, Ispis, Ako, Za, Postavi, Ukljuci, Blok };

struct Cvor;
using Telo = std::vector<Cvor>;

struct Grana {
  std::int32_t uslov = -1;
  Telo telo;
};

struct Cvor {
  VrstaCvora vrsta = VrstaCvora::Tekst;
  Nacin nacin;
  std::uint32_t linija = 0;
  std::string tekst;       // Tekst: the text; Postavi, Za: the variable; Ukljuci, Blok: the name
  std::string ime2;        // Za: the second variable of "for k, v in …"
  std::int32_t izraz = -1; // Ispis, Postavi, Za (what is iterated), Ukljuci (its data)
  std::vector<Grana> grane;
  Telo telo, inace;        // Za body and else; Ako else; Blok default body
  std::int32_t cilj = -1;  // Ukljuci, Blok: the prepared instance to run
};

struct Sablon {
  std::string ime, putanja;
  std::vector<Izraz> izrazi;
  std::vector<std::int32_t> argumenti;
  Telo telo;
  std::string roditelj;  // {% extends %}
  std::uint32_t linija_roditelja = 0;
  std::uint32_t linija_kraja = 1;
  std::map<std::string, const Cvor*, std::less<>> blokovi;
};

// Parses one source; function names are resolved in `f`.
std::unique_ptr<Sablon> Parsiraj(const Izvor& izvor, const Funkcije& f);

// A body prepared for one context: a copy of the parsed body with every value's escaping decided
// and every include and block linked to its own instance.
struct Instanca {
  const Sablon* sablon = nullptr;
  Telo telo;
};

[[noreturn]] void BaciParsiranje(const std::string& putanja, std::uint32_t linija, const std::string& poruka);
[[noreturn]] void BaciIzvrsavanje(const std::string& putanja, std::uint32_t linija, const std::string& poruka);

}  // namespace kalmo::tmpl::detalj

namespace kalmo::tmpl {

struct Skup::Stanje {
  std::string ime;
  std::shared_ptr<const Funkcije> funkcije;
  std::vector<std::unique_ptr<detalj::Sablon>> sabloni;
  std::map<std::string, const detalj::Sablon*, std::less<>> po_imenu;
  std::deque<detalj::Instanca> instance;
  std::map<std::string, std::int32_t, std::less<>> ulazi;
};

}  // namespace kalmo::tmpl
