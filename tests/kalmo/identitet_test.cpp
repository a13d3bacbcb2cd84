/*
 * Exercises PripremiPristup on a migrated database with a small env file. On first start it
 * generates a 32-byte TOTP key, appends it to the env file and encrypts plaintext TOTP secrets. It
 * seeds permissions to 114 rows and, on later starts, prunes stale rows while keeping edited
 * values. A short key stops the start; permission table errors are only logged. The fixture unsets
 * KALMO_TOTP_KEY and captures the text log in izlaz_; TearDown restores the default log output.
 */
#include "kalmo/identitet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "auth/kripto.h"
#include "db/sqlite/sema.h"
#include "log/log.h"

namespace kalmo::app {
namespace {

class Pristup : public sqlite::test::BazaSaSemom {
 protected:
  void SetUp() override {
    BazaSaSemom::SetUp();
    env_ = (folder_ / "kalmo.env").string();
    // The env file starts with one line, so the test can check that existing content is kept.
    std::ofstream(env_) << "KALMO_PORT=8080\n";
    ::unsetenv("KALMO_TOTP_KEY");
    log::Podesi(log::Oblik::Tekst, &izlaz_);
  }
  void TearDown() override {
    log::Podesi(log::Oblik::Tekst);
    ::unsetenv("KALMO_TOTP_KEY");
    BazaSaSemom::TearDown();
  }
  std::string env_;
  std::ostringstream izlaz_;
};

TEST_F(Pristup, PrviStart) {
  // A plaintext base32 secret, as stored before encryption.
  Upisi("INSERT INTO korisnici (korisnicko_ime, lozinka_hash, totp_tajna) VALUES ('pera', 'h', 'JBSWY3DPEHPK3PXP')");
  auto kljuc = PripremiPristup(*baza_, env_);
  ASSERT_TRUE(kljuc);
  EXPECT_EQ(kljuc->size(), 32u);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM dozvole"), 114);
  std::ifstream f(env_);
  std::stringstream s;
  s << f.rdbuf();
  // The new key is appended after a blank line, base64-encoded, and the original line stays.
  EXPECT_EQ(s.str(), "KALMO_PORT=8080\n\nKALMO_TOTP_KEY=" + auth::Base64(*kljuc) + "\n");
  const std::string log = izlaz_.str();
  EXPECT_NE(log.find("generisan nov KALMO_TOTP_KEY i upisan u kalmo.env"), std::string::npos) << log;
  EXPECT_NE(log.find("šifrovane postojeće TOTP tajne"), std::string::npos) << log;
  EXPECT_NE(log.find("broj=1"), std::string::npos) << log;
  // The stored secret no longer equals the plaintext.
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM korisnici WHERE totp_tajna = 'JBSWY3DPEHPK3PXP'"), 0);
}

TEST_F(Pristup, DrugiStartCistiZastareleDozvole) {
  ASSERT_TRUE(PripremiPristup(*baza_, env_));
  // Two unknown actions and one changed permission: the second start removes the two and leaves
  // the edited value alone.
  Upisi("INSERT INTO dozvole (uloga, akcija, dozvoljeno) VALUES ('radnik', 'stara.akcija', 1), ('admin', 'stara.akcija', 1)");
  Upisi("UPDATE dozvole SET dozvoljeno = 1 WHERE uloga = 'radnik' AND akcija = 'artikal.dodaj'");
  // Clears the first start's log so only the second start's messages are checked.
  izlaz_.str("");
  ASSERT_TRUE(PripremiPristup(*baza_, env_));
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM dozvole"), 114);
  EXPECT_EQ(Broj("SELECT dozvoljeno FROM dozvole WHERE uloga = 'radnik' AND akcija = 'artikal.dodaj'"), 1);
  const std::string log = izlaz_.str();
  EXPECT_NE(log.find("uklonjene zastarele dozvole"), std::string::npos) << log;
  EXPECT_NE(log.find("broj=2"), std::string::npos) << log;
  // The secrets were already encrypted, so no encryption message appears.
  EXPECT_EQ(log.find("šifrovane"), std::string::npos) << log;
}

TEST_F(Pristup, KratakKljucZaustavljaStart) {
  ::setenv("KALMO_TOTP_KEY", auth::Base64(auth::SlucajniBajtovi(16)).c_str(), 1);
  EXPECT_FALSE(PripremiPristup(*baza_, env_));
  const std::string log = izlaz_.str();
  EXPECT_NE(log.find("Greška pri učitavanju ključa za TOTP"), std::string::npos) << log;
  EXPECT_NE(log.find("KALMO_TOTP_KEY mora imati 32 bajta (trenutno 16)"), std::string::npos) << log;
}

TEST_F(Pristup, GreskeDozvolaSamoSeBeleze) {
  // Without the table, both seeding and pruning fail, yet the start still succeeds.
  Upisi("DROP TABLE dozvole");
  ASSERT_TRUE(PripremiPristup(*baza_, env_));
  const std::string log = izlaz_.str();
  EXPECT_NE(log.find("greška pri inicijalizaciji dozvola"), std::string::npos) << log;
  EXPECT_NE(log.find("greška pri čišćenju dozvola"), std::string::npos) << log;
}

}  // namespace
}  // namespace kalmo::app
