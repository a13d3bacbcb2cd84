/*
 * Builds and renders the HTML page templates. Each layout page is parsed together with the base,
 * sidebar and topbar files, and each standalone page is parsed alone. Both kinds share one set of
 * template functions, built once. KreirajKes parses a list of pages up front into a Kes map.
 * Rendering looks a page up in that map, or parses it from the file system on every call when no
 * cache is given. RenderujOdgovor turns lookup, parse and render errors into logged 500 answers,
 * while the plain Renderuj functions let errors reach their caller.
 */
#include "handler/kes.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "handler/utils.h"
#include "http/http.h"
#include "log/log.h"
#include "res/fs.h"
#include "tmpl/tmpl.h"

namespace kalmo::handler {

using json = nlohmann::json;

namespace {

constexpr std::string_view kBase = "web/templates/teme/podrazumevana/base.html";
constexpr std::string_view kSidebar = "web/templates/komponente/sidebar.html";
constexpr std::string_view kTopbar = "web/templates/komponente/topbar.html";

std::string PutanjaStranice(std::string_view stranica) {
  return "web/templates/stranice/" + std::string(stranica) + ".html";
}

tmpl::Izvor Procitaj(const res::FajlSistem& fs, std::string ime, std::string putanja) {
  auto tekst = fs.Procitaj(putanja);
  // A missing or unreadable file is reported as a parse error naming the path, so it takes the
  // same error paths as a template that fails to parse.
  if (!tekst) throw tmpl::GreskaParsiranja(putanja + ": fajl ne postoji ili se ne može pročitati");
  return tmpl::Izvor{std::move(ime), std::move(putanja), std::move(*tekst)};
}

double Broj(const json& v, const char* funkcija) {
  // Only JSON numbers are accepted; a numeric string such as "12" throws.
  if (!v.is_number()) throw std::runtime_error(std::string(funkcija) + ": očekivan broj");
  return v.get<double>();
}

void BrojArgumenata(tmpl::Argumenti a, std::size_t n, const char* funkcija) {
  if (a.size() != n) throw std::runtime_error(std::string(funkcija) + ": pogrešan broj argumenata");
}

// Position of the last occurrence of v in the list, or -1.
std::ptrdiff_t Poslednji(const json& lista, const json& v) {
  // Walks backward, so the first match found is the last occurrence. i counts down from the size
  // to 1, so i - 1 never wraps below zero.
  for (std::size_t i = lista.size(); i > 0; --i) {
    if (lista[i - 1] == v) return static_cast<std::ptrdiff_t>(i - 1);
  }
  return -1;
}

std::shared_ptr<const tmpl::Funkcije> NapraviFunkcije() {
  // Starts from a copy of the basic function set and adds the formatting helpers. The result is
  // shared read-only by every template.
  auto f = std::make_shared<tmpl::Funkcije>(tmpl::Funkcije::Osnovne());
  f->RegistrujTekst("formatBroj", [](tmpl::Argumenti a, std::string& izlaz) {
    BrojArgumenata(a, 1, "formatBroj");
    // A null argument prints nothing. dinari and dinariCeli have no such check, so Broj makes them
    // throw on null.
    if (!a[0]->is_null()) izlaz += formatirajBroj(Broj(*a[0], "formatBroj"));
  });
  f->RegistrujTekst("dinari", [](tmpl::Argumenti a, std::string& izlaz) {
    BrojArgumenata(a, 1, "dinari");
    izlaz += formatirajDinare(2, Broj(*a[0], "dinari"));
  });
  f->RegistrujTekst("dinariCeli", [](tmpl::Argumenti a, std::string& izlaz) {
    BrojArgumenata(a, 1, "dinariCeli");
    izlaz += formatirajDinare(0, Broj(*a[0], "dinariCeli"));
  });
  f->RegistrujTekst("telefon", [](tmpl::Argumenti a, std::string& izlaz) {
    BrojArgumenata(a, 1, "telefon");
    // Null prints nothing, and any non-string, a number included, throws on the next line.
    if (a[0]->is_null()) return;
    if (!a[0]->is_string()) throw std::runtime_error("telefon: očekivan tekst");
    izlaz += formatirajTelefon(a[0]->get_ref<const std::string&>());
  });
  // Whether status a comes before status b in the list (the last occurrence of each counts).
  f->Registruj("statusPre", [](tmpl::Argumenti a) -> json {
    BrojArgumenata(a, 3, "statusPre");
    const json& lista = *a[2];
    // A null list answers false. For the list [a, b, a, c], statusPre(a, c) compares 2 < 3 and
    // gives true, while statusPre(a, b) compares 2 < 1 and gives false.
    if (lista.is_null()) return false;
    if (!lista.is_array()) throw std::runtime_error("statusPre: treći argument mora biti lista");
    std::ptrdiff_t ia = Poslednji(lista, *a[0]), ib = Poslednji(lista, *a[1]);
    // If either status is absent from the list, its position is -1 and the answer is false.
    return ia >= 0 && ib >= 0 && ia < ib;
  });
  f->Registruj("dict", [](tmpl::Argumenti a) -> json {
    // Arguments come as key, value pairs. A repeated key keeps the later value, because the
    // assignment overwrites the earlier one.
    if (a.size() % 2 != 0) throw std::runtime_error("dict: neparan broj argumenata");
    json m = json::object();
    for (std::size_t i = 0; i < a.size(); i += 2) {
      if (!a[i]->is_string()) throw std::runtime_error("dict: ključ mora biti string");
      m[a[i]->get<std::string>()] = *a[i + 1];
    }
    return m;
  });
  return f;
}

enum class Vrsta { Layout, Standalone };

std::shared_ptr<const tmpl::Skup> NadjiSkup(Vrsta v, const Kes* kes, const res::FajlSistem& fs,
                                            std::string_view stranica) {
  if (kes == nullptr) {
    // With no cache, the page is read and parsed again on every call, so edits to the files show
    // at once.
    return v == Vrsta::Layout ? ParsirajLayoutStranicu(fs, stranica) : ParsirajStandaloneStranicu(fs, stranica);
  }
  auto it = kes->find(stranica);
  // The kind v plays no part in a cache lookup, because layout and standalone pages share one map
  // keyed by name. A page missing from the map is its own error, with no fallback to the file
  // system.
  if (it == kes->end()) throw SablonNijePronadjen("šablon " + std::string(stranica) + " nije u kešu");
  return it->second;
}

std::string Renderuj(Vrsta v, const Kes* kes, const res::FajlSistem& fs, std::string_view stranica,
                     const json& podaci) {
  auto skup = NadjiSkup(v, kes, fs, stranica);
  std::string html;
  // Errors from the lookup, the parse or the execution propagate to the caller.
  skup->Izvrsi(stranica, podaci, html);
  return html;
}

void RenderujOdgovor(Vrsta v, http::Odgovor& odgovor, const Kes* kes, const res::FajlSistem& fs,
                     std::string_view stranica, const json& podaci) {
  // Set before the lookup, ahead of every success and error branch.
  odgovor.Postavi("Cache-Control", "no-cache");
  std::shared_ptr<const tmpl::Skup> skup;
  try {
    skup = NadjiSkup(v, kes, fs, stranica);
  } catch (const SablonNijePronadjen&) {
    log::Error(v == Vrsta::Layout ? "šablon nije pronađen" : "standalone šablon nije pronađen", {{"ime", stranica}});
    odgovor.Tekst(500, "Greška pri učitavanju stranice");
    return;
  } catch (const std::exception& e) {
    log::Error("greška pri parsiranju šablona", {{"ime", stranica}, {"error", e.what()}});
    odgovor.Tekst(500, "Greška pri učitavanju stranice");
    return;
  }
  // The output goes into a separate string, so a failure partway through answers 500 and sends
  // none of the partial HTML.
  std::string html;
  try {
    skup->Izvrsi(stranica, podaci, html);
  } catch (const std::exception& e) {
    log::Error("greška pri renderovanju šablona", {{"ime", stranica}, {"error", e.what()}});
    odgovor.Tekst(500, "Greška pri prikazu stranice");
    return;
  }
  odgovor.HTML(200, std::move(html));
}

}  // namespace

const std::vector<std::string>& LayoutStranice() {
  // Each name maps to web/templates/stranice/<name>.html and is parsed with the shared layout
  // files.
  static const std::vector<std::string> k = {
      "admin_korisnici", "admin_profil",      "admin_login_istorija", "admin_dozvole",      "dashboard",
      "dobavljaci",      "dobavljac_forma",   "izvestaji",            "prometni_list",      "stanje_zaliha",
      "popis",           "kategorije",        "klijenti",             "klijent_forma",      "magacin",
      "magacin_forma",   "magacin_kartica",   "nabavke",              "nabavka_forma",      "nabavka_detalji",
      "podesavanja",     "podesavanja_opste", "podesavanja_izgled",   "podesavanja_sistem", "podesavanja_servis",
      "pdv_stope",       "pdv_kir",           "pdv_kir_forma",        "pdv_kpr",            "pdv_kpr_forma",
      "pdv_obracun",     "nivelacije",        "podsetnici",           "podsetnik_forma",    "profil_tema",
      "prodaja",         "prodaja_detalji",   "prodaja_forma",        "servis",             "servis_forma",
      "servis_detalji"};
  return k;
}

const std::vector<std::string>& StandaloneStranice() {
  static const std::vector<std::string> k = {"prijava",           "setup",          "totp_provera",
                                             "prodaja_stampa",    "servis_stampa",  "servis_otpremnica",
                                             "servis_predracun",  "servis_status_javni"};
  return k;
}

std::shared_ptr<const tmpl::Funkcije> FunkcijeSablona() {
  // Initialized once, even when several threads make the first call at the same time, and the same
  // shared pointer is returned after that.
  static const std::shared_ptr<const tmpl::Funkcije> f = NapraviFunkcije();
  return f;
}

std::shared_ptr<const tmpl::Skup> ParsirajLayoutStranicu(const res::FajlSistem& fs, std::string_view stranica) {
  std::string ime(stranica);
  std::vector<tmpl::Izvor> izvori;
  // All four sources go into one set under the names given here (base, sidebar, topbar and the
  // page name), which the check below relies on for the page's parent.
  izvori.push_back(Procitaj(fs, "base", std::string(kBase)));
  izvori.push_back(Procitaj(fs, "sidebar", std::string(kSidebar)));
  izvori.push_back(Procitaj(fs, "topbar", std::string(kTopbar)));
  izvori.push_back(Procitaj(fs, ime, PutanjaStranice(stranica)));
  auto skup = tmpl::Skup::Napravi(ime, std::move(izvori), {ime}, FunkcijeSablona());
  // A page that does not extend the layout would render without it, silently.
  if (skup->Roditelj(ime) != "base") {
    throw tmpl::GreskaParsiranja(PutanjaStranice(stranica) + ": stranica mora početi sa {% extends \"base\" %}");
  }
  return skup;
}

std::shared_ptr<const tmpl::Skup> ParsirajStandaloneStranicu(const res::FajlSistem& fs, std::string_view stranica) {
  std::string ime(stranica);
  std::vector<tmpl::Izvor> izvori;
  izvori.push_back(Procitaj(fs, ime, PutanjaStranice(stranica)));
  // The set is named with a ".html" suffix, while the page inside it keeps the bare name that
  // Izvrsi is later called with.
  return tmpl::Skup::Napravi(ime + ".html", std::move(izvori), {ime}, FunkcijeSablona());
}

Kes KreirajKes(const res::FajlSistem& fs, const std::vector<std::string>& layout,
               const std::vector<std::string>& standalone) {
  Kes kes;
  for (const std::string& s : layout) {
    try {
      // A name that appears again overwrites the earlier entry. Because the standalone loop runs
      // second, a name in both lists ends up standalone.
      kes[s] = ParsirajLayoutStranicu(fs, s);
    } catch (...) {
      // A failure is wrapped with "kes: " and the page name.
      Omotaj("kes: " + s);
    }
  }
  for (const std::string& s : standalone) {
    try {
      kes[s] = ParsirajStandaloneStranicu(fs, s);
    } catch (...) {
      Omotaj("kes: " + s);
    }
  }
  return kes;
}

std::string RenderujLayoutStranicu(const Kes* kes, const res::FajlSistem& fs, std::string_view stranica,
                                   const json& podaci) {
  // Returns the HTML or throws. Unlike renderujTemplate, it writes no answer and logs nothing.
  return Renderuj(Vrsta::Layout, kes, fs, stranica, podaci);
}

std::string RenderujStandaloneStranicu(const Kes* kes, const res::FajlSistem& fs, std::string_view stranica,
                                       const json& podaci) {
  return Renderuj(Vrsta::Standalone, kes, fs, stranica, podaci);
}

void renderujTemplate(http::Odgovor& odgovor, const Kes* kes, const res::FajlSistem& fs, std::string_view stranica,
                      const json& podaci) {
  // Answers the request itself: 200 with the HTML, or a logged 500.
  RenderujOdgovor(Vrsta::Layout, odgovor, kes, fs, stranica, podaci);
}

void renderujStandalone(http::Odgovor& odgovor, const Kes* kes, const res::FajlSistem& fs,
                        std::string_view stranica, const json& podaci) {
  RenderujOdgovor(Vrsta::Standalone, odgovor, kes, fs, stranica, podaci);
}

}  // namespace kalmo::handler
