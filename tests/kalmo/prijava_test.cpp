/*
 * Drives sign-in end to end through Klijent, covering first-admin setup, failed sign-ins, and
 * per-address lockout over a time window. It also covers proxy headers honoured only from
 * loopback, session cookies and logout, and invalid sessions. Further tests cover the TOTP second
 * step with backup codes and production secure cookies. The route wrappers for role, permission
 * and module show refusals as flash cookies, and posts without a CSRF token are refused. Tests
 * seed and inspect the database with Upisi and Broj; Neuspesi writes failed attempts directly,
 * bypassing the handler.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "db/sqlite/podesavanja.h"
#include "db/sqlite/vreme.h"
#include "kalmo/aplikacija.h"
#include "middleware/auth.h"
#include "middleware/flash.h"

namespace kalmo::test {
namespace {

using namespace std::chrono;

std::string Lokacija(const http::Odgovor& o) { return o.Zaglavlje("Location"); }

class Prijava : public Aplikacija {
 protected:
  // Failed attempts of an address written straight into the store, `minuta` ago.
  void Neuspesi(const std::string& ip, int broj, int minuta) {
    auto t = model::Vreme::Sada();
    t.utc -= minutes(minuta);
    for (int i = 0; i < broj; ++i) {
      Upisi("INSERT INTO pokusaji_prijave (ip, korisnicko_ime, uspeh, vreme) VALUES (?, 'x', 0, ?)",
            {ip, sqlite::UTCSekunde(t)});
    }
  }
};

TEST_F(Prijava, PrviAdministratorPrekoSetupa) {
  auto k = NoviKlijent();
  // With no users yet, the sign-in page redirects to setup.
  EXPECT_EQ(Lokacija(k.Get("/prijava")), "/setup");
  auto strana = k.Get("/setup");
  EXPECT_EQ(strana.status, 200);
  EXPECT_NE(strana.telo.find("Kreirajte nalog superadmin korisnika"), std::string::npos);

  struct Slucaj {
    std::string ime, lozinka, potvrda, lokacija;
  };
  // A 2-byte name, a 7-byte password and a mismatched confirmation are each refused; 9-byte
  // passwords such as lozinka12 pass elsewhere, so the password minimum is 8 or 9 bytes.
  const Slucaj odbijeni[] = {
      {"ab", "lozinka12", "lozinka12", "/setup?greska=1"},
      {"admin", "kratka7", "kratka7", "/setup?greska=1"},
      {"admin", "lozinka12", "lozinka13", "/setup?greska=1"},
  };
  for (const auto& s : odbijeni) {
    EXPECT_EQ(Lokacija(k.Post("/setup", {{"korisnicko_ime", s.ime}, {"lozinka", s.lozinka},
                                         {"lozinka_potvrda", s.potvrda}})),
              s.lokacija)
        << s.ime << "/" << s.lozinka;
  }
  // Lengths count bytes: two two-byte letters make a 4-byte name, eight make a 16-byte password.
  EXPECT_EQ(Lokacija(k.Post("/setup", {{"korisnicko_ime", "Đš"}, {"lozinka", "čćžšđčćž"},
                                       {"lozinka_potvrda", "čćžšđčćž"}})),
            "/prijava?sacuvano=1");
  // Once one user exists, setup redirects away and creates no second account.
  EXPECT_EQ(Lokacija(k.Get("/setup")), "/prijava");
  EXPECT_EQ(Lokacija(k.Post("/setup", {{"korisnicko_ime", "drugi"}, {"lozinka", "lozinka12"},
                                       {"lozinka_potvrda", "lozinka12"}})),
            "/prijava");
  auto prijava = k.Get("/prijava?sacuvano=1");
  EXPECT_NE(prijava.telo.find("Nalog je kreiran. Možete se prijaviti."), std::string::npos);
  // The account made through setup is a superadmin.
  EXPECT_EQ(h_->KorisniciRepo->DohvatiPoImenu("Đš").Uloga, "superadmin");
  Prijavi(k, "Đš", "čćžšđčćž");
}

TEST_F(Prijava, IstovremeniSetupiPraveJednogKorisnika) {
  std::vector<std::thread> niti;
  // Four clients share one chain and post setup at once; responses are ignored and only the user
  // count is checked.
  for (int i = 0; i < 4; ++i) {
    niti.emplace_back([this, i] {
      auto k = NoviKlijent();
      std::string ime = "admin" + std::to_string(i);
      k.Post("/setup", {{"korisnicko_ime", ime}, {"lozinka", "lozinka12"}, {"lozinka_potvrda", "lozinka12"}});
    });
  }
  for (auto& t : niti) t.join();
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM korisnici"), 1);
}

TEST_F(Prijava, NeuspesiIzgledajuIstoIBeleze) {
  NoviKorisnik("marko", "tajna1234", "radnik");
  auto neaktivan = NoviKorisnik("neaktivan", "tajna1234", "radnik");
  h_->KorisniciRepo->AzurirajAktivan(neaktivan.ID, false);
  auto k = NoviKlijent();
  struct Slucaj {
    const char* ime;
    const char* lozinka;
    const char* razlog;
  };
  // An unknown user, a wrong password and an inactive account get the same redirect and no
  // cookies. The reason shows only in login_istorija, where the address is stored without its
  // port.
  for (const auto& s : {Slucaj{"nepoznat", "tajna1234", "korisnik_ne_postoji"},
                        Slucaj{"marko", "pogresna", "pogrešna_lozinka"},
                        Slucaj{"neaktivan", "tajna1234", "nalog_neaktivan"}}) {
    auto o = k.Post("/prijava", {{"korisnicko_ime", s.ime}, {"lozinka", s.lozinka}});
    EXPECT_EQ(o.status, 303) << s.ime;
    EXPECT_EQ(Lokacija(o), "/prijava?greska=1") << s.ime;
    EXPECT_TRUE(o.kolacici.empty()) << s.ime;
    EXPECT_EQ(Broj("SELECT COUNT(*) FROM login_istorija WHERE razlog = ? AND uspeh = 0 AND ip = '192.168.1.20'",
                   {std::string(s.razlog)}),
              1)
        << s.razlog;
  }
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM pokusaji_prijave WHERE uspeh = 0"), 3);
  auto strana = k.Get("/prijava?greska=1");
  EXPECT_NE(strana.telo.find("Pogrešno korisničko ime ili lozinka."), std::string::npos);
}

TEST_F(Prijava, PetNeuspehaZakljucavajuAdresu) {
  NoviKorisnik("marko", "tajna1234", "radnik");
  auto k = NoviKlijent();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Lokacija(k.Post("/prijava", {{"korisnicko_ime", "marko"}, {"lozinka", "pogresna"}})),
              "/prijava?greska=1");
  }
  // The right password no longer helps, and the attempt is not counted.
  auto o = k.Post("/prijava", {{"korisnicko_ime", "marko"}, {"lozinka", "tajna1234"}});
  // The lock answers with a 200 page, not a redirect.
  EXPECT_EQ(o.status, 200);
  EXPECT_NE(o.telo.find("Previše neuspelih pokušaja prijave."), std::string::npos);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(o.telo, m, std::regex(R"((\d+) min (\d+) sek)")));
  // The remaining time is parsed from text such as "29 min 58 sek".
  int sekundi = std::stoi(m[1]) * 60 + std::stoi(m[2]);
  EXPECT_GT(sekundi, 29 * 60);
  EXPECT_LE(sekundi, 30 * 60);
  // The locked attempt adds no row, so the count stays at five.
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM pokusaji_prijave"), 5);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM login_istorija WHERE razlog = 'ip_zaklucano' AND korisnik_id IS NULL"), 1);
  // Another address is not locked.
  auto drugi = NoviKlijent("192.168.1.21:40000");
  Prijavi(drugi, "marko", "tajna1234");
}

TEST_F(Prijava, ZakljucavanjePratiProzor) {
  NoviKorisnik("marko", "tajna1234", "radnik");
  // Five failures 16 minutes ago lie outside the window; 14 minutes ago, inside.
  Neuspesi("192.168.1.30", 5, 16);
  auto van = NoviKlijent("192.168.1.30:1000");
  Prijavi(van, "marko", "tajna1234");
  Neuspesi("192.168.1.31", 5, 14);
  auto unutra = NoviKlijent("192.168.1.31:1000");
  auto o = unutra.Post("/prijava", {{"korisnicko_ime", "marko"}, {"lozinka", "tajna1234"}});
  EXPECT_EQ(o.status, 200);
  // The wait counts from the last failure plus 30 minutes.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(o.telo, m, std::regex(R"((\d+) min (\d+) sek)")));
  int sekundi = std::stoi(m[1]) * 60 + std::stoi(m[2]);
  // The last failure was 14 minutes ago, so about 16 minutes remain; up to 30 seconds of slack
  // covers rounding and test time.
  EXPECT_GT(sekundi, 16 * 60 - 30);
  EXPECT_LE(sekundi, 16 * 60);
  // A successful sign-in does not reset the count: only the window does.
  Neuspesi("192.168.1.32", 4, 1);
  auto cetiri = NoviKlijent("192.168.1.32:1000");
  Prijavi(cetiri, "marko", "tajna1234");
  // This failure is the fifth inside the window, so the next correct password already meets the
  // lock page.
  EXPECT_EQ(Lokacija(cetiri.Post("/prijava", {{"korisnicko_ime", "marko"}, {"lozinka", "x"}})), "/prijava?greska=1");
  EXPECT_EQ(cetiri.Post("/prijava", {{"korisnicko_ime", "marko"}, {"lozinka", "tajna1234"}}).status, 200);
}

TEST_F(Prijava, ZaglavljaProksijaVazeSamoSaOveMasine) {
  NoviKorisnik("marko", "tajna1234", "radnik");
  const http::Zaglavlja proksi{{"X-Real-IP", "10.9.9.9"}};
  auto spolja = NoviKlijent("192.168.1.40:5555");
  // From a non-loopback address, X-Real-IP is ignored and the socket address is used.
  spolja.Post("/prijava", {{"korisnicko_ime", "marko"}, {"lozinka", "x"}}, proksi);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM pokusaji_prijave WHERE ip = '192.168.1.40'"), 1);
  auto lokalno = NoviKlijent("127.0.0.1:5555");
  lokalno.Post("/prijava", {{"korisnicko_ime", "marko"}, {"lozinka", "x"}}, proksi);
  lokalno.Post("/prijava", {{"korisnicko_ime", "marko"}, {"lozinka", "x"}},
               {{"X-Forwarded-For", "1.1.1.1, 10.8.8.8 "}});
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM pokusaji_prijave WHERE ip = '10.9.9.9'"), 1);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM pokusaji_prijave WHERE ip = '10.8.8.8'"), 1);
}

TEST_F(Prijava, SesijaKolacicIOdjava) {
  NoviKorisnik("marko", "tajna1234", "radnik");
  auto k = NoviKlijent();
  EXPECT_EQ(Lokacija(k.Get("/dashboard")), "/prijava");
  k.Post("/prijava", {{"korisnicko_ime", "marko"}, {"lozinka", "tajna1234"}});
  const http::Kolacic* sesija = nullptr;
  for (const auto& c : k.PoslednjiKolacici()) {
    if (c.ime == "kalmo_sesija") sesija = &c;
  }
  ASSERT_NE(sesija, nullptr);
  EXPECT_TRUE(sesija->http_only);
  // Not production, so the cookie is not Secure.
  EXPECT_FALSE(sesija->secure);
  EXPECT_EQ(sesija->same_site, http::SameSite::Strict);
  ASSERT_TRUE(sesija->istice);
  // The expiry is compared with now floored to whole seconds; it must lie within the last minute
  // before seven days.
  auto za = *sesija->istice - floor<seconds>(system_clock::now());
  EXPECT_GT(za, days(7) - minutes(1));
  EXPECT_LE(za, days(7));
  auto dash = k.Get("/dashboard");
  EXPECT_EQ(dash.status, 200);
  EXPECT_NE(dash.telo.find("marko"), std::string::npos);
  EXPECT_EQ(Lokacija(k.Get("/")), "/dashboard");
  EXPECT_EQ(Lokacija(k.Get("/odjava")), "/prijava");
  // Logout deletes the session row as well as redirecting.
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM sesije"), 0);
  EXPECT_EQ(Lokacija(k.Get("/dashboard")), "/prijava");
}

TEST_F(Prijava, NepoznataIstekleIDeaktiviranaSesija) {
  auto marko = NoviKorisnik("marko", "tajna1234", "radnik");
  auto k = NoviKlijent();
  k.Kolacici()["kalmo_sesija"] = "nepostojeci-token";
  auto o = k.Get("/dashboard");
  EXPECT_EQ(Lokacija(o), "/prijava");
  // The deletion cookie (Max-Age zero or less) removed the planted token from the jar.
  EXPECT_EQ(k.Kolacici().count("kalmo_sesija"), 0u) << "an unknown token's cookie is removed";

  Prijavi(k, "marko", "tajna1234");
  // Deactivating the user ends the session on its next request and deletes the row.
  h_->KorisniciRepo->AzurirajAktivan(marko.ID, false);
  EXPECT_EQ(Lokacija(k.Get("/dashboard")), "/prijava");
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM sesije"), 0);

  h_->KorisniciRepo->AzurirajAktivan(marko.ID, true);
  Prijavi(k, "marko", "tajna1234");
  auto prosle = model::Vreme::Sada();
  prosle.utc -= seconds(1);
  // Moving the expiry one second into the past makes the session invalid and deletes it on use.
  Upisi("UPDATE sesije SET datum_isteka = ?", {sqlite::VremenskaVrednost(prosle)});
  EXPECT_EQ(Lokacija(k.Get("/dashboard")), "/prijava");
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM sesije"), 0);
}

class DrugiKorak : public Prijava {
 protected:
  void SetUp() override {
    Prijava::SetUp();
    tajna_ = auth::GenerisuTotpTajnu("marko", "Kalmo").Tajna;
    korisnik_ = NoviKorisnik("marko", "tajna1234", "radnik");
    h_->KorisniciRepo->SacuvajTotpTajnu(korisnik_.ID, tajna_);
    // One backup code, stored as a bcrypt hash.
    h_->RezervniKodoviRepo->Zameni(korisnik_.ID, {auth::detalj::BcryptHash("ABCD-EFGH", 4)});
  }
  void PrviKorak(Klijent& k) {
    auto o = k.Post("/prijava", {{"korisnicko_ime", "marko"}, {"lozinka", "tajna1234"}});
    // With a TOTP secret, the first step leads to the code page instead of the dashboard.
    ASSERT_EQ(Lokacija(o), "/prijava/totp");
  }
  std::string tajna_;
  model::Korisnik korisnik_;
};

TEST_F(DrugiKorak, KodIzAplikacije) {
  auto k = NoviKlijent();
  // Without a pending session, the code page sends back to sign-in.
  EXPECT_EQ(Lokacija(k.Get("/prijava/totp")), "/prijava");
  PrviKorak(k);
  // A half-signed session cannot reach the dashboard.
  EXPECT_EQ(Lokacija(k.Get("/dashboard")), "/prijava/totp");
  auto strana = k.Get("/prijava/totp");
  EXPECT_EQ(strana.status, 200);
  EXPECT_NE(strana.telo.find("Unesite 6-cifreni kod"), std::string::npos);
  EXPECT_EQ(Lokacija(k.Post("/prijava/totp", {{"kod", "000000"}})), "/prijava/totp?greska=1");
  // A code of the previous step is still accepted.
  auto kod = TotpKod(tajna_, system_clock::now() - seconds(30));
  EXPECT_EQ(Lokacija(k.Post("/prijava/totp", {{"kod", kod}})), "/dashboard");
  EXPECT_EQ(k.Get("/dashboard").status, 200);
  // A correct code marks the session as confirmed.
  EXPECT_EQ(Broj("SELECT totp_potvrdjeno FROM sesije"), 1);
}

TEST_F(DrugiKorak, RezervniKodJednom) {
  auto k = NoviKlijent();
  PrviKorak(k);
  // Lowercase letters and a space in place of the hyphen are still accepted.
  EXPECT_EQ(Lokacija(k.Post("/prijava/totp", {{"kod", "abcd efgh"}})), "/dashboard");
  auto drugi = NoviKlijent("192.168.1.50:1");
  PrviKorak(drugi);
  // A second session from another address cannot reuse the spent backup code.
  EXPECT_EQ(Lokacija(drugi.Post("/prijava/totp", {{"kod", "ABCD-EFGH"}})), "/prijava/totp?greska=1");
}

TEST_F(DrugiKorak, PetPogresnihKodovaZavrsavaSesiju) {
  auto k = NoviKlijent();
  PrviKorak(k);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Lokacija(k.Post("/prijava/totp", {{"kod", "111111"}})), "/prijava/totp?greska=1") << i;
  }
  // The fifth wrong code ends the session: redirect to sign-in and the row is deleted.
  EXPECT_EQ(Lokacija(k.Post("/prijava/totp", {{"kod", "111111"}})), "/prijava");
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM sesije"), 0);
  // Even the right code is too late now.
  EXPECT_EQ(Lokacija(k.Post("/prijava/totp", {{"kod", TotpKod(tajna_, system_clock::now())}})), "/prijava");
}

TEST_F(DrugiKorak, NepotvrdjenaSesijaIstice) {
  auto k = NoviKlijent();
  PrviKorak(k);
  EXPECT_EQ(Broj("SELECT totp_potvrdjeno FROM sesije"), 0);
  auto prosle = model::Vreme::Sada();
  prosle.utc -= seconds(1);
  // An unconfirmed session past its expiry is sent to sign-in from both the code page and the
  // dashboard.
  Upisi("UPDATE sesije SET datum_isteka = ?", {sqlite::VremenskaVrednost(prosle)});
  EXPECT_EQ(Lokacija(k.Get("/prijava/totp")), "/prijava");
  EXPECT_EQ(Lokacija(k.Get("/dashboard")), "/prijava");
}

TEST_F(Prijava, SigurniKolaciciSamoPrekoHttpsProksija) {
  // In production, Secure is set only when the request comes from loopback with X-Forwarded-Proto
  // https. The header from a remote address and "http" from loopback both leave it off.
  h_->Produkcija = true;
  NoviKorisnik("marko", "tajna1234", "radnik");
  struct Slucaj {
    const char* adresa;
    const char* proto;
    bool secure;
  };
  for (const auto& s : {Slucaj{"192.168.1.60:1", "", false}, Slucaj{"192.168.1.61:1", "https", false},
                        Slucaj{"127.0.0.1:1", "https", true}, Slucaj{"127.0.0.1:2", "http", false}}) {
    auto k = NoviKlijent(s.adresa);
    http::Zaglavlja z;
    if (*s.proto) z.emplace("X-Forwarded-Proto", s.proto);
    k.Get("/prijava", z);
    // Both the page's first cookie and the sign-in response's first cookie must follow the same
    // rule.
    ASSERT_FALSE(k.PoslednjiKolacici().empty());
    EXPECT_EQ(k.PoslednjiKolacici()[0].secure, s.secure) << s.adresa << " " << s.proto;
    k.Post("/prijava", {{"korisnicko_ime", "marko"}, {"lozinka", "tajna1234"}}, z);
    ASSERT_FALSE(k.PoslednjiKolacici().empty());
    EXPECT_EQ(k.PoslednjiKolacici()[0].secure, s.secure) << s.adresa << " " << s.proto;
  }
}

// The route wrappers, on routes of this test only.
class Omotaci : public Aplikacija {
 protected:
  void SetUp() override {
    Aplikacija::SetUp();
    // Test-only routes are added to the router after SetUp built the chain; every one requires a
    // signed-in user plus its own wrappers.
    auto grupa = ruter_.NovaGrupa({middleware::RequireAuth(*h_)});
    auto ok = [](http::Zahtev&, http::Odgovor& o) { o.Tekst(200, "ok"); };
    grupa.Get("/t/dozvola", ok, {middleware::RequireDozvola(*h_, "nabavka.pregled")});
    grupa.Get("/t/mut", ok, {middleware::RequireDozvolaMut(*h_, "artikal.obrisi")});
    // The module wrapper is listed before the permission wrapper.
    grupa.Get("/t/modul", ok, {middleware::RequireModul(*h_, "pdv"), middleware::RequireDozvola(*h_, "pdv.pregled")});
    grupa.Get("/t/admin", ok, {middleware::RequireAdmin(*h_)});
    grupa.Get("/t/super", ok, {middleware::RequireSuperAdmin(*h_)});
    // Each user's name equals its role.
    for (const char* u : {"radnik", "admin", "superadmin"}) NoviKorisnik(u, "lozinka12", u);
  }

  // Decodes the refusal flash cookie of the last response by building a request that carries it;
  // returns "?" if it cannot be read and "" if there is none.
  std::string Odbijenica(Klijent& k) {
    for (const auto& c : k.PoslednjiKolacici()) {
      if (c.ime == "kalmo_flash_greska") {
        http::Zahtev z;
        z.zaglavlja.emplace("Cookie", "kalmo_flash_greska=" + c.vrednost);
        http::Odgovor o;
        return middleware::ProcitajFlashGresku(z, o, false).value_or("?");
      }
    }
    return "";
  }
};

TEST_F(Omotaci, OdbijanjaPoUloziDozvoliIModulu) {
  struct Slucaj {
    const char* uloga;
    const char* putanja;
    int status;
    const char* poruka;  // refusal cookie text, or the 403 body
  };
  // Page refusals redirect to the dashboard with a flash cookie; the mutating-permission wrapper
  // answers 403 with a plain text body instead.
  const Slucaj slucajevi[] = {
      {"radnik", "/t/dozvola", 303, "Nemate dozvolu za ovu stranicu."},
      {"admin", "/t/dozvola", 200, ""},
      {"radnik", "/t/mut", 403, "Nemate dozvolu za ovu akciju.\n"},
      {"admin", "/t/mut", 200, ""},
      // The module is checked before the permission, even for a superadmin.
      {"superadmin", "/t/modul", 303, "Ovaj modul nije uključen za vašu firmu."},
      {"radnik", "/t/modul", 303, "Ovaj modul nije uključen za vašu firmu."},
      {"radnik", "/t/admin", 303, "Nemate dozvolu za ovu stranicu."},
      {"admin", "/t/admin", 200, ""},
      {"admin", "/t/super", 303, "Nemate dozvolu za ovu stranicu."},
      {"superadmin", "/t/super", 200, ""},
  };
  for (const auto& s : slucajevi) {
    auto k = NoviKlijent();
    Prijavi(k, s.uloga, "lozinka12");
    auto o = k.Get(s.putanja);
    EXPECT_EQ(o.status, s.status) << s.uloga << " " << s.putanja;
    if (s.status == 303) {
      EXPECT_EQ(Lokacija(o), "/dashboard");
      EXPECT_EQ(Odbijenica(k), s.poruka) << s.uloga << " " << s.putanja;
      // The dashboard shows the refusal once and deletes the cookie.
      auto dash = k.Get("/dashboard");
      EXPECT_NE(dash.telo.find(s.poruka), std::string::npos) << s.putanja;
      EXPECT_EQ(k.Kolacici().count("kalmo_flash_greska"), 0u);
      // A second dashboard visit no longer shows the message.
      EXPECT_EQ(k.Get("/dashboard").telo.find(s.poruka), std::string::npos);
    } else if (s.status == 403) {
      EXPECT_EQ(o.telo, s.poruka);
    }
  }
  // With the company keeping full books and paying VAT, the module opens.
  sqlite::SacuvajPodesavanje(*baza_, "firma_rezim", "pun");
  // Full books plus VAT registration turn the module on.
  sqlite::SacuvajPodesavanje(*baza_, "firma_pdv_obveznik", "da");
  auto k = NoviKlijent();
  Prijavi(k, "admin", "lozinka12");
  EXPECT_EQ(k.Get("/t/modul").status, 200);
  auto radnik = NoviKlijent();
  Prijavi(radnik, "radnik", "lozinka12");
  // A fresh sign-in carries no refusal cookie.
  EXPECT_EQ(Odbijenica(radnik), "");
  radnik.Get("/t/modul");
  // With the module on, a worker is now stopped by the permission check instead.
  EXPECT_EQ(Odbijenica(radnik), "Nemate dozvolu za ovu stranicu.");
}

TEST_F(Omotaci, PostBezTokenaJeOdbijen) {
  auto k = NoviKlijent();
  k.Get("/prijava");
  // Posalji sends no _csrf field; the request is refused with 403 before any sign-in attempt is
  // recorded.
  auto o = k.Posalji("POST", "/prijava", {{"korisnicko_ime", "admin"}, {"lozinka", "lozinka12"}}, {});
  EXPECT_EQ(o.status, 403);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM pokusaji_prijave"), 0);
}

}  // namespace
}  // namespace kalmo::test
