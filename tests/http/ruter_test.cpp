/*
 * Checks the router by registering routes in SetUp and sending bare requests through it with
 * Pozovi, which sets only method and path and returns status, body, Allow and X-Trag. Handlers
 * made by Ime echo their name and path parameters. Middlewares made by Trag append their name to
 * X-Trag before calling the next step, so an expected trace shows which middlewares ran and in
 * what order. Two further tests cover falling back from a literal segment to a parameter, and
 * registrations that throw std::logic_error.
 */
#include "http/ruter.h"

#include <gtest/gtest.h>

namespace kalmo::http {
namespace {

// Each handler answers with its own name and the parameters it received.
Obrada Ime(std::string ime) {
  // Parameters are appended in the order z.parametri iterates them. The row expecting "deo_id=9
  // id=5", for a route that names id first, shows they come out ordered by key rather than by
  // position in the path.
  return [ime](Zahtev& z, Odgovor& o) {
    std::string t = ime;
    for (const auto& [k, v] : z.parametri) t += " " + k + "=" + v;
    o.Tekst(200, t);
  };
}

// A middleware that records its name in a header, in the order middlewares run.
Posrednik Trag(std::string ime) {
  // The old value is erased first because emplace leaves an existing key in place. After the next
  // step returns, the full request trace is copied to the response, so middlewares outside a step
  // that answers by itself still report how far the chain got.
  return [ime](Zahtev& z, Odgovor& o, const Obrada& sledeci) {
    std::string t = z.Zaglavlje("X-Trag");
    z.zaglavlja.erase("X-Trag");
    z.zaglavlja.emplace("X-Trag", t + ime + ">");
    sledeci(z, o);
    o.Postavi("X-Trag", z.Zaglavlje("X-Trag"));
  };
}

// Never calls sledeci, so the route handler is skipped. The 403 row still traces "auth>" because
// the outer Trag writes its header after the chain returns.
Posrednik Odbija() {
  return [](Zahtev&, Odgovor& o, const Obrada&) { o.Tekst(403, "Nemate dozvolu za ovu akciju."); };
}

struct Ishod {
  int status;
  std::string telo;
  std::string allow;
  std::string trag;
};

Ishod Pozovi(const Ruter& r, const std::string& metod, const std::string& putanja) {
  Zahtev z;
  z.metod = metod;
  z.putanja = putanja;
  Odgovor o;
  r(z, o);
  std::string telo = o.telo;
  // Tekst ends bodies with a newline (the server tests read "spor\n"); dropping one lets the table
  // list bodies bare.
  if (!telo.empty() && telo.back() == '\n') telo.pop_back();
  return {o.status, telo, o.Zaglavlje("Allow"), o.Zaglavlje("X-Trag")};
}

class RuterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    r_.Get("/", Ime("koren"));
    r_.Get("/prijava", Ime("prikaz_prijave"));
    r_.Post("/prijava", Ime("prijava"));
    r_.Get("/status/{token}", Ime("javni_status"));
    r_.Prefiks("/static/*", Ime("staticki"));
    // Registered after the shorter prefix that also covers it, yet the "/static/uploads/" rows
    // reach this handler, so the longest prefix wins.
    r_.Prefiks("/static/uploads/*", Ime("otpremljeni"));

    // Group middlewares run before a route's own ones ("auth>dozvola>"). Podgrupa keeps its
    // parent's list and appends to it, giving "auth>admin>".
    Grupa prijavljeni = r_.NovaGrupa({Trag("auth")});
    prijavljeni.Get("/servis/novi", Ime("novi_nalog"));
    prijavljeni.Get("/servis/{id}", Ime("detalji_naloga"), {Trag("dozvola")});
    prijavljeni.Post("/servis/{id}/delovi/{deo_id}/obrisi", Ime("obrisi_deo"), {Trag("modul"), Trag("dozvola")});
    prijavljeni.Get("/magacin/obrisi/{id}", Ime("obrisi_artikal"), {Odbija()});
    Grupa admini = prijavljeni.Podgrupa({Trag("admin")});
    admini.Get("/admin/korisnici", Ime("korisnici"));
    admini.Post("/admin/korisnici/{id}/obrisi", Ime("obrisi_korisnika"));
  }
  Ruter r_;
};

TEST_F(RuterTest, Tabela) {
  struct Slucaj {
    std::string metod, putanja;
    int status;
    std::string telo, allow, trag;
  };
  // HEAD is served by the GET route and listed in Allow beside every GET. The 405 and 404 rows
  // have an empty trace because group middlewares run only once both route and method match.
  const Slucaj slucajevi[] = {
      {"GET", "/", 200, "koren", "", ""},
      {"GET", "/prijava", 200, "prikaz_prijave", "", ""},
      {"POST", "/prijava", 200, "prijava", "", ""},
      {"HEAD", "/prijava", 200, "prikaz_prijave", "", ""},
      {"DELETE", "/prijava", 405, "405 metod nije dozvoljen", "GET, HEAD, POST", ""},
      {"GET", "/prijava/", 404, "404 stranica nije pronađena", "", ""},
      {"GET", "/nepostojece", 404, "404 stranica nije pronađena", "", ""},
      {"GET", "/status/a1b2-c3", 200, "javni_status token=a1b2-c3", "", ""},
      {"GET", "/status/", 404, "404 stranica nije pronađena", "", ""},
      {"GET", "/status/a/b", 404, "404 stranica nije pronađena", "", ""},
      // Literal segments win over a parameter in the same place.
      {"GET", "/servis/novi", 200, "novi_nalog", "", "auth>"},
      {"GET", "/servis/17", 200, "detalji_naloga id=17", "", "auth>dozvola>"},
      {"POST", "/servis/17", 405, "405 metod nije dozvoljen", "GET, HEAD", ""},
      {"POST", "/servis/novi", 405, "405 metod nije dozvoljen", "GET, HEAD", ""},
      {"POST", "/servis/5/delovi/9/obrisi", 200, "obrisi_deo deo_id=9 id=5", "", "auth>modul>dozvola>"},
      {"GET", "/servis/5/delovi/9/obrisi", 405, "405 metod nije dozvoljen", "POST", ""},
      {"GET", "/magacin/obrisi/5", 403, "Nemate dozvolu za ovu akciju.", "", "auth>"},
      {"GET", "/admin/korisnici", 200, "korisnici", "", "auth>admin>"},
      {"POST", "/admin/korisnici/3/obrisi", 200, "obrisi_korisnika id=3", "", "auth>admin>"},
      // Prefix routes: every method, the longest prefix first, the rest in "*".
      {"GET", "/static/css/main.css", 200, "staticki *=css/main.css", "", ""},
      {"POST", "/static/js/kalmo.js", 200, "staticki *=js/kalmo.js", "", ""},
      {"GET", "/static/", 200, "staticki *=", "", ""},
      {"GET", "/static", 404, "404 stranica nije pronađena", "", ""},
      {"GET", "/static/uploads/logo.png", 200, "otpremljeni *=logo.png", "", ""},
      {"GET", "/static/uploads/", 200, "otpremljeni *=", "", ""},
      {"GET", "", 404, "404 stranica nije pronađena", "", ""},
  };
  for (const auto& s : slucajevi) {
    Ishod i = Pozovi(r_, s.metod, s.putanja);
    EXPECT_EQ(i.status, s.status) << s.metod << " " << s.putanja;
    EXPECT_EQ(i.telo, s.telo) << s.metod << " " << s.putanja;
    EXPECT_EQ(i.allow, s.allow) << s.metod << " " << s.putanja;
    EXPECT_EQ(i.trag, s.trag) << s.metod << " " << s.putanja;
  }
}

// The literal "novi" matches the second segment but has no "stampa" child, so the router must go
// back and try the {id} branch instead of answering 404.
TEST_F(RuterTest, ParametarSePoklapaIKadaLiteralNemaNastavak) {
  // "/servis/novi" exists only by itself; "/servis/novi/stampa" must reach the {id} branch.
  r_.Get("/servis/{id}/stampa", Ime("stampa"));
  Ishod i = Pozovi(r_, "GET", "/servis/novi/stampa");
  EXPECT_EQ(i.status, 200);
  EXPECT_EQ(i.telo, "stampa id=novi");
}

// Each throwing call shows one rejected pattern: a duplicate, a parameter named differently where
// one already exists, no leading slash, a "*" in a method route, and prefix patterns lacking the
// final "*" or having two.
TEST(Ruter, GreskeURegistraciji) {
  Ruter r;
  r.Get("/a/{id}", Ime("a"));
  EXPECT_THROW(r.Get("/a/{id}", Ime("opet")), std::logic_error);
  EXPECT_THROW(r.Get("/a/{drugo}/b", Ime("drugo ime")), std::logic_error);
  EXPECT_THROW(r.Get("bez/crte", Ime("x")), std::logic_error);
  EXPECT_THROW(r.Get("/x/*", Ime("x")), std::logic_error);
  EXPECT_THROW(r.Prefiks("/x", Ime("x")), std::logic_error);
  EXPECT_THROW(r.Prefiks("/x/*/y/*", Ime("x")), std::logic_error);
}

}  // namespace
}  // namespace kalmo::http
