// Building a set: parse every source, then walk each entry from the top of its page with the HTML
// context tracker, deciding how every value is escaped and linking every include and block to a
// body prepared for the context it stands in.

#include <set>

#include "model/tekst.h"
#include "tmpl/unutrasnje.h"

namespace kalmo::tmpl {

using namespace detalj;

namespace {


// A template reached by include or extends in more contexts than this is surely a loop.
constexpr std::size_t kMaxInstanci = 20000;
// Limit on nesting while preparing. Ukljuci and Blok both reject a depth above this, so 64 levels
// pass and the 65th throws.
constexpr int kMaxDubinaPripreme = 64;

// Prepares entries. Each template gets one Instanca per context it starts in, cached in memo_.
// Every block met gets a fresh Instanca, and each node's escaping and link target are written into
// that instance's copy of the body.
class Priprema {
 public:
  explicit Priprema(Skup::Stanje& s) : s_(s) {}

  // The instance that renders template t when it starts in context k, and the context after it.
  std::pair<std::int32_t, Kontekst> Ukljuci(const Sablon* t, const Kontekst& k, int dubina) {
    Kljuc kljuc{t, k};
    // A finished record returns its stored end context. An unfinished one means t is being
    // included from inside its own walk.
    if (auto it = memo_.find(kljuc); it != memo_.end()) {
      if (it->second.kraj) return {it->second.indeks, *it->second.kraj};
      // Included from inside itself: assume it ends where it began, and check that below.
      it->second.rekurzivno = true;
      return {it->second.indeks, k};
    }
    if (dubina > kMaxDubinaPripreme) {
      BaciParsiranje(t->putanja, 1, "preduboko ugnežđena uključivanja");
    }
    Lanac lanac;
    // The instance renders the root of the extends chain. Blocks inside it resolve through lanac
    // to the most derived definition.
    const Sablon* koren = Nasledjivanje(t, lanac);
    std::int32_t indeks = NovaInstanca(koren, koren->telo, t->putanja);
    // Recorded before the walk so that a recursive include finds this record and stops, rather
    // than recursing without end.
    memo_.emplace(kljuc, Zapis{indeks, std::nullopt, false});
    // instance is a deque, so the pushes made by nested NovaInstanca calls leave this reference to
    // the body valid.
    Kontekst kraj = Telo(s_.instance[static_cast<std::size_t>(indeks)].telo, koren, k, lanac, dubina + 1);
    Zapis& z = memo_.at(kljuc);
    // The recursive use assumed the walk ends where it began. Here that assumption is checked.
    if (z.rekurzivno && !(kraj == k)) {
      BaciParsiranje(t->putanja, t->linija_kraja, "šablon koji uključuje sam sebe menja HTML kontekst");
    }
    z.kraj = kraj;
    return {indeks, kraj};
  }

 private:
  struct Kljuc {
    const Sablon* t;
    Kontekst k;
    auto operator<=>(const Kljuc&) const = default;
  };
  struct Zapis {
    std::int32_t indeks;
    std::optional<Kontekst> kraj;
    bool rekurzivno;
  };
  // Block name → the most derived template defining it, and its definition.
  using Lanac = std::map<std::string, std::pair<const Sablon*, const Cvor*>, std::less<>>;

  const Sablon* Nasledjivanje(const Sablon* t, Lanac& lanac) {
    std::set<const Sablon*> vidjeni;
    while (true) {
      if (!vidjeni.insert(t).second) {
        BaciParsiranje(t->putanja, t->linija_roditelja, "kružno nasleđivanje šablona");
      }
      // emplace keeps an existing key, and the walk runs from child to parent. So if a page and
      // its base both define "sadrzaj", the page's definition is kept.
      for (const auto& [ime, cvor] : t->blokovi) lanac.emplace(ime, std::make_pair(t, cvor));
      if (t->roditelj.empty()) return t;
      auto it = s_.po_imenu.find(t->roditelj);
      if (it == s_.po_imenu.end()) {
        BaciParsiranje(t->putanja, t->linija_roditelja, "šablon " + Navodnici(t->roditelj) + " ne postoji");
      }
      t = it->second;
    }
  }

  std::int32_t NovaInstanca(const Sablon* sablon, const detalj::Telo& telo, const std::string& putanja) {
    if (s_.instance.size() >= kMaxInstanci) BaciParsiranje(putanja, 1, "previše različitih uključivanja");
    s_.instance.push_back(Instanca{sablon, telo});
    // The returned index is the instance's position in the deque, later stored in Cvor::cilj.
    return static_cast<std::int32_t>(s_.instance.size() - 1);
  }

  [[noreturn]] void Razlicito(const Sablon* vl, std::uint32_t linija, const char* sta, const Kontekst& a,
                              const Kontekst& b) {
    BaciParsiranje(vl->putanja, linija,
                   std::string(sta) + " završavaju u različitim HTML kontekstima (" + OpisKonteksta(a) + ", " +
                       OpisKonteksta(b) + ")");
  }

  // Walks a body starting at context k and returns the context after it. Along the way it writes
  // nacin into value nodes and cilj into include and block nodes; vl names the template in errors.
  Kontekst Telo(detalj::Telo& telo, const Sablon* vl, Kontekst k, const Lanac& lanac, int dubina) {
    for (Cvor& c : telo) {
      switch (c.vrsta) {
        case VrstaCvora::Tekst:
          k = Prodji(k, c.tekst);
          break;
        case VrstaCvora::Ispis: {
          auto o = Odluci(k);
          if (!o) {
            BaciParsiranje(vl->putanja, c.linija,
                           "ispis {{ }} " + OpisKonteksta(k) + " nije dozvoljen: tu nema bezbednog načina");
          }
          c.nacin = o->nacin;
          k = o->posle;
          break;
        }
        // Assignments write nothing, so the context is unchanged.
        case VrstaCvora::Postavi:
          break;
        case VrstaCvora::Ako: {
          std::optional<Kontekst> kraj;
          for (Grana& g : c.grane) {
            // Every branch starts from the same context k. Their end contexts are folded together
            // with Spoji.
            Kontekst e = Telo(g.telo, vl, k, lanac, dubina);
            if (!kraj) {
              kraj = e;
            } else if (auto j = Spoji(*kraj, e)) {
              kraj = j;
            } else {
              Razlicito(vl, c.linija, "grane {% if %}", *kraj, e);
            }
          }
          // An absent else is an empty body that ends in k. So an if without else must end
          // somewhere that merges with where it began.
          Kontekst e = Telo(c.inace, vl, k, lanac, dubina);
          auto j = Spoji(*kraj, e);
          if (!j) Razlicito(vl, c.linija, "grane {% if %}", *kraj, e);
          k = *j;
          break;
        }
        case VrstaCvora::Za: {
          // The body may run any number of times: it must lead back to where it began.
          Kontekst pocetak = k;
          // Iterates toward a fixed point. The final walk starts from the settled context, so the
          // decisions it leaves in the nodes match that context. If nothing settles, the check at
          // round 5 throws after six walks.
          for (int krug = 0;; ++krug) {
            Kontekst kraj = Telo(c.telo, vl, pocetak, lanac, dubina);
            auto j = Spoji(pocetak, kraj);
            if (!j) Razlicito(vl, c.linija, "ponavljanja {% for %}", pocetak, kraj);
            if (*j == pocetak) break;
            if (krug > 4) Razlicito(vl, c.linija, "ponavljanja {% for %}", pocetak, kraj);
            pocetak = *j;
          }
          // The else body runs when the loop has zero rounds, so it starts at k. Its end is merged
          // with the loop's settled context.
          Kontekst e = Telo(c.inace, vl, k, lanac, dubina);
          auto j = Spoji(pocetak, e);
          if (!j) Razlicito(vl, c.linija, "{% for %} i njegov {% else %}", pocetak, e);
          k = *j;
          break;
        }
        case VrstaCvora::Ukljuci: {
          auto it = s_.po_imenu.find(c.tekst);
          if (it == s_.po_imenu.end()) {
            BaciParsiranje(vl->putanja, c.linija, "šablon " + Navodnici(c.tekst) + " ne postoji");
          }
          // Memoized by template and context, so including the same template again in the same
          // context reuses one instance.
          auto [indeks, kraj] = Ukljuci(it->second, k, dubina + 1);
          c.cilj = indeks;
          k = kraj;
          break;
        }
        case VrstaCvora::Blok: {
          if (dubina > kMaxDubinaPripreme) BaciParsiranje(vl->putanja, c.linija, "preduboko ugnežđeni blokovi");
          // Each block occurrence gets its own instance built from the most derived definition.
          // That definition is walked as its defining template, which errors then name.
          auto [sablon, def] = lanac.at(c.tekst);
          std::int32_t indeks = NovaInstanca(sablon, def->telo, vl->putanja);
          k = Telo(s_.instance[static_cast<std::size_t>(indeks)].telo, sablon, k, lanac, dubina + 1);
          c.cilj = indeks;
          break;
        }
      }
    }
    return k;
  }

  Skup::Stanje& s_;
  // A single Priprema serves all the entries in Napravi, so they share the instances cached here.
  std::map<Kljuc, Zapis> memo_;
};

}  // namespace

Skup::Skup(std::unique_ptr<Stanje> s) : s_(std::move(s)) {}
Skup::~Skup() = default;

const std::string& Skup::Ime() const { return s_->ime; }

std::string_view Skup::Roditelj(std::string_view ime) const {
  auto it = s_->po_imenu.find(ime);
  // The view points into the stored template, so it stays valid while this Skup lives. An unknown
  // name also yields empty.
  return it == s_->po_imenu.end() ? std::string_view() : std::string_view(it->second->roditelj);
}

std::shared_ptr<const Skup> Skup::Napravi(std::string ime, std::vector<Izvor> izvori,
                                          const std::vector<std::string>& ulazi,
                                          std::shared_ptr<const Funkcije> funkcije) {
  auto st = std::make_unique<Stanje>();
  st->ime = std::move(ime);
  // A null function table falls back to the engine's own functions.
  st->funkcije = funkcije ? std::move(funkcije) : std::make_shared<const Funkcije>(Funkcije::Osnovne());
  for (const Izvor& izvor : izvori) {
    if (st->po_imenu.count(izvor.ime) != 0) {
      throw GreskaParsiranja(izvor.putanja + ": šablon " + Navodnici(izvor.ime) + " je već definisan");
    }
    st->sabloni.push_back(Parsiraj(izvor, *st->funkcije));
    // The pointer comes from the unique_ptr, so it stays valid as sabloni grows.
    st->po_imenu.emplace(izvor.ime, st->sabloni.back().get());
  }
  Priprema p(*st);
  for (const std::string& ulaz : ulazi) {
    auto it = st->po_imenu.find(ulaz);
    if (it == st->po_imenu.end()) {
      throw GreskaParsiranja(st->ime + ": šablon " + Navodnici(ulaz) + " ne postoji");
    }
    // Every entry starts in the default context, which is element text. It must end there too, so
    // a page that stops inside an unclosed attribute value throws.
    auto [indeks, kraj] = p.Ukljuci(it->second, Kontekst{}, 0);
    if (!(kraj == Kontekst{})) {
      const Sablon* t = it->second;
      BaciParsiranje(t->putanja, t->linija_kraja, "šablon se završava " + OpisKonteksta(kraj));
    }
    // If an entry is listed twice, emplace keeps the first index. Both walks return the same index
    // through the memo anyway.
    st->ulazi.emplace(ulaz, indeks);
  }
  return std::make_shared<const Skup>(std::move(st));
}

}  // namespace kalmo::tmpl
