/*
 * Tests permissions at two levels. ImaDozvolu is the built-in matrix of role and action over the
 * ordered list SveAkcije. DozvoleRepo stores per-role overrides in the dozvole table and falls
 * back to that matrix. The fixture fills the table with InicijalizujDozvole before building the
 * repository. The cases cover first-start rows, overrides, reset, removal of actions no longer
 * listed, and behaviour when the table cannot be read.
 */
#include "middleware/dozvole.h"

#include <gtest/gtest.h>

#include <set>

#include "db/sqlite/dozvole.h"
#include "db/sqlite/sema.h"

namespace kalmo::middleware {
namespace {

TEST(PodrazumevaneDozvole, Matrica) {
  const auto& akcije = SveAkcije();
  // The count and the set size together show 38 actions with no duplicates; the first and last
  // entries pin the order.
  ASSERT_EQ(akcije.size(), 38u);
  EXPECT_EQ(std::set<std::string>(akcije.begin(), akcije.end()).size(), 38u);
  EXPECT_EQ(akcije.front(), "artikal.dodaj");
  EXPECT_EQ(akcije.back(), "pdv.obrisi");

  // These 13 actions are all a worker is allowed by default.
  const std::set<std::string> radnik = {
      "kategorija.pregled", "dobavljac.pregled", "dobavljac.dodaj", "dobavljac.izmeni", "servis.pregled",
      "servis.dodaj",       "servis.izmeni",     "prodaja.pregled", "prodaja.dodaj",    "klijent.pregled",
      "klijent.dodaj",      "klijent.izmeni",    "tema.lokalno"};
  for (const auto& a : akcije) {
    SCOPED_TRACE(a);
    EXPECT_TRUE(ImaDozvolu("superadmin", a));
    EXPECT_TRUE(ImaDozvolu("admin", a));
    EXPECT_EQ(ImaDozvolu("radnik", a), radnik.contains(a));
    EXPECT_FALSE(ImaDozvolu("gost", a));
    // Role names must match exactly, so "Admin" and the empty role get nothing.
    EXPECT_FALSE(ImaDozvolu("Admin", a));
    EXPECT_FALSE(ImaDozvolu("", a));
  }
  // Only the superadmin is allowed what the list does not name.
  EXPECT_TRUE(ImaDozvolu("superadmin", "nepoznata.akcija"));
  EXPECT_FALSE(ImaDozvolu("admin", "nepoznata.akcija"));
  EXPECT_FALSE(ImaDozvolu("radnik", "nepoznata.akcija"));
}

class DozvoleRepoTest : public sqlite::test::BazaSaSemom {
 protected:
  void SetUp() override {
    BazaSaSemom::SetUp();
    sqlite::InicijalizujDozvole(*baza_, ImaDozvolu, SveAkcije());
    repo_ = std::make_unique<sqlite::DozvoleRepo>(baza_, ImaDozvolu, SveAkcije());
  }
  std::unique_ptr<sqlite::DozvoleRepo> repo_;
};

TEST_F(DozvoleRepoTest, PrviStartUpisujePodrazumevane) {
  // 114 rows are 38 actions for each of 3 roles, superadmin, admin and radnik, so the gost role
  // has no stored rows.
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM dozvole"), 114);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM dozvole WHERE uloga = 'radnik' AND dozvoljeno = 1"), 13);
  // 76 = 2 × 38, because admin and superadmin are allowed every listed action.
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM dozvole WHERE uloga IN ('admin', 'superadmin') AND dozvoljeno = 1"), 76);
  EXPECT_FALSE(repo_->ImaDozvolu("radnik", "artikal.dodaj"));
  EXPECT_TRUE(repo_->ImaDozvolu("radnik", "klijent.dodaj"));
}

TEST_F(DozvoleRepoTest, RedoviNadjacavajuPodrazumevano) {
  repo_->Sacuvaj("radnik", "artikal.dodaj", true);
  repo_->Sacuvaj("superadmin", "pdv.obrisi", false);
  // An override can also be stored for gost, a role that has no default rows.
  repo_->Sacuvaj("gost", "servis.pregled", true);
  EXPECT_TRUE(repo_->ImaDozvolu("radnik", "artikal.dodaj"));
  EXPECT_FALSE(repo_->ImaDozvolu("superadmin", "pdv.obrisi"));
  EXPECT_TRUE(repo_->ImaDozvolu("gost", "servis.pregled"));
  // A pair without a row follows the default.
  EXPECT_TRUE(repo_->ImaDozvolu("superadmin", "nova.akcija"));
  EXPECT_FALSE(repo_->ImaDozvolu("gost", "servis.dodaj"));

  // SveDozvole returns every listed action, 38 keys, even for a role whose only stored row is one
  // override.
  auto radnik = repo_->SveDozvole("radnik");
  EXPECT_EQ(radnik.size(), 38u);
  EXPECT_TRUE(radnik["artikal.dodaj"]);
  EXPECT_FALSE(radnik["artikal.izmeni"]);
  auto gost = repo_->SveDozvole("gost");
  EXPECT_EQ(gost.size(), 38u);
  EXPECT_TRUE(gost["servis.pregled"]);
  gost.erase("servis.pregled");
  for (const auto& [akcija, dozvoljeno] : gost) EXPECT_FALSE(dozvoljeno) << akcija;

  // A restart keeps the overrides; a reset brings the defaults back.
  sqlite::InicijalizujDozvole(*baza_, ImaDozvolu, SveAkcije());
  EXPECT_TRUE(repo_->ImaDozvolu("radnik", "artikal.dodaj"));
  repo_->Reset();
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM dozvole"), 114);
  EXPECT_FALSE(repo_->ImaDozvolu("radnik", "artikal.dodaj"));
  EXPECT_TRUE(repo_->ImaDozvolu("superadmin", "pdv.obrisi"));
}

TEST_F(DozvoleRepoTest, CiscenjeZastarelihAkcija) {
  // Three rows name actions outside the list, raising the count from 114 to 117.
  Upisi("INSERT INTO dozvole (uloga, akcija, dozvoljeno) VALUES ('radnik', 'stara.akcija', 1), "
        "('admin', 'stara.akcija', 0), ('gost', 'izbacena', 1)");
  // An empty action list removes nothing rather than every row.
  EXPECT_EQ(sqlite::OcistiSirociceDoz(*baza_, {}), 0);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM dozvole"), 117);
  EXPECT_EQ(sqlite::OcistiSirociceDoz(*baza_, SveAkcije()), 3);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM dozvole"), 114);
  // A second cleanup finds nothing left, so running it twice is harmless.
  EXPECT_EQ(sqlite::OcistiSirociceDoz(*baza_, SveAkcije()), 0);
}

TEST_F(DozvoleRepoTest, GreskaCitanjaNikadNeDozvoljava) {
  // A stored "no" where the default says yes.
  repo_->Sacuvaj("radnik", "klijent.dodaj", false);
  ASSERT_FALSE(repo_->ImaDozvolu("radnik", "klijent.dodaj"));
  // Renaming the table makes every later query on dozvole fail, standing in for a read error.
  Upisi("ALTER TABLE dozvole RENAME TO dozvole_nedostupne");
  EXPECT_FALSE(repo_->ImaDozvolu("radnik", "klijent.dodaj"));
  // On a read failure even the superadmin's default yes becomes a denial.
  EXPECT_FALSE(repo_->ImaDozvolu("superadmin", "artikal.dodaj"));
  // Showing falls back to the defaults; saving reports the failure.
  EXPECT_TRUE(repo_->SveDozvole("radnik")["klijent.dodaj"]);
  EXPECT_THROW(repo_->Sacuvaj("radnik", "klijent.dodaj", true), Greska);
  try {
    repo_->Reset();
    FAIL();
  } catch (const Greska& g) {
    // rfind with position 0 only matches at the start, so this is a prefix check on the error
    // text.
    EXPECT_EQ(std::string(g.what()).rfind("kalmo: dozvole.Reset: ", 0), 0u) << g.what();
  }
}

}  // namespace
}  // namespace kalmo::middleware
