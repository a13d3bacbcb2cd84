/*
 * Tests the user, session, backup-code, login-attempt and login-history repositories against a
 * database that already has the schema, reached through the BazaSaSemom fixture. The Identitet
 * fixture gives each test a random 32-byte key, and KorisniciRepo uses that key to encipher TOTP
 * secrets. Some tests plant raw rows with Izvrsi or Upisi to imitate older stored formats or
 * broken data. Others run threads that are released together to check that one-time items (flash
 * messages and backup codes) are handed out only once.
 */
#include "db/sqlite/korisnici.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "auth/auth.h"
#include "auth/kripto.h"
#include "auth/rezervni.h"
#include "db/greske.h"
#include "db/sqlite/login_istorija.h"
#include "db/sqlite/pokusaji_prijave.h"
#include "db/sqlite/rezervni_kodovi.h"
#include "db/sqlite/sema.h"
#include "db/sqlite/sesije.h"
#include "db/sqlite/vreme.h"

namespace kalmo::sqlite {
namespace {

using namespace std::chrono_literals;

// Returns the thrown message, or "(bez greške)" when nothing throws, so a call that wrongly
// succeeds fails the comparison instead of passing silently.
std::string Poruka(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(bez greške)";
}

class Identitet : public test::BazaSaSemom {
 protected:
  void SetUp() override {
    BazaSaSemom::SetUp();
    // A fresh random key per test means a value that decrypts correctly must have been enciphered
    // in this test.
    kljuc_ = auth::SlucajniBajtovi(32);
    korisnici_ = std::make_unique<KorisniciRepo>(baza_, kljuc_);
  }

  // One text value of a column, "NULL" for NULL.
  std::string Kolona(const std::string& sql, std::int64_t id) {
    auto veza = baza_->Pozajmi();
    SQLite::Statement st(*veza, sql);
    st.bind(1, static_cast<std::int64_t>(id));
    // A missing row yields "(nema reda)", which is distinct from both "NULL" and any stored text.
    if (!st.executeStep()) return "(nema reda)";
    return st.getColumn(0).isNull() ? "NULL" : st.getColumn(0).getString();
  }
  // Binds each string to positional parameters 1..n in order and writes past the repository, so
  // tests can plant values it would never store.
  void Izvrsi(const std::string& sql, const std::vector<std::string>& vrednosti = {}) {
    auto veza = baza_->Pozajmi();
    SQLite::Statement st(*veza, sql);
    for (std::size_t i = 0; i < vrednosti.size(); ++i) st.bind(static_cast<int>(i + 1), vrednosti[i]);
    st.exec();
  }
  // Creates a "radnik" user with a fixed hash and returns only the new id.
  std::int64_t Korisnik(const std::string& ime) { return korisnici_->Kreiraj(ime, "$2b$12$hash", "radnik").ID; }

  std::string kljuc_;
  std::unique_ptr<KorisniciRepo> korisnici_;
};

TEST_F(Identitet, KreiranjeIDohvatanjeKorisnika) {
  EXPECT_FALSE(korisnici_->PostojiIjedan());
  auto k = korisnici_->Kreiraj("admin", "$2b$12$hash", "superadmin");
  EXPECT_TRUE(korisnici_->PostojiIjedan());
  EXPECT_GT(k.ID, 0);
  EXPECT_EQ(k.KorisnickoIme, "admin");
  EXPECT_EQ(k.LozinkaHash, "$2b$12$hash");
  EXPECT_EQ(k.Uloga, "superadmin");
  EXPECT_TRUE(k.Aktivan);
  EXPECT_EQ(k.TotpTajna, "");
  EXPECT_FALSE(k.TotpUkljucen);
  EXPECT_FALSE(k.KoristiLokalnuTemu);
  // A new user gets the local background defaults as text: opacity 50, blur 12, background blur 0,
  // glass opacity 10.
  EXPECT_EQ(k.LokalnaPozadinaOpacity, "50");
  EXPECT_EQ(k.LokalnaPozadinaBlur, "12");
  EXPECT_EQ(k.LokalnaPozadinaBlurPozadine, "0");
  EXPECT_EQ(k.LokalnaPozadinaGlassOpacity, "10");
  // The creation time must be within 5 seconds of now.
  EXPECT_LT(std::chrono::abs(k.DatumKreiranja.utc - model::Vreme::Sada().utc), 5s);

  EXPECT_EQ(korisnici_->DohvatiPoImenu("admin").ID, k.ID);
  EXPECT_EQ(korisnici_->DohvatiPoID(k.ID).KorisnickoIme, "admin");
  // Names match exactly, letter case included; a missing row is a recognisable error.
  EXPECT_THROW(korisnici_->DohvatiPoImenu("Admin"), db::ErrNemaRedova);
  EXPECT_EQ(Poruka([&] { korisnici_->DohvatiPoID(k.ID + 1); }),
            "kalmo: korisnici.DohvatiPoID: nema redova u rezultatu");
  // A duplicate name fails with an error prefixed by the repository call that failed.
  EXPECT_EQ(Poruka([&] { korisnici_->Kreiraj("admin", "x", "radnik"); }).rfind("kalmo: korisnici.Kreiraj: ", 0), 0u);
}

TEST_F(Identitet, TotpTajnaSeCuvaSifrovana) {
  const std::int64_t id = Korisnik("pera");
  const std::string tajna = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";
  korisnici_->SacuvajTotpTajnu(id, tajna);
  // The raw column must differ from the secret yet decrypt to it with this test's key.
  const std::string u_bazi = Kolona("SELECT totp_tajna FROM korisnici WHERE id = ?", id);
  EXPECT_NE(u_bazi, tajna);
  EXPECT_EQ(auth::Desifruj(u_bazi, kljuc_), tajna);
  auto k = korisnici_->DohvatiPoID(id);
  EXPECT_EQ(k.TotpTajna, tajna);
  // TotpUkljucen follows from a secret being present; clearing the secret below turns it off.
  EXPECT_TRUE(k.TotpUkljucen);

  // A secret stored in clear by an older version still works as it is.
  Izvrsi("UPDATE korisnici SET totp_tajna = ? WHERE korisnicko_ime = 'pera'", {tajna});
  EXPECT_EQ(korisnici_->DohvatiPoImenu("pera").TotpTajna, tajna);

  korisnici_->SacuvajTotpTajnu(id, "");
  // Saving an empty secret stores NULL, which reads back as an empty string.
  EXPECT_EQ(Kolona("SELECT totp_tajna FROM korisnici WHERE id = ?", id), "NULL");
  EXPECT_EQ(korisnici_->DohvatiPoID(id).TotpTajna, "");
  EXPECT_FALSE(korisnici_->DohvatiPoID(id).TotpUkljucen);
}

TEST_F(Identitet, ListaBezHesaITajni) {
  const std::int64_t a = Korisnik("ana");
  const std::int64_t b = Korisnik("boban");
  korisnici_->SacuvajTotpTajnu(b, "JBSWY3DPEHPK3PXP");
  // Lista returns users in creation order here and blanks the hash and secret, yet still reports
  // whether TOTP is on.
  auto lista = korisnici_->Lista();
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[0].ID, a);
  EXPECT_EQ(lista[1].ID, b);
  for (const auto& k : lista) {
    EXPECT_EQ(k.LozinkaHash, "");
    EXPECT_EQ(k.TotpTajna, "");
  }
  EXPECT_FALSE(lista[0].TotpUkljucen);
  EXPECT_TRUE(lista[1].TotpUkljucen);
}

TEST_F(Identitet, IzmenePojedinacnihKolona) {
  const std::int64_t id = Korisnik("mika");
  // Each case makes one change, then names the column and the text expected in it, or "NULL".
  struct Slucaj {
    std::function<void()> izmena;
    std::string kolona;
    std::string u_bazi;
  } slucajevi[] = {
      {[&] { korisnici_->SacuvajLokalnuTemu(id, "svetla", true); }, "lokalna_tema", "svetla"},
      {[&] { korisnici_->SacuvajLokalnuTemu(id, "", false); }, "lokalna_tema", "NULL"},
      {[&] { korisnici_->SacuvajLokalnuAnimaciju(id, ""); }, "lokalna_animacija", "NULL"},
      {[&] { korisnici_->SacuvajLokalniHover(id, "podizanje"); }, "lokalni_hover", "podizanje"},
      {[&] { korisnici_->SacuvajLokalniHover(id, ""); }, "lokalni_hover", "NULL"},
      {[&] { korisnici_->SacuvajLokalnuBrzinuAnimacije(id, ""); }, "lokalna_brzina_animacije", ""},
      {[&] { korisnici_->SacuvajAvatar(id, ""); }, "avatar_putanja", ""},
      {[&] { korisnici_->SacuvajAvatar(id, "/static/uploads/a.png"); }, "avatar_putanja", "/static/uploads/a.png"},
      {[&] { korisnici_->SacuvajLokalnuPozadinu(id, "", "", "7", "1", "20"); }, "lokalna_pozadina_opacity", ""},
      {[&] { korisnici_->AzurirajUlogu(id, "admin"); }, "uloga", "admin"},
      {[&] { korisnici_->AzurirajAktivan(id, false); }, "aktivan", "0"},
      {[&] { korisnici_->PromeniLozinku(id, "$2b$12$novi"); }, "lozinka_hash", "$2b$12$novi"},
  };
  // Each column is checked right after its change, because later cases write the same columns
  // again.
  for (const auto& s : slucajevi) {
    s.izmena();
    EXPECT_EQ(Kolona("SELECT " + s.kolona + " FROM korisnici WHERE id = ?", id), s.u_bazi) << s.kolona;
  }
  // The final read reflects the last write of each column, for example blur 7 and glass opacity 20
  // from the background call.
  auto k = korisnici_->DohvatiPoID(id);
  EXPECT_EQ(k.LokalnaTema, "");
  EXPECT_FALSE(k.KoristiLokalnuTemu);
  EXPECT_EQ(k.LokalnaBrzinaAnimacije, "");
  EXPECT_EQ(k.LokalnaPozadinaBlur, "7");
  EXPECT_EQ(k.LokalnaPozadinaGlassOpacity, "20");
  EXPECT_FALSE(k.Aktivan);
  // An id that matches no row is not an error.
  EXPECT_NO_THROW(korisnici_->AzurirajAktivan(id + 100, true));
}

// Deleting a user removes their sessions and backup codes but keeps the login history row with its
// user id set to NULL.
TEST_F(Identitet, BrisanjeKorisnikaBriseSesijeIKodove) {
  const std::int64_t id = Korisnik("zika");
  SesijeRepo sesije(baza_);
  RezervniKodoviRepo kodovi(baza_);
  LoginIstorijsaRepo istorija(baza_);
  sesije.Kreiraj(id, auth::GenerisiToken(), model::Vreme::Sada(), true);
  kodovi.Zameni(id, {"h1", "h2"});
  istorija.Zabelezi(id, "10.0.0.1", "ua", true, "");
  korisnici_->Obrisi(id);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM sesije"), 0);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM rezervni_kodovi"), 0);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM login_istorija WHERE korisnik_id IS NULL"), 1);
}

TEST_F(Identitet, SifrovanjePostojecihDiraSamoCisteTajne) {
  const std::string tajna = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";
  const std::string drugi_kljuc = auth::SlucajniBajtovi(32);
  const std::string pod_drugim = auth::Sifruj("GEZDGNBVGY3TQOJQ", drugi_kljuc);
  const std::string pod_ovim = auth::Sifruj("MFRGGZDFMZTWQ2LK", kljuc_);
  // Five users: one with a secret in clear, one under another key, one under this key, one with a
  // value that is not a secret, and one without any secret.
  std::int64_t cista = Korisnik("cista"), druga = Korisnik("druga"), ova = Korisnik("ova"), cudna = Korisnik("cudna");
  Korisnik("bez");
  Izvrsi("UPDATE korisnici SET totp_tajna = ? WHERE korisnicko_ime = 'cista'", {tajna});
  Izvrsi("UPDATE korisnici SET totp_tajna = ? WHERE korisnicko_ime = 'druga'", {pod_drugim});
  Izvrsi("UPDATE korisnici SET totp_tajna = ? WHERE korisnicko_ime = 'ova'", {pod_ovim});
  Izvrsi("UPDATE korisnici SET totp_tajna = ? WHERE korisnicko_ime = 'cudna'", {"nije tajna"});

  // The return value counts rewritten rows: only the clear secret is enciphered, so the result is
  // 1.
  EXPECT_EQ(ZasifrujPostojeceTotp(*baza_, kljuc_), 1);
  const std::string sifrovana = Kolona("SELECT totp_tajna FROM korisnici WHERE id = ?", cista);
  EXPECT_EQ(auth::Desifruj(sifrovana, kljuc_), tajna);
  // The secret under another key is left for that key, not enciphered a second time.
  EXPECT_EQ(Kolona("SELECT totp_tajna FROM korisnici WHERE id = ?", druga), pod_drugim);
  EXPECT_EQ(auth::Desifruj(Kolona("SELECT totp_tajna FROM korisnici WHERE id = ?", druga), drugi_kljuc),
            "GEZDGNBVGY3TQOJQ");
  // A value already enciphered under this key, and a value that is not a secret, are both left
  // byte for byte.
  EXPECT_EQ(Kolona("SELECT totp_tajna FROM korisnici WHERE id = ?", ova), pod_ovim);
  EXPECT_EQ(Kolona("SELECT totp_tajna FROM korisnici WHERE id = ?", cudna), "nije tajna");
  // A second start finds nothing left to do.
  EXPECT_EQ(ZasifrujPostojeceTotp(*baza_, kljuc_), 0);
}

TEST_F(Identitet, SesijeSeCuvajuKaoDigest) {
  SesijeRepo sesije(baza_);
  const std::int64_t id = Korisnik("pera");
  const std::string token = auth::GenerisiToken();
  const model::Vreme istek = model::Vreme::Sada();
  sesije.Kreiraj(id, token, istek, false);
  // The table holds the token's digest, never the token itself.
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM sesije WHERE token = '" + token + "'"), 0);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM sesije WHERE token = '" + auth::DigestTokena(token) + "'"), 1);

  // The lookup takes the raw token and returns it in Token, with the expiry unchanged.
  auto s = sesije.DohvatiPoTokenu(token);
  EXPECT_EQ(s.KorisnikID, id);
  EXPECT_EQ(s.Token, token);
  EXPECT_FALSE(s.TotpPotvrdjeno);
  EXPECT_EQ(s.DatumIsteka, istek);

  // Whoever copied the database holds digests, and a digest opens nothing.
  EXPECT_THROW(sesije.DohvatiPoTokenu(auth::DigestTokena(token)), db::ErrNemaRedova);
  // A session an older version stored with its token in clear ends: it is never found.
  const std::string stari = auth::GenerisiToken();
  Upisi("INSERT INTO sesije (korisnik_id, token, datum_isteka) VALUES (?, ?, ?)",
        {id, stari, VremenskaVrednost(model::Vreme::Sada())});
  EXPECT_EQ(Poruka([&] { sesije.DohvatiPoTokenu(stari); }), "kalmo: sesije.DohvatiPoTokenu: nema redova u rezultatu");

  // PotvrdiTotp sets the confirmed flag and replaces the expiry, here with one a week later.
  const model::Vreme novi = model::Vreme::Lokalno(istek.utc + std::chrono::hours(24 * 7));
  sesije.PotvrdiTotp(token, novi);
  s = sesije.DohvatiPoTokenu(token);
  EXPECT_TRUE(s.TotpPotvrdjeno);
  EXPECT_EQ(s.DatumIsteka, novi);
  sesije.Obrisi(token);
  EXPECT_THROW(sesije.DohvatiPoTokenu(token), db::ErrNemaRedova);
}

TEST_F(Identitet, IstekleSesijeSeBrisu) {
  SesijeRepo sesije(baza_);
  const std::int64_t id = Korisnik("pera");
  const auto sada = model::Vreme::Sada().utc;
  const std::string istekla = auth::GenerisiToken(), vazeca = auth::GenerisiToken();
  // One session expired a second ago and one expires in five minutes; ObrisiIstekle must remove
  // only the first.
  sesije.Kreiraj(id, istekla, model::Vreme::Lokalno(sada - 1s), true);
  sesije.Kreiraj(id, vazeca, model::Vreme::Lokalno(sada + 5min), true);
  sesije.ObrisiIstekle();
  EXPECT_THROW(sesije.DohvatiPoTokenu(istekla), db::ErrNemaRedova);
  EXPECT_NO_THROW(sesije.DohvatiPoTokenu(vazeca));
}

TEST_F(Identitet, FlashSeCitaJednom) {
  SesijeRepo sesije(baza_);
  const std::string token = auth::GenerisiToken();
  sesije.Kreiraj(Korisnik("pera"), token, model::Vreme::Sada(), true);
  // No flash yet gives nullopt; a second save replaces the first, reading returns it and clears
  // it, and an unknown token also gives nullopt.
  EXPECT_EQ(sesije.UzmiFlash(token), std::nullopt);
  sesije.SacuvajFlash(token, R"({"Tip":"greska","Poruka":"prva"})");
  sesije.SacuvajFlash(token, R"({"Tip":"uspeh","Poruka":"druga"})");
  EXPECT_EQ(sesije.UzmiFlash(token), R"({"Tip":"uspeh","Poruka":"druga"})");
  EXPECT_EQ(sesije.UzmiFlash(token), std::nullopt);
  EXPECT_EQ(sesije.UzmiFlash("nepoznat"), std::nullopt);
}

TEST_F(Identitet, FlashPodIstovremenimCitanjemStizeJednom) {
  SesijeRepo sesije(baza_);
  const std::string token = auth::GenerisiToken();
  sesije.Kreiraj(Korisnik("pera"), token, model::Vreme::Sada(), true);
  // Each of 10 rounds stores one message, and 4 threads spin until all are ready so their reads
  // overlap; exactly one may receive it.
  for (int krug = 0; krug < 10; ++krug) {
    sesije.SacuvajFlash(token, R"({"Tip":"uspeh","Poruka":"x"})");
    std::atomic<int> spremni{0}, dobili{0};
    std::vector<std::thread> niti;
    for (int i = 0; i < 4; ++i) {
      niti.emplace_back([&] {
        spremni.fetch_add(1);
        while (spremni.load() < 4) std::this_thread::yield();
        if (sesije.UzmiFlash(token)) dobili.fetch_add(1);
      });
    }
    for (auto& n : niti) n.join();
    EXPECT_EQ(dobili.load(), 1) << "krug " << krug;
  }
}

TEST_F(Identitet, ProzorNeuspelihPrijava) {
  PokusajiPrijaveRepo pokusaji(baza_);
  const auto sada = model::Vreme::Sada().utc;
  auto pre = [&](std::chrono::seconds s) { return UTCSekunde(model::Vreme::UTC(sada - s)); };
  const std::string ip = "10.0.0.9";
  // Window of 15 minutes: the failure 16 minutes ago is outside it, the success and the other IP
  // are not counted, so the failure count is 1.
  Upisi("INSERT INTO pokusaji_prijave (ip, uspeh, vreme) VALUES (?, 0, ?)", {ip, pre(16min)});
  Upisi("INSERT INTO pokusaji_prijave (ip, uspeh, vreme) VALUES (?, 0, ?)", {ip, pre(14min)});
  Upisi("INSERT INTO pokusaji_prijave (ip, uspeh, vreme) VALUES (?, 1, ?)", {ip, pre(1min)});
  Upisi("INSERT INTO pokusaji_prijave (ip, uspeh, vreme) VALUES ('10.0.0.10', 0, ?)", {pre(1min)});

  const model::Vreme prozor = model::Vreme::Lokalno(sada - 15min);
  EXPECT_EQ(pokusaji.BrojNeuspeha(ip, prozor), 1);
  // VremePoslednjeg reports the latest failure in the window, 14 minutes ago; the success 1 minute
  // ago is ignored, so a 10-minute window gives nullopt.
  auto poslednji = pokusaji.VremePoslednjeg(ip, prozor);
  ASSERT_TRUE(poslednji);
  // Both sides are floored to whole seconds, since the rows were written with second precision.
  EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(poslednji->utc),
            std::chrono::floor<std::chrono::seconds>(sada - 14min));
  EXPECT_EQ(pokusaji.VremePoslednjeg(ip, model::Vreme::Lokalno(sada - 10min)), std::nullopt);
  EXPECT_EQ(pokusaji.BrojNeuspeha("10.0.0.11", prozor), 0);

  // Recording uses the column default and counts at once.
  pokusaji.Zabelezi(ip, "pera\nperic", false);
  pokusaji.Zabelezi(ip, "pera", true);
  // Zabelezi stamps the current time, so the new failure counts at once: 1 + 1 = 2.
  EXPECT_EQ(pokusaji.BrojNeuspeha(ip, prozor), 2);

  pokusaji.ObrisiStare(prozor);
  // Four planted rows plus two new make 6; dropping the one older than the window leaves 5.
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM pokusaji_prijave"), 5);

  // An unparseable time surfaces as a parse error naming the repository method.
  Upisi("INSERT INTO pokusaji_prijave (ip, uspeh, vreme) VALUES ('10.0.0.12', 0, 'zzz')");
  EXPECT_EQ(Poruka([&] { pokusaji.VremePoslednjeg("10.0.0.12", prozor); }).rfind(
                "kalmo: PokusajiPrijaveRepo.VremePoslednjeg: parse: ", 0),
            0u);
}

TEST_F(Identitet, IstorijaPrijavaNajnovijaPrva) {
  LoginIstorijsaRepo istorija(baza_);
  const std::int64_t pera = Korisnik("pera"), mika = Korisnik("mika");
  Upisi("INSERT INTO login_istorija (korisnik_id, ip, uspeh, razlog, vreme) VALUES (?, 'a', 0, 'x', '2024-01-01 10:00:00')",
        {pera});
  istorija.Zabelezi(pera, "10.0.0.1", "Firefox", false, "pogrešna_lozinka");
  istorija.Zabelezi(pera, "10.0.0.1", "Firefox", true, "");
  istorija.Zabelezi(mika, "10.0.0.2", "Chromium", true, "");
  istorija.Zabelezi(std::nullopt, "10.0.0.3", "curl", false, "korisnik_ne_postoji");

  auto lista = istorija.ListaZaKorisnika(pera, 50);
  ASSERT_EQ(lista.size(), 3u);
  EXPECT_EQ(lista[2].IP, "a");
  // The planted row with an explicit older time comes last and reads back as UTC 10:00 on that
  // day.
  EXPECT_EQ(lista[2].Vreme, model::Vreme::UTC(std::chrono::sys_days(std::chrono::year{2024} / 1 / 1) + 10h));
  for (const auto& p : lista) EXPECT_EQ(p.KorisnikID, pera);
  EXPECT_EQ(istorija.ListaZaKorisnika(pera, 2).size(), 2u);
  // The two rows just recorded may share a timestamp, so the test does not assume their order and
  // picks the failed one by Uspeh.
  const auto& neuspeh = lista[0].Uspeh ? lista[1] : lista[0];
  EXPECT_EQ(neuspeh.Razlog, "pogrešna_lozinka");
  EXPECT_EQ(neuspeh.UserAgent, "Firefox");
  // A call without a user id stores NULL and stays out of every user's list.
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM login_istorija WHERE korisnik_id IS NULL"), 1);
}

class RezervniKodovi : public Identitet {
 protected:
  // Cost 4 keeps these tests quick; the store compares whatever cost a hash carries.
  static std::vector<std::string> Hesovi(const std::vector<std::string>& kodovi) {
    std::vector<std::string> h;
    for (const auto& k : kodovi) h.push_back(auth::detalj::BcryptHash(k, 4));
    return h;
  }
};

TEST_F(RezervniKodovi, ZamenaIJednokratnaUpotreba) {
  RezervniKodoviRepo kodovi(baza_);
  const std::int64_t id = Korisnik("pera");
  auto prvi = auth::GenerisiRezervneKodove(10);
  // Zameni replaces the whole set: after the second call only 10 rows exist, and the first set's
  // codes are rejected.
  kodovi.Zameni(id, Hesovi(prvi));
  EXPECT_EQ(kodovi.BrojPreostalih(id), 10);
  auto drugi = auth::GenerisiRezervneKodove(10);
  kodovi.Zameni(id, Hesovi(drugi));
  EXPECT_EQ(kodovi.BrojPreostalih(id), 10);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM rezervni_kodovi"), 10);

  EXPECT_FALSE(kodovi.Iskoristi(id, prvi[0]));  // replaced codes no longer count
  // A code succeeds once; the second use fails and marks the row used with a date, leaving 9.
  EXPECT_TRUE(kodovi.Iskoristi(id, drugi[3]));
  EXPECT_FALSE(kodovi.Iskoristi(id, drugi[3]));
  EXPECT_EQ(kodovi.BrojPreostalih(id), 9);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM rezervni_kodovi WHERE iskoriscen = 1 AND datum_koriscenja IS NOT NULL"), 1);
  // A code is tied to its owner, so another user cannot spend it.
  EXPECT_FALSE(kodovi.Iskoristi(Korisnik("mika"), drugi[4]));

  kodovi.Obrisi(id);
  EXPECT_EQ(kodovi.BrojPreostalih(id), 0);
}

TEST_F(RezervniKodovi, NeuspelaZamenaOstavljaStareKodove) {
  RezervniKodoviRepo kodovi(baza_);
  const std::int64_t id = Korisnik("pera");
  kodovi.Zameni(id, Hesovi({"AAAA-AAAA", "BBBB-BBBB"}));
  // The trigger aborts the insert of the second hash, making the whole replacement fail.
  Upisi("CREATE TRIGGER pokvari BEFORE INSERT ON rezervni_kodovi WHEN NEW.kod_hash = 'pokvaren' "
        "BEGIN SELECT RAISE(ABORT, 'pokvaren'); END");
  EXPECT_EQ(Poruka([&] { kodovi.Zameni(id, {"h1", "pokvaren"}); }).rfind("kalmo: rezervni.Zameni: ", 0), 0u);
  // The failed Zameni left the two old codes in place, so the replacement is all or nothing.
  EXPECT_EQ(kodovi.BrojPreostalih(id), 2);
  EXPECT_TRUE(kodovi.Iskoristi(id, "BBBB-BBBB"));
}

TEST_F(RezervniKodovi, IstiKodIstovremenoProlaziJednom) {
  RezervniKodoviRepo kodovi(baza_);
  const std::int64_t id = Korisnik("pera");
  // The matching code comes last, so every request spends a while comparing before it marks.
  kodovi.Zameni(id, Hesovi({"AAAA-AAAA", "BBBB-BBBB", "CCCC-CCCC", "DDDD-DDDD"}));
  constexpr int kNiti = 6;
  std::atomic<int> spremni{0}, uspelo{0};
  std::vector<std::thread> niti;
  for (int i = 0; i < kNiti; ++i) {
    niti.emplace_back([&] {
      spremni.fetch_add(1);
      while (spremni.load() < kNiti) std::this_thread::yield();
      if (kodovi.Iskoristi(id, "DDDD-DDDD")) uspelo.fetch_add(1);
    });
  }
  for (auto& n : niti) n.join();
  // Six threads racing with the same code: exactly one succeeds and three codes remain.
  EXPECT_EQ(uspelo.load(), 1);
  EXPECT_EQ(kodovi.BrojPreostalih(id), 3);
}

}  // namespace
}  // namespace kalmo::sqlite
