// The page frame (base layout, sidebar, top bar) and the sign-in pages rendered through the
// engine from the template files in the source tree, the way a handler renders them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "handler/kes.h"
#include "res/fs.h"

namespace kalmo::handler {
namespace {

using json = nlohmann::json;

// One disk view of the source tree, built on the first call and shared by every test.
const res::FajlSistem& Izvor() {
  static const auto fs = res::Disk(KALMO_IZVOR);
  return *fs;
}

// What the default permission matrix gives each role, enough for the menu.
json DozvoleRadnika() {
  // Six keys are denied and six granted; the menu checks below depend on exactly these keys.
  json d = json::object();
  for (const char* a : {"artikal.dodaj", "artikal.izmeni", "nabavka.pregled", "izvestaj.pregled",
                        "podesavanja.pregled", "pdv.pregled"}) {
    d[a] = false;
  }
  for (const char* a : {"kategorija.pregled", "dobavljac.pregled", "servis.pregled", "prodaja.pregled",
                        "klijent.pregled", "tema.lokalno"}) {
    d[a] = true;
  }
  return d;
}

json DozvoleAdmina() {
  // Takes the worker's keys and turns every one to true; no key is added.
  json d = DozvoleRadnika();
  for (auto& [k, v] : d.items()) v = true;
  return d;
}

// Every field of the common page data, as a handler fills it for a signed-in admin.
json Podaci(const std::string& uloga = "admin", json dozvole = DozvoleAdmina(), bool pdv = true) {
  // VAT is on unless pdv is false, the other modules are off, Flash is null and every look setting
  // is empty. A test sets only what it checks, so the page adds no extra markup unless asked.
  return json{{"Stranica", "dashboard"},
              {"NaslovStranice", "Dashboard"},
              {"Tema", "tamna"},
              {"NazivFirme", "Servis Petrović"},
              {"Podnazlov", ""},
              {"LogoPutanja", ""},
              {"TopbarLogoSlika", false},
              {"AvatarPutanja", ""},
              {"Korisnik", "marko"},
              {"KorisnikIme", "marko"},
              {"KorisnikUloga", uloga},
              {"CsrfToken", "tok"},
              {"AssetV", "s0m3v"},
              {"Dozvole", std::move(dozvole)},
              {"Moduli", {{"pdv", pdv}, {"fiskalizacija", false}, {"kpo", false}, {"dvojno", false}}},
              {"Flash", nullptr},
              {"AppPozadina", ""},
              {"AppPozadinaOpacity", ""},
              {"AppPozadinaBlur", ""},
              {"AppPozadinaBlurPozadine", ""},
              {"AppPozadinaGlassOpacity", ""},
              {"LokalnaAnimacija", ""},
              {"LokalniHover", ""},
              {"LokalnaBrzinaAnimacije", ""},
              {"Greska", ""}};
}

// Renders without a cache, so each call parses the dashboard templates afresh from the source
// tree.
std::string Dashboard(const json& podaci) { return RenderujLayoutStranicu(nullptr, Izvor(), "dashboard", podaci); }

bool Ima(const std::string& html, const std::string& deo) { return html.find(deo) != std::string::npos; }

// The opening tag that carries `atribut`, e.g. the <a …> of href="/pdv/kir".
std::string Tag(const std::string& html, const std::string& atribut) {
  // Searches for the first occurrence only; an absent attribute gives "", so Ima on the result is
  // false.
  auto i = html.find(atribut);
  if (i == std::string::npos) return "";
  // From the attribute, back to the tag's '<' and forward to its '>': for href="/pdv/kir" this
  // yields the whole <a …> tag.
  auto od = html.rfind('<', i);
  auto kraj = html.find('>', i);
  return html.substr(od, kraj - od + 1);
}

// The text between the opening tag that carries `atribut` and the next "<".
std::string TekstPosle(const std::string& html, const std::string& atribut) {
  auto i = html.find(atribut);
  if (i == std::string::npos) return "";
  // The text starts just past the '>' that follows the attribute; for data-avatar-dugme that is
  // the avatar letters.
  auto od = html.find('>', i) + 1;
  return html.substr(od, html.find('<', od) - od);
}

TEST(Layout, SidebarFollowsPermissionsRoleAndModules) {
  struct Slucaj {
    const char* opis;
    json podaci;
    std::vector<std::string> vidi, ne_vidi;
  };
  // Admin without the price-change key; with VAT off as well, the bookkeeping group has nothing
  // left to show.
  json admin_bez_izmene = DozvoleAdmina();
  admin_bez_izmene["artikal.izmeni"] = false;
  // ">Knjigovodstvo<" and ">Sistem<" match the group labels as element text, not links. The gost
  // role with no permissions still gets the system label, dashboard, warehouse and profile, but no
  // theme or settings.
  std::vector<Slucaj> slucajevi = {
      {"radnik with the default matrix", Podaci("radnik", DozvoleRadnika()),
       {"href=\"/servis\"", "href=\"/prodaja\"", "href=\"/klijenti\"", "href=\"/dobavljaci\"", "href=\"/podsetnici\"",
        "href=\"/profil/tema\"", "href=\"/odjava\""},
       {"href=\"/nabavke\"", "href=\"/izvestaji\"", ">Knjigovodstvo<", "href=\"/admin/korisnici\"", ">Sistem<",
        "href=\"/admin/podesavanja/opste\"", "href=\"/admin/dozvole\""}},
      {"admin with the VAT module", Podaci("admin"),
       {"href=\"/nabavke\"", "href=\"/izvestaji\"", ">Knjigovodstvo<", "href=\"/nivelacije\"", "href=\"/pdv/kir\"",
        "href=\"/pdv/kpr\"", "href=\"/pdv/obracun\"", "href=\"/admin/korisnici\"", ">Sistem<",
        "href=\"/admin/podesavanja/kalkulacija-pdv\"", "href=\"/admin/dozvole\""},
       {}},
      {"admin with the VAT module off", Podaci("admin", DozvoleAdmina(), false),
       {">Knjigovodstvo<", "href=\"/nivelacije\""},
       {"href=\"/pdv/kir\"", "href=\"/pdv/kpr\"", "href=\"/pdv/obracun\""}},
      {"neither price changes nor VAT: no bookkeeping group", Podaci("admin", admin_bez_izmene, false),
       {"href=\"/admin/korisnici\""},
       {">Knjigovodstvo<", "href=\"/nivelacije\""}},
      {"superadmin", Podaci("superadmin"), {"href=\"/admin/korisnici\"", "href=\"/admin/dozvole\""}, {}},
      {"a role of its own sees the system label but no settings it may not open",
       Podaci("gost", json::object()),
       {">Sistem<", "href=\"/dashboard\"", "href=\"/magacin\"", "href=\"/admin/profil\""},
       {"href=\"/profil/tema\"", "href=\"/admin/podesavanja/opste\"", "href=\"/admin/korisnici\"", "href=\"/servis\""}},
  };
  for (const auto& s : slucajevi) {
    // Names the failing case in each assertion message, since one loop runs all of them.
    SCOPED_TRACE(s.opis);
    std::string html = Dashboard(s.podaci);
    for (const auto& d : s.vidi) EXPECT_TRUE(Ima(html, d)) << d;
    for (const auto& d : s.ne_vidi) EXPECT_FALSE(Ima(html, d)) << d;
  }
}

TEST(Layout, ActiveEntryIsMarkedAndItsGroupStartsOpen) {
  json p = Podaci();
  // The page key pdv-kir must mark the KIR link and open the group that holds it, and only that
  // group.
  p["Stranica"] = "pdv-kir";
  std::string html = Dashboard(p);
  EXPECT_TRUE(Ima(Tag(html, "href=\"/pdv/kir\""), "meni-stavka aktivna"));
  EXPECT_TRUE(Ima(Tag(html, "href=\"/pdv/kir\""), "aria-current=\"page\""));
  // The longer search text picks the dashboard link followed by a title attribute, not the first
  // dashboard href in the page.
  EXPECT_FALSE(Ima(Tag(html, "href=\"/dashboard\" title"), "aktivna"));
  const std::string otvorena = "class=\"meni-grupa otvorena";
  // Tag takes the first element with that x-data value.
  EXPECT_TRUE(Ima(Tag(html, "x-data=\"sidebarGrupa\""), otvorena));
  EXPECT_FALSE(Ima(Tag(html, "x-data=\"sidebarPodesavanja\""), otvorena));
  EXPECT_FALSE(Ima(Tag(html, "x-data=\"sidebarProfil\""), otvorena));
}

TEST(Layout, AvatarShowsPictureOrTwoLetters) {
  struct Slucaj {
    const char* korisnik;
    const char* avatar;
    const char* ocekivano;
  };
  // Without a picture the avatar shows the first two characters, not bytes: Đorđe gives Đo. A
  // one-letter name shows that letter, and an empty name shows Ka.
  for (const Slucaj& s : std::vector<Slucaj>{{"marko", "", "ma"}, {"Đorđe", "", "Đo"}, {"", "", "Ka"}, {"x", "", "x"}}) {
    json p = Podaci();
    p["Korisnik"] = s.korisnik;
    p["KorisnikIme"] = s.korisnik;
    p["AvatarPutanja"] = s.avatar;
    EXPECT_EQ(TekstPosle(Dashboard(p), "data-avatar-dugme"), s.ocekivano) << s.korisnik;
  }
  json p = Podaci();
  // With a picture path the avatar becomes an img of that path with an empty alt.
  p["AvatarPutanja"] = "/static/uploads/korisnik_1_avatar.png?v=17";
  std::string html = Dashboard(p);
  EXPECT_TRUE(Ima(html, "<img src=\"/static/uploads/korisnik_1_avatar.png?v=17\" alt=\"\">"));
}

TEST(Layout, FlashShowsOnceWithItsKind) {
  json p = Podaci();
  // A null Flash leaves out the flash element entirely.
  EXPECT_FALSE(Ima(Dashboard(p), "data-flash"));

  p["Flash"] = {{"Tip", "uspeh"}, {"Poruka", "Korisnik <b>sačuvan</b>."}};
  std::string html = Dashboard(p);
  // The message is escaped and marked ✓ for uspeh; the greska kind also gets data-jednokratna.
  EXPECT_TRUE(Ima(Tag(html, "data-flash"), "class=\"flash flash-uspeh\""));
  EXPECT_TRUE(Ima(html, "Korisnik &lt;b&gt;sačuvan&lt;/b&gt;."));
  EXPECT_TRUE(Ima(html, "✓"));

  p["Flash"] = {{"Tip", "greska"}, {"Poruka", "Greška pri čuvanju."}};
  html = Dashboard(p);
  EXPECT_TRUE(Ima(Tag(html, "data-flash"), "class=\"flash flash-greska\""));
  EXPECT_TRUE(Ima(Tag(html, "data-flash"), "data-jednokratna=\"greska\""));
}

TEST(Layout, HeadCarriesTokenThemeAndAssetVersion) {
  json p = Podaci();
  p["CsrfToken"] = "a\"b<c";
  std::string html = Dashboard(p);
  // Either HTML form of the quote is accepted, but < must come out as &lt;.
  EXPECT_TRUE(Ima(html, "<meta name=\"csrf-token\" content=\"a&#34;b&lt;c\">") ||
              Ima(html, "<meta name=\"csrf-token\" content=\"a&quot;b&lt;c\">"))
      << Tag(html, "name=\"csrf-token\"");
  EXPECT_TRUE(Ima(html, "<meta name=\"htmx-config\" content='{\"includeIndicatorStyles\":false}'>"));
  EXPECT_TRUE(Ima(html, "<title>Dashboard — Kalmo</title>"));
  EXPECT_TRUE(Ima(html, "href=\"/static/css/teme/tamna.css?v=s0m3v\""));
  EXPECT_TRUE(Ima(html, "href=\"/static/css/main.css?v=s0m3v\""));
  EXPECT_TRUE(Ima(html, "src=\"/static/js/kalmo.js?v=s0m3v\" defer"));
  // kalmo.js must appear in the page before the alpine.csp.min.js script.
  EXPECT_LT(html.find("/static/js/kalmo.js"), html.find("/static/js/alpine.csp.min.js"));

  for (const auto& [tema, list] : std::vector<std::pair<std::string, std::string>>{
           {"svetla", "teme/svetla.css"}, {"tamna", "teme/tamna.css"}, {"../../x", "teme/tamna.css"}}) {
    p["Tema"] = tema;
    EXPECT_TRUE(Ima(Dashboard(p), list)) << tema;
  }
}

TEST(Layout, PersonalLookReachesTheBody) {
  json p = Podaci();
  // With every look setting empty the body tag has no data-animacija and no style attribute.
  std::string bez = Tag(Dashboard(p), "<body");
  EXPECT_FALSE(Ima(bez, "data-animacija"));
  EXPECT_FALSE(Ima(bez, "style="));

  p["LokalnaAnimacija"] = "bez";
  p["LokalniHover"] = "zoom";
  p["LokalnaBrzinaAnimacije"] = "0.2";
  p["AppPozadina"] = "/static/uploads/korisnik_1_pozadina.jpg?v=5";
  p["AppPozadinaOpacity"] = "0";
  p["AppPozadinaBlur"] = "0";
  p["AppPozadinaBlurPozadine"] = "7";
  p["AppPozadinaGlassOpacity"] = "10";
  std::string html = Dashboard(p);
  // Each setting lands on the body as a data attribute or a CSS variable, and a background adds
  // the class ima-pozadinu.
  std::string body = Tag(html, "<body");
  EXPECT_TRUE(Ima(body, "class=\"ima-pozadinu\""));
  EXPECT_TRUE(Ima(body, "data-animacija=\"bez\""));
  EXPECT_TRUE(Ima(body, "data-hover=\"zoom\""));
  EXPECT_TRUE(Ima(body, "data-brzina-animacije=\"0.2\""));
  // Zero is a real choice, not "use the default".
  EXPECT_TRUE(Ima(body, "--pozadina-opacity: 0;")) << body;
  EXPECT_TRUE(Ima(body, "--glass-blur: 0;")) << body;
  EXPECT_TRUE(Ima(body, "--pozadina-blur: 7;")) << body;
  EXPECT_TRUE(Ima(body, "--glass-opacity: 10")) << body;
  EXPECT_TRUE(Ima(html, "<img class=\"app-pozadina-slika\" src=\"/static/uploads/korisnik_1_pozadina.jpg?v=5\""));
  // A nonzero blur behind the page (7) adds the zamagljena class to the background element; the
  // image is also preloaded.
  EXPECT_TRUE(Ima(Tag(html, "class=\"app-pozadina"), "zamagljena"));
  EXPECT_TRUE(Ima(html, "<link rel=\"preload\" as=\"image\" href=\"/static/uploads/korisnik_1_pozadina.jpg?v=5\">"));

  // A value that is not a plain number cannot break out of the style attribute.
  p["AppPozadinaOpacity"] = "1; background: url(//zlo.example/x)\"><script>";
  // The body is rebuilt with only the opacity changed, so any url( or <script would have to come
  // from that value.
  body = Tag(Dashboard(p), "<body");
  EXPECT_FALSE(Ima(body, "url(")) << body;
  EXPECT_FALSE(Ima(body, "<script")) << body;
}

TEST(Layout, TopBarLogoFollowsItsSetting) {
  json p = Podaci();
  // No logo path means no logo element. With a path alone the logo is rendered but hidden;
  // TopbarLogoSlika shows it.
  EXPECT_FALSE(Ima(Dashboard(p), "topbar-logo"));
  p["LogoPutanja"] = "/static/uploads/logo.png?v=3";
  EXPECT_TRUE(Ima(Tag(Dashboard(p), "topbar-logo"), "skriven"));
  p["TopbarLogoSlika"] = true;
  EXPECT_FALSE(Ima(Tag(Dashboard(p), "topbar-logo"), "skriven"));
}

TEST(Dashboard, ShowsTheRefusalMessage) {
  json p = Podaci();
  EXPECT_FALSE(Ima(Dashboard(p), "data-jednokratna=\"greska\""));
  // The refusal text is shown on the dashboard next to the usual greeting with the user's name.
  p["Greska"] = "Ovaj modul nije uključen za vašu firmu.";
  std::string html = Dashboard(p);
  EXPECT_TRUE(Ima(html, "Ovaj modul nije uključen za vašu firmu."));
  EXPECT_TRUE(Ima(html, "Dobro došli, marko"));
}

std::string Standalone(const std::string& stranica, const json& podaci) {
  // Standalone pages are rendered without a cache, straight from the source tree.
  return RenderujStandaloneStranicu(nullptr, Izvor(), stranica, podaci);
}

TEST(Prijava, ShowsTheMessageOfEachOutcome) {
  // Shared login data; each case overrides only Greska and Sacuvano.
  const json osnova = {{"Greska", ""},
                       {"Sacuvano", ""},
                       {"CsrfToken", "tok"},
                       {"LoginPozadina", ""},
                       {"LoginPozadinaOpacity", "50"},
                       {"LoginPozadinaBlurPozadine", "0"},
                       {"LoginPozadinaBlurKartice", "12"},
                       {"LoginPozadinaZatamnjenjeKartice", "0"},
                       {"Verzija", "0.1.5"},
                       {"JelDemo", false}};
  const std::vector<std::string> sve = {"Pogrešno korisničko ime ili lozinka.", "Greška na serveru. Pokušajte ponovo.",
                                        "Previše neuspelih pokušaja prijave.", "Nalog je kreiran. Možete se prijaviti."};
  struct Slucaj {
    const char* greska;
    const char* sacuvano;
    int poruka;  // index into sve, -1 for none
  };
  // Greska 1 and 2 pick the credentials and server messages, and Sacuvano 1 picks the
  // account-created message. An unknown code such as nesto shows none.
  for (const Slucaj& s : std::vector<Slucaj>{{"", "", -1}, {"1", "", 0}, {"2", "", 1}, {"", "1", 3}, {"nesto", "", -1}}) {
    json p = osnova;
    p["Greska"] = s.greska;
    p["Sacuvano"] = s.sacuvano;
    std::string html = Standalone("prijava", p);
    SCOPED_TRACE(std::string("greska=") + s.greska + " sacuvano=" + s.sacuvano);
    // Each message must appear only in its own case, so a wrong mapping fails in two places.
    for (int i = 0; i < static_cast<int>(sve.size()); ++i) EXPECT_EQ(Ima(html, sve[i]), i == s.poruka) << sve[i];
    EXPECT_TRUE(Ima(html, "<form method=\"post\" action=\"/prijava\">"));
    EXPECT_TRUE(Ima(html, "<input type=\"hidden\" name=\"_csrf\" value=\"tok\">"));
    EXPECT_TRUE(Ima(html, "Verzija: 0.1.5"));
  }

  std::string zakljucano =
      Standalone("prijava", {{"Greska", "zakljucano"}, {"Preostalo", "29 min 58 sek"}, {"CsrfToken", "tok"}});
  EXPECT_TRUE(Ima(zakljucano, "Previše neuspelih pokušaja prijave. IP adresa je privremeno blokirana."));
  EXPECT_TRUE(Ima(zakljucano, "Pokušajte ponovo za: <strong>29 min 58 sek</strong>"));
}

TEST(Prijava, DemoAndBackground) {
  json p = {{"CsrfToken", "tok"},       {"Verzija", "DEMO verzija"}, {"JelDemo", true},
            {"DemoLozinka", "abcd1234"}, {"LoginPozadina", "/static/uploads/p.jpg?v=9"},
            {"LoginPozadinaOpacity", "0"}, {"LoginPozadinaBlurPozadine", "0"}, {"LoginPozadinaBlurKartice", "4"},
            {"LoginPozadinaZatamnjenjeKartice", "30"}};
  std::string html = Standalone("prijava", p);
  // In demo mode the user field is filled with Demo and the password field with DemoLozinka.
  EXPECT_TRUE(Ima(Tag(html, "id=\"korisnicko_ime\""), "value=\"Demo\""));
  EXPECT_TRUE(Ima(Tag(html, "id=\"lozinka\""), "value=\"abcd1234\""));
  EXPECT_TRUE(Ima(html, "src=\"/static/uploads/p.jpg?v=9\""));
  std::string body = Tag(html, "<body");
  EXPECT_TRUE(Ima(body, "--pozadina-opacity: 0;")) << body;
  EXPECT_TRUE(Ima(body, "--kartica-blur: 4;")) << body;
  EXPECT_TRUE(Ima(body, "--kartica-tama: 30")) << body;
  // A zero blur behind the page leaves the background without the zamagljena class.
  EXPECT_FALSE(Ima(Tag(html, "class=\"app-pozadina"), "zamagljena"));

  // With demo off, neither value appears, even though DemoLozinka is still in the data.
  p["JelDemo"] = false;
  html = Standalone("prijava", p);
  EXPECT_FALSE(Ima(html, "value=\"Demo\""));
  EXPECT_FALSE(Ima(html, "abcd1234"));
}

TEST(Prijava, SecondStepAndFirstAdministratorPages) {
  std::string totp = Standalone("totp_provera", {{"Greska", "1"}, {"CsrfToken", "tok"}});
  EXPECT_TRUE(Ima(totp, "Unesite 6-cifreni kod iz vaše aplikacije za autentifikaciju, ili jedan od rezervnih kodova "
                        "(format XXXX-XXXX) ako nemate pristup aplikaciji."));
  EXPECT_TRUE(Ima(totp, "Neispravan kod. Pokušajte ponovo."));
  EXPECT_TRUE(Ima(totp, "<form method=\"post\" action=\"/prijava/totp\">"));
  // The code field allows 12 characters.
  EXPECT_TRUE(Ima(Tag(totp, "name=\"kod\""), "maxlength=\"12\""));
  EXPECT_TRUE(Ima(totp, "<a href=\"/odjava\">← Nazad na prijavu</a>"));
  EXPECT_FALSE(Ima(Standalone("totp_provera", {{"Greska", ""}, {"CsrfToken", "tok"}}), "Neispravan kod."));

  const std::string poruka1 = "Proverite unete podatke. Korisničko ime mora imati najmanje 3 karaktera, lozinka "
                              "najmanje 8, a lozinke moraju biti iste.";
  const std::string poruka2 = "Greška pri kreiranju naloga. Pokušajte ponovo.";
  // On the setup page, Greska 1 gives the input-rules message and 2 the creation-failure message;
  // an empty Greska shows neither.
  for (const auto& [greska, p1, p2] : std::vector<std::tuple<std::string, bool, bool>>{
           {"", false, false}, {"1", true, false}, {"2", false, true}}) {
    std::string setup = Standalone("setup", {{"Greska", greska}, {"CsrfToken", "tok"}});
    EXPECT_TRUE(Ima(setup, "Dobrodošli. Kreirajte nalog superadmin korisnika koji će upravljati sistemom."));
    EXPECT_EQ(Ima(setup, poruka1), p1) << greska;
    EXPECT_EQ(Ima(setup, poruka2), p2) << greska;
    EXPECT_TRUE(Ima(setup, "<form method=\"post\" action=\"/setup\">"));
    for (const char* polje : {"name=\"korisnicko_ime\"", "name=\"lozinka\"", "name=\"lozinka_potvrda\"", "name=\"_csrf\""}) {
      EXPECT_TRUE(Ima(setup, polje)) << polje;
    }
    EXPECT_TRUE(Ima(setup, "Kreiraj nalog i nastavi"));
  }
}

TEST(Layout, EveryPageOfThisFrameBuildsIntoTheCache) {
  // One layout and three standalone pages give four entries, and the cached dashboard must still
  // render the greeting.
  Kes kes = KreirajKes(Izvor(), {"dashboard"}, {"prijava", "setup", "totp_provera"});
  EXPECT_EQ(kes.size(), 4u);
  EXPECT_TRUE(Ima(RenderujLayoutStranicu(&kes, Izvor(), "dashboard", Podaci()), "Dobro došli, marko"));
}

}  // namespace
}  // namespace kalmo::handler
