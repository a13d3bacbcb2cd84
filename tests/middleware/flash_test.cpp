/*
 * Tests two flash-message paths. SetFlash and GetFlash store one message in the flash column of
 * the session named by the kalmo_sesija cookie, through SesijeRepo, and reading the message clears
 * it. postaviFlashGresku and ProcitajFlashGresku instead carry an error text in its own
 * short-lived cookie and delete it once read. The fixture creates a user and a session with a
 * fresh token, and SaSesijom builds a request carrying that token.
 */
#include "middleware/flash.h"

#include <gtest/gtest.h>

#include "auth/auth.h"
#include "db/sqlite/korisnici.h"
#include "db/sqlite/sema.h"
#include "db/sqlite/sesije.h"

namespace kalmo::middleware {
namespace {

class Flash : public sqlite::test::BazaSaSemom {
 protected:
  void SetUp() override {
    BazaSaSemom::SetUp();
    sesije_ = std::make_unique<sqlite::SesijeRepo>(baza_);
    // The repository is needed only to create a user whose ID the session refers to.
    sqlite::KorisniciRepo korisnici(baza_, std::string(32, 'k'));
    token_ = auth::GenerisiToken();
    sesije_->Kreiraj(korisnici.Kreiraj("pera", "h", "radnik").ID, token_, model::Vreme::Sada(), true);
  }
  http::Zahtev SaSesijom() const {
    http::Zahtev z;
    // The session cookie comes after another cookie, so lookup must not depend on its position.
    z.zaglavlja.emplace("Cookie", "kalmo_csrf=x; kalmo_sesija=" + token_);
    return z;
  }
  std::unique_ptr<sqlite::SesijeRepo> sesije_;
  std::string token_;
};

TEST_F(Flash, PorukaSePrikazujeJednom) {
  http::Odgovor o;
  SetFlash(o, SaSesijom(), *sesije_, "greska", "Proverite unete podatke.");
  // The second message replaces the first, and the dashes, quotes and diacritics must come back
  // unchanged.
  SetFlash(o, SaSesijom(), *sesije_, "uspeh", "Sačuvano — „šđčćž“");
  auto p = GetFlash(SaSesijom(), *sesije_);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Tip, "uspeh");
  EXPECT_EQ(p->Poruka, "Sačuvano — „šđčćž“");
  // Reading clears the message and sets the column to NULL, so a second read finds nothing.
  EXPECT_FALSE(GetFlash(SaSesijom(), *sesije_));
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM sesije WHERE flash IS NULL"), 1);
}

TEST_F(Flash, BezSesijeNistaIOstecenaPorukaSeGubi) {
  http::Zahtev bez;
  http::Odgovor o;
  // Without a session cookie nothing is stored anywhere.
  SetFlash(o, bez, *sesije_, "uspeh", "x");
  EXPECT_FALSE(GetFlash(bez, *sesije_));
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM sesije WHERE flash IS NOT NULL"), 0);

  http::Zahtev nepoznata;
  nepoznata.zaglavlja.emplace("Cookie", "kalmo_sesija=nepoznat");
  SetFlash(o, nepoznata, *sesije_, "uspeh", "x");
  EXPECT_FALSE(GetFlash(nepoznata, *sesije_));

  // Invalid JSON in the column reads as no message and is cleared as well.
  Upisi("UPDATE sesije SET flash = '{nije json'");
  EXPECT_FALSE(GetFlash(SaSesijom(), *sesije_));
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM sesije WHERE flash IS NOT NULL"), 0);
  // The session path never sets cookies on the response.
  EXPECT_TRUE(o.kolacici.empty());
}

// The refusal cookie as a browser carries it: Set-Cookie out, Cookie back in.
TEST(FlashGreska, TekstPrezivljavaKolacic) {
  const std::string tekst = "Ovaj modul nije uključen za vašu firmu.";
  http::Odgovor o;
  postaviFlashGresku(o, tekst, true);
  ASSERT_EQ(o.kolacici.size(), 1u);
  const auto& k = o.kolacici[0];
  // The true argument adds Secure, and Max-Age=60 keeps the text for one minute at most.
  EXPECT_EQ(k.SetCookie(), "kalmo_flash_greska=" + k.vrednost + "; Path=/; Max-Age=60; HttpOnly; Secure");
  // The value holds only URL-safe characters, so text with spaces and diacritics is encoded before
  // it goes into the cookie.
  for (char c : k.vrednost) {
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << c;
  }

  http::Zahtev z;
  z.zaglavlja.emplace("Cookie", "kalmo_sesija=abc; kalmo_flash_greska=" + k.vrednost);
  http::Odgovor dashboard;
  // Reading returns the original text and emits a Max-Age=0 cookie that deletes it; false leaves
  // out Secure.
  EXPECT_EQ(ProcitajFlashGresku(z, dashboard, false), tekst);
  ASSERT_EQ(dashboard.kolacici.size(), 1u);
  EXPECT_EQ(dashboard.kolacici[0].SetCookie(), "kalmo_flash_greska=; Path=/; Max-Age=0; HttpOnly");

  http::Zahtev bez;
  http::Odgovor prazan;
  EXPECT_EQ(ProcitajFlashGresku(bez, prazan, false), std::nullopt);
  // With no cookie there is nothing to delete, so no cookie is emitted.
  EXPECT_TRUE(prazan.kolacici.empty());

  http::Zahtev lose;
  lose.zaglavlja.emplace("Cookie", "kalmo_flash_greska=%%%");
  http::Odgovor brise;
  EXPECT_EQ(ProcitajFlashGresku(lose, brise, false), std::nullopt);
  // An undecodable value yields no text but is still deleted.
  EXPECT_EQ(brise.kolacici.size(), 1u);
}

}  // namespace
}  // namespace kalmo::middleware
