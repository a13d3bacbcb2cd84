/*
 * Maps a request's method and path to a handler through a tree of path segments. Registruj grows
 * the tree from "/"-split templates, where a segment is a literal, a named "{parameter}" or a
 * final "*" prefix match. The call operator searches that tree depth-first, copies captured
 * parameters into the request and runs the handler, or answers 405 with an Allow list or 404.
 * Grupa registers through a shared router and wraps each handler in the group's middlewares
 * followed by the route's own.
 */
#include "http/ruter.h"

#include <map>
#include <set>
#include <stdexcept>

namespace kalmo::http {

namespace {

// Key under which a prefix route registered through Grupa::Prefiks answers every method.
constexpr const char* kSviMetodi = "*";

// Drops one leading '/' and keeps empty segments. Example: "/" gives [""], "/a/b/" gives ["a",
// "b", ""]; the root route is therefore the literal child "".
std::vector<std::string_view> Segmenti(std::string_view putanja) {
  std::vector<std::string_view> s;
  if (!putanja.empty() && putanja.front() == '/') putanja.remove_prefix(1);
  for (;;) {
    std::size_t crta = putanja.find('/');
    s.push_back(putanja.substr(0, crta));
    if (crta == std::string_view::npos) break;
    putanja.remove_prefix(crta + 1);
  }
  return s;
}

}  // namespace

// A node has at most one parameter child, so every template reaching it must use the same
// parameter name there.
struct Ruter::Cvor {
  std::map<std::string, std::unique_ptr<Cvor>, std::less<>> staticki;
  std::unique_ptr<Cvor> parametar;
  std::string ime_parametra;
  std::map<std::string, Obrada> metodi;
  std::map<std::string, Obrada> dzoker;  // the route ending in "*"; kSviMetodi answers any method
};

Ruter::Ruter() : koren_(std::make_unique<Cvor>()) {}
Ruter::~Ruter() = default;

void Ruter::Registruj(const std::string& metod, const std::string& sablon, Obrada h) {
  if (sablon.empty() || sablon.front() != '/') throw std::logic_error("ruter: šablon mora početi sa '/': " + sablon);
  auto segmenti = Segmenti(sablon);
  Cvor* c = koren_.get();
  for (std::size_t i = 0; i < segmenti.size(); ++i) {
    std::string_view s = segmenti[i];
    if (s == "*") {
      if (i + 1 != segmenti.size()) throw std::logic_error("ruter: '*' mora biti poslednji: " + sablon);
      // A prefix route lives on the node before the "*", keyed by method like an exact route.
      if (!c->dzoker.emplace(metod, std::move(h)).second) throw std::logic_error("ruter: ruta već postoji: " + sablon);
      return;
    }
    if (s.size() >= 2 && s.front() == '{' && s.back() == '}') {
      std::string ime(s.substr(1, s.size() - 2));
      if (!c->parametar) {
        c->parametar = std::make_unique<Cvor>();
        c->ime_parametra = ime;
      } else if (c->ime_parametra != ime) {
        throw std::logic_error("ruter: dva imena parametra na istom mestu: " + sablon);
      }
      c = c->parametar.get();
      continue;
    }
    auto it = c->staticki.find(s);
    if (it == c->staticki.end()) it = c->staticki.emplace(std::string(s), std::make_unique<Cvor>()).first;
    c = it->second.get();
  }
  if (!c->metodi.emplace(metod, std::move(h)).second) {
    throw std::logic_error("ruter: ruta već postoji: " + metod + " " + sablon);
  }
}

namespace {

struct Pogodak {
  const Obrada* obrada = nullptr;
  std::map<std::string, std::string> parametri;
  std::set<std::string> dozvoljeni;  // the methods of the path when no route fits the method
};

const Obrada* ZaMetod(const std::map<std::string, Obrada>& m, const std::string& metod) {
  if (auto it = m.find(metod); it != m.end()) return &it->second;
  if (metod == "HEAD") {
    if (auto it = m.find("GET"); it != m.end()) return &it->second;
  }
  if (auto it = m.find(kSviMetodi); it != m.end()) return &it->second;
  return nullptr;
}

void Dozvoljeni(const std::map<std::string, Obrada>& m, std::set<std::string>& out) {
  for (const auto& [metod, _] : m) {
    out.insert(metod);
    if (metod == "GET") out.insert("HEAD");
  }
}

// Depth-first: literal segments, then the parameter, then a prefix route. Records the methods
// of every path that matched without a route for the method, for the 405 answer.
template <class Cvor>
bool Nadji(const Cvor* c, const std::vector<std::string_view>& seg, std::size_t i, const std::string& metod,
           std::vector<std::pair<std::string, std::string>>& stek, Pogodak& p) {
  // The whole path is consumed: answer from this node's exact routes, or remember their methods
  // for a possible 405.
  if (i == seg.size()) {
    if (const Obrada* h = ZaMetod(c->metodi, metod)) {
      p.obrada = h;
      for (auto& [k, v] : stek) p.parametri[k] = v;
      return true;
    }
    Dozvoljeni(c->metodi, p.dozvoljeni);
  } else {
    // Literal children are tried before the parameter, so "/u/new" beats "/u/{id}" when both
    // exist.
    if (auto it = c->staticki.find(seg[i]); it != c->staticki.end()) {
      if (Nadji(it->second.get(), seg, i + 1, metod, stek, p)) return true;
    }
    // A parameter never matches an empty segment, so "/u/" does not reach "/u/{id}".
    if (c->parametar && !seg[i].empty()) {
      stek.emplace_back(c->ime_parametra, std::string(seg[i]));
      if (Nadji(c->parametar.get(), seg, i + 1, metod, stek, p)) return true;
      // Undoes the capture so a later branch does not inherit this parameter.
      stek.pop_back();
    }
  }
  if (!c->dzoker.empty() && i < seg.size()) {
    if (const Obrada* h = ZaMetod(c->dzoker, metod)) {
      p.obrada = h;
      for (auto& [k, v] : stek) p.parametri[k] = v;
      std::string ostatak;
      for (std::size_t j = i; j < seg.size(); ++j) {
        if (j > i) ostatak += '/';
        ostatak += seg[j];
      }
      p.parametri["*"] = std::move(ostatak);
      return true;
    }
    Dozvoljeni(c->dzoker, p.dozvoljeni);
  }
  return false;
}

}  // namespace

// Paths not starting with '/' cannot match any template, which always starts with '/'.
void Ruter::operator()(Zahtev& z, Odgovor& o) const {
  if (z.putanja.empty() || z.putanja.front() != '/') {
    o.Tekst(404, "404 stranica nije pronađena");
    return;
  }
  auto segmenti = Segmenti(z.putanja);
  std::vector<std::pair<std::string, std::string>> stek;
  Pogodak p;
  if (Nadji(koren_.get(), segmenti, 0, z.metod, stek, p)) {
    // Captured values overwrite any earlier parameters of the same name.
    for (auto& [k, v] : p.parametri) z.parametri[k] = std::move(v);
    (*p.obrada)(z, o);
    return;
  }
  if (!p.dozvoljeni.empty()) {
    std::string allow;
    for (const auto& m : p.dozvoljeni) {
      // The any-method key is not a real method name and is left out of Allow.
      if (m == kSviMetodi) continue;
      if (!allow.empty()) allow += ", ";
      allow += m;
    }
    o.Tekst(405, "405 metod nije dozvoljen");
    o.Postavi("Allow", allow);
    return;
  }
  o.Tekst(404, "404 stranica nije pronađena");
}

// Group middlewares come first, making them outer to the route's own ones.
Obrada Grupa::Obmotaj(Obrada h, std::vector<Posrednik> posrednici) const {
  std::vector<Posrednik> svi = posrednici_;
  svi.insert(svi.end(), std::make_move_iterator(posrednici.begin()), std::make_move_iterator(posrednici.end()));
  return Ulancaj(std::move(svi), std::move(h));
}

void Grupa::Dodaj(const std::string& metod, const std::string& sablon, Obrada h, std::vector<Posrednik> posrednici) {
  if (sablon.size() >= 2 && sablon.compare(sablon.size() - 2, 2, "/*") == 0) {
    throw std::logic_error("ruter: prefiksna ruta ide kroz Prefiks: " + sablon);
  }
  ruter_->Registruj(metod, sablon, Obmotaj(std::move(h), std::move(posrednici)));
}

void Grupa::Prefiks(const std::string& sablon, Obrada h, std::vector<Posrednik> posrednici) {
  if (sablon.size() < 2 || sablon.compare(sablon.size() - 2, 2, "/*") != 0) {
    throw std::logic_error("ruter: prefiksna ruta mora završiti sa \"/*\": " + sablon);
  }
  ruter_->Registruj(kSviMetodi, sablon, Obmotaj(std::move(h), std::move(posrednici)));
}

// The subgroup shares the router and starts from a copy of this group's middlewares, so later
// changes here do not reach it.
Grupa Grupa::Podgrupa(std::vector<Posrednik> posrednici) const {
  std::vector<Posrednik> svi = posrednici_;
  svi.insert(svi.end(), std::make_move_iterator(posrednici.begin()), std::make_move_iterator(posrednici.end()));
  return Grupa(ruter_, std::move(svi));
}

}  // namespace kalmo::http
