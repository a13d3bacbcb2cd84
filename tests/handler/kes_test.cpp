// Template sets, the cache, the template functions and page rendering into responses, over the
// small template tree in tests/handler/sabloni.

#include "handler/kes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "http/http.h"
#include "log/log.h"
#include "res/fs.h"
#include "tmpl/tmpl.h"

namespace kalmo::handler {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Root of the small template tree that the disk-based tests read.
const std::string kKoren = std::string(KALMO_IZVOR) + "/tests/handler/sabloni";

// Templates in memory, so that a test can edit or break a file.
class MemFS : public res::FajlSistem {
 public:
  // std::less<> lets find take a string_view directly, without building a std::string first.
  std::map<std::string, std::string, std::less<>> fajlovi;

  std::optional<std::string> Procitaj(std::string_view p) const override {
    auto it = fajlovi.find(p);
    if (it == fajlovi.end()) return std::nullopt;
    return it->second;
  }
  std::optional<res::Info> Stat(std::string_view p) const override {
    auto it = fajlovi.find(p);
    if (it == fajlovi.end()) return std::nullopt;
    // Stat reports the text length as the size; the other two fields are fixed.
    return res::Info{it->second.size(), 0, false};
  }
  // Listing is not supported here and returns nothing.
  std::vector<res::Unos> Lista(std::string_view) const override { return {}; }
  std::string Opis() const override { return "memorija"; }
};

// Copies six template files from disk into memory, so a test can add or change files without
// touching the tree; value() throws if one is missing on disk.
MemFS KopijaPrimera() {
  auto disk = res::Disk(kKoren);
  MemFS m;
  for (const char* p : {"web/templates/teme/podrazumevana/base.html", "web/templates/komponente/sidebar.html",
                        "web/templates/komponente/topbar.html", "web/templates/stranice/magacin.html",
                        "web/templates/stranice/klijenti.html", "web/templates/stranice/servis_stampa.html"}) {
    m.fajlovi[p] = disk->Procitaj(p).value();
  }
  return m;
}

// Page data full of text that must be escaped: quotes in the firm name and token, angle brackets
// in the flash and the article name. Only nabavka.pregled is granted, and the empty
// LokalnaAnimacija must leave no data-animacija.
json PodaciMagacina() {
  return {
      {"Stranica", "magacin"},
      {"NaslovStranice", "Magacin"},
      {"Tema", "tamna"},
      {"NazivFirme", "Servis \"Kod Mike\""},
      {"Korisnik", "ana"},
      {"CsrfToken", "tok\"en"},
      {"AssetV", "m1abc"},
      {"Dozvole", {{"nabavka.pregled", true}}},
      {"Moduli", json::object()},
      {"Flash", {{"Tip", "uspeh"}, {"Poruka", "Sačuvano <ok>"}}},
      {"LokalnaAnimacija", ""},
      {"Artikli", {{{"ID", 7}, {"Naziv", "Miš <b>"}, {"Cena", 1234.5}}}},
  };
}

// Figures chosen so that their formatted forms can be checked: 064 123 4567 becomes 064/123-4567,
// and 10000.5 becomes 10.000,50 and, as a whole number, 10.001.
json PodaciStampe() {
  return {
      {"NazivFirme", "Kalmo servis"},
      {"Telefon", "064 123 4567"},
      {"QRKod", "iVBOR+/="},
      {"Nalog", {{"BrojNaloga", "SN-2025-0001"}, {"Status", "U radu"}}},
      {"SviStatusi", {"Primljeno", "Dijagnostika", "U radu", "Čeka deo", "Završeno", "Preuzeto"}},
      {"ServisniDelovi", {{{"Naziv", "SSD"}, {"Kolicina", 2}, {"Cena", 5000}}}},
      {"UkupnoDelovi", 10000.5},
  };
}

// Captures the log as JSON lines for the duration of a test.
class SaLogom : public ::testing::Test {
 protected:
  // The log writes JSON lines into log_; TearDown passes nullptr in place of log_, which is
  // destroyed along with the fixture.
  void SetUp() override { log::Podesi(log::Oblik::JSON, &log_); }
  void TearDown() override { log::Podesi(log::Oblik::Tekst, nullptr); }
  // Returns the last line parsed as JSON, or a null value when nothing was logged; a last line
  // that is not JSON makes parse throw.
  json PoslednjiZapis() {
    std::string red, poslednji;
    std::istringstream in(log_.str());
    while (std::getline(in, red)) poslednji = red;
    return poslednji.empty() ? json() : json::parse(poslednji);
  }
  std::ostringstream log_;
};

std::string Renderuj(const std::string& sablon, const json& podaci) {
  // A one-template set named t, from file t.html, with the project's template functions; error
  // messages therefore name t.html and a line.
  auto s = tmpl::Skup::Napravi("t", {tmpl::Izvor{"t", "t.html", sablon}}, {"t"}, FunkcijeSablona());
  std::string izlaz;
  s->Izvrsi("t", podaci, izlaz);
  return izlaz;
}

TEST(FunkcijeSablona, RezultatiPoPravilimaFormatiranja) {
  // statusPre is true only when the first status comes before the second in the list: Primljeno
  // before U radu gives true, the reverse gives false, and an unknown status or the same status
  // twice also gives false.
  const json statusi = {"Primljeno", "Dijagnostika", "U radu", "Završeno"};
  struct Slucaj {
    // Rules checked: formatBroj of null or a missing value prints nothing and rounds halves away
    // from zero (-2.5 to -3, 2.5 to 3). dinari groups thousands with dots and keeps two decimals
    // after a comma (1234567.891 to 1.234.567,89), and -0.001 keeps its sign. dinariCeli rounds to
    // a whole number (999.5 to 1.000). telefon turns 00381 into +381 and leaves foreign numbers
    // alone.
    const char* sablon;
    json podaci;
    // The last two cases show that dinari and dinariCeli yield text: it joins with ~, "1.500" has
    // length 5, and inside a script it is printed as a quoted string.
    const char* ocekivano;
  } slucajevi[] = {
      {"[{{ formatBroj(n) }}]", {{"n", nullptr}}, "[]"},
      {"[{{ formatBroj(n) }}]", json::object(), "[]"},
      {"{{ formatBroj(n) }} {{ formatBroj(2.5) }} {{ formatBroj(7) }}", {{"n", -2.5}}, "-3 3 7"},
      {"{{ n | dinari }} {{ 5 | dinari }} {{ -0.001 | dinari }}", {{"n", 1234567.891}}, "1.234.567,89 5,00 -0,00"},
      {"{{ n | dinariCeli }} {{ 999.5 | dinariCeli }}", {{"n", 1234.5}}, "1.235 1.000"},
      {"{{ t | telefon }}|{{ nema | telefon }}|{{ \"+49 30 1234567\" | telefon }}", {{"t", "00381 11 234 567"}},
       "+381 11/234-567||+49 30 1234567"},
      {"{{ statusPre(\"Primljeno\", \"U radu\", s) }} {{ statusPre(\"U radu\", \"Primljeno\", s) }} "
       "{{ statusPre(\"Primljeno\", \"Nema\", s) }} {{ statusPre(\"U radu\", \"U radu\", s) }}",
       {{"s", statusi}}, "true false false false"},
      // The last occurrence of each counts.
      {"{{ statusPre(\"a\", \"b\", l) }} {{ statusPre(\"b\", \"a\", l) }}", {{"l", {"a", "b", "a"}}}, "false true"},
      {"{% set m = dict(\"a\", 1, \"b\", [2]) %}{{ m.a }}{{ m.b[0] }}{{ dict() | length }}", json::object(), "120"},
      // Text results used inside an expression, and printed inside a script as a string.
      {"{{ (n | dinari) ~ \" din\" }}|{{ n | dinariCeli | length }}", {{"n", 1500}}, "1.500,00 din|5"},
      {"<script>var d = {{ n | dinari }};</script>", {{"n", 1500}}, "<script>var d =  \"1.500,00\" ;</script>"},
  };
  // Each template is built and rendered afresh, so one case cannot affect the next.
  for (const auto& s : slucajevi) EXPECT_EQ(Renderuj(s.sablon, s.podaci), s.ocekivano) << s.sablon;
}

TEST(FunkcijeSablona, GreskeNoseTekstFunkcijeIMestoUSablonu) {
  struct Slucaj {
    const char* sablon;
    const char* poruka;
  } slucajevi[] = {
      {"\n{{ dict(\"a\") }}", "t.html:2: dict: neparan broj argumenata"},
      {"{{ dict(1, 2) }}", "t.html:1: dict: ključ mora biti string"},
      {"{{ \"x\" | dinari }}", "t.html:1: dinari: očekivan broj"},
      {"{{ formatBroj(\"1\") }}", "t.html:1: formatBroj: očekivan broj"},
      {"{{ statusPre(\"a\", \"b\") }}", "t.html:1: statusPre: pogrešan broj argumenata"},
  };
  for (const auto& s : slucajevi) {
    try {
      // Returning normally is recorded as a failure, and an exception of any other type escapes
      // and fails the test.
      Renderuj(s.sablon, json::object());
      ADD_FAILURE() << "prošlo: " << s.sablon;
    } catch (const tmpl::GreskaIzvrsavanja& g) {
      EXPECT_STREQ(g.what(), s.poruka);
    }
  }
}

TEST(KreirajKes, GradiSveZadateStranice) {
  auto fs = res::Disk(kKoren);
  // Layout pages are keyed and named by page name, while the standalone page carries its file name
  // servis_stampa.html as its template name.
  Kes kes = KreirajKes(*fs, {"magacin", "klijenti"}, {"servis_stampa"});
  ASSERT_EQ(kes.size(), 3u);
  EXPECT_EQ(kes.at("magacin")->Ime(), "magacin");
  EXPECT_EQ(kes.at("servis_stampa")->Ime(), "servis_stampa.html");

  std::set<std::string> sve(LayoutStranice().begin(), LayoutStranice().end());
  sve.insert(StandaloneStranice().begin(), StandaloneStranice().end());
  // 41 layout plus 8 standalone pages give a 49-name union, so no page is in both lists.
  EXPECT_EQ(LayoutStranice().size(), 41u);
  EXPECT_EQ(StandaloneStranice().size(), 8u);
  EXPECT_EQ(sve.size(), 49u);
}

TEST(KreirajKes, GreskaImenujeStranicuFajlILiniju) {
  MemFS fs = KopijaPrimera();
  fs.fajlovi["web/templates/stranice/pokvarena.html"] = "{% extends \"base\" %}\n{% block sadrzaj %}{{ x + }}{% endblock %}";
  fs.fajlovi["web/templates/stranice/bez_rasporeda.html"] = "<p>samo stranica</p>";
  struct Slucaj {
    std::vector<std::string> layout, standalone;
    const char* poruka;
  } slucajevi[] = {
      {{"magacin", "nema"}, {}, "kes: nema: web/templates/stranice/nema.html: fajl ne postoji"},
      {{"pokvarena"}, {}, "kes: pokvarena: web/templates/stranice/pokvarena.html:2: nedostaje izraz"},
      {{}, {"nema_ni_ove"}, "kes: nema_ni_ove: web/templates/stranice/nema_ni_ove.html: fajl ne postoji"},
      {{"bez_rasporeda"}, {}, "kes: bez_rasporeda: web/templates/stranice/bez_rasporeda.html: stranica mora početi sa {% extends \"base\" %}"},
  };
  for (const auto& s : slucajevi) {
    try {
      KreirajKes(fs, s.layout, s.standalone);
      ADD_FAILURE() << s.poruka;
    } catch (const tmpl::GreskaParsiranja& g) {
      EXPECT_THAT(g.what(), HasSubstr(s.poruka));
    }
  }
}

TEST(Renderovanje, StranicaURasporeduIstaSaKesomIBezNjega) {
  auto fs = res::Disk(kKoren);
  Kes kes = KreirajKes(*fs, {"magacin"}, {});
  http::Odgovor sa_kesom, bez_kesa;
  renderujTemplate(sa_kesom, &kes, *fs, "magacin", PodaciMagacina());
  renderujTemplate(bez_kesa, nullptr, *fs, "magacin", PodaciMagacina());

  ASSERT_EQ(sa_kesom.status, 200) << sa_kesom.telo;
  EXPECT_EQ(sa_kesom.Zaglavlje("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(sa_kesom.Zaglavlje("Cache-Control"), "no-cache");
  EXPECT_EQ(sa_kesom.telo, bez_kesa.telo);
  EXPECT_EQ(bez_kesa.Zaglavlje("Cache-Control"), "no-cache");

  const std::string& t = sa_kesom.telo;
  EXPECT_THAT(t, HasSubstr("<meta name=\"csrf-token\" content=\"tok&#34;en\">"));
  EXPECT_THAT(t, HasSubstr("<title>Magacin — Kalmo</title>"));
  EXPECT_THAT(t, HasSubstr("href=\"/static/css/teme/tamna.css?v=m1abc\""));
  EXPECT_THAT(t, HasSubstr("<strong>Servis &#34;Kod Mike&#34;</strong>"));
  EXPECT_THAT(t, HasSubstr("<a href=\"/nabavke\">Nabavke</a>"));
  EXPECT_THAT(t, HasSubstr("<h1>Magacin</h1><span class=\"avatar\">an</span>"));
  EXPECT_THAT(t, HasSubstr("<div class=\"flash flash-uspeh\">✓ Sačuvano &lt;ok&gt;</div>"));
  EXPECT_THAT(t, HasSubstr("<tr><td><a href=\"/magacin/kartica/7\">Miš &lt;b&gt;</a></td><td>1.234,50</td></tr>"));
  EXPECT_THAT(t, HasSubstr("window.artikli =  [{\"Cena\":1234.5,\"ID\":7,\"Naziv\":\"Miš \\u003Cb\\u003E\"}] ;"));
  EXPECT_THAT(t, Not(HasSubstr("data-animacija")));
  EXPECT_THAT(t, HasSubstr("</html>"));
}

// The print page, too, must render the same with and without the cache: the phone is reformatted,
// the QR text is placed as given, and the sum is shown both with decimals and rounded.
TEST(Renderovanje, StampanaStranicaIstaSaKesomIBezNjega) {
  auto fs = res::Disk(kKoren);
  Kes kes = KreirajKes(*fs, {}, {"servis_stampa"});
  std::string sa_kesom = RenderujStandaloneStranicu(&kes, *fs, "servis_stampa", PodaciStampe());
  EXPECT_EQ(sa_kesom, RenderujStandaloneStranicu(nullptr, *fs, "servis_stampa", PodaciStampe()));
  EXPECT_THAT(sa_kesom, HasSubstr("<title>Radni nalog SN-2025-0001</title>"));
  EXPECT_THAT(sa_kesom, HasSubstr("<p>Tel: 064/123-4567</p>"));
  EXPECT_THAT(sa_kesom, HasSubstr("<img src=\"data:image/png;base64,iVBOR+/=\""));
  EXPECT_THAT(sa_kesom, HasSubstr("<tr><td>SSD</td><td>2</td><td>5.000,00</td></tr>"));
  EXPECT_THAT(sa_kesom, HasSubstr("<p>Ukupno: 10.000,50 din (10.001)</p>"));
  EXPECT_THAT(sa_kesom, HasSubstr("<p>U radu ili dalje.</p>"));
}

TEST(Renderovanje, BezKesaIzmenjenFajlSeVidiNaSledecemZahtevu) {
  MemFS fs = KopijaPrimera();
  const std::string putanja = "web/templates/stranice/servis_stampa.html";
  Kes kes = KreirajKes(fs, {}, {"servis_stampa"});
  // The file changes only after the cache is built.
  fs.fajlovi[putanja] = "<p>izmenjeno {{ UkupnoDelovi | dinari }}</p>";
  // Without a cache the file is read and parsed on each call, so the new text shows at once:
  // 10000.5 through dinari gives 10.000,50.
  EXPECT_EQ(RenderujStandaloneStranicu(nullptr, fs, "servis_stampa", PodaciStampe()), "<p>izmenjeno 10.000,50</p>");
  // The cache keeps what it parsed at start.
  EXPECT_THAT(RenderujStandaloneStranicu(&kes, fs, "servis_stampa", PodaciStampe()), HasSubstr("Radni nalog"));
}

TEST(Renderovanje, TipoviGresakaZaPozivaoca) {
  MemFS fs = KopijaPrimera();
  Kes kes = KreirajKes(fs, {"magacin"}, {});
  // klijenti exists as a file but not in this cache, which yields SablonNijePronadjen. With no
  // cache, a missing file fails at parsing, and klijenti fails only at run time on the magacin
  // data.
  EXPECT_THROW(RenderujLayoutStranicu(&kes, fs, "klijenti", PodaciMagacina()), SablonNijePronadjen);
  EXPECT_THROW(RenderujLayoutStranicu(nullptr, fs, "nema", PodaciMagacina()), tmpl::GreskaParsiranja);
  EXPECT_THROW(RenderujLayoutStranicu(nullptr, fs, "klijenti", PodaciMagacina()), tmpl::GreskaIzvrsavanja);
}

class RenderovanjeGreske : public SaLogom {};

// Every failure gives a 500 with a plain-text body: load failures and render failures carry
// different texts, and the logged entry is always ERROR with the page name. A cache miss logs no
// error attribute, while parse and render failures log the path and line.
TEST_F(RenderovanjeGreske, Odgovor500IZapisULoguNikadPolaStranice) {
  MemFS fs = KopijaPrimera();
  fs.fajlovi["web/templates/stranice/pokvarena.html"] = "{% extends \"base\" %}\n{% block sadrzaj %}{% for %}{% endblock %}";
  Kes kes = KreirajKes(fs, {"magacin"}, {});
  struct Slucaj {
    bool standalone;
    bool sa_kesom;
    const char* stranica;
    const char* telo;
    const char* poruka;
    const char* greska;  // expected inside the "error" attribute, or nullptr when there is none
  } slucajevi[] = {
      {false, true, "klijenti", "Greška pri učitavanju stranice\n", "šablon nije pronađen", nullptr},
      {true, true, "servis_stampa", "Greška pri učitavanju stranice\n", "standalone šablon nije pronađen", nullptr},
      {false, false, "pokvarena", "Greška pri učitavanju stranice\n", "greška pri parsiranju šablona",
       "web/templates/stranice/pokvarena.html:2:"},
      {true, false, "nema", "Greška pri učitavanju stranice\n", "greška pri parsiranju šablona",
       "web/templates/stranice/nema.html: fajl ne postoji"},
      {false, false, "klijenti", "Greška pri prikazu stranice\n", "greška pri renderovanju šablona",
       "web/templates/stranice/klijenti.html:3: dict: neparan broj argumenata"},
  };
  for (const auto& s : slucajevi) {
    http::Odgovor o;
    // nullptr makes each render read and parse the templates from fs on the spot.
    const Kes* k = s.sa_kesom ? &kes : nullptr;
    if (s.standalone) {
      renderujStandalone(o, k, fs, s.stranica, PodaciMagacina());
    } else {
      renderujTemplate(o, k, fs, s.stranica, PodaciMagacina());
    }
    EXPECT_EQ(o.status, 500) << s.poruka;
    EXPECT_EQ(o.telo, s.telo) << s.poruka;
    EXPECT_EQ(o.Zaglavlje("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(o.Zaglavlje("Cache-Control"), "no-cache");
    // Only the last line is read, so each case checks the entry its own render just wrote.
    json zapis = PoslednjiZapis();
    EXPECT_EQ(zapis.value("level", ""), "ERROR");
    EXPECT_EQ(zapis.value("msg", ""), s.poruka);
    EXPECT_EQ(zapis.value("ime", ""), s.stranica);
    if (s.greska != nullptr) {
      EXPECT_THAT(zapis.value("error", ""), HasSubstr(s.greska));
    } else {
      EXPECT_FALSE(zapis.contains("error"));
    }
  }
}

}  // namespace
}  // namespace kalmo::handler
