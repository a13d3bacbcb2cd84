// Statements kept prepared on pooled connections: each borrower must find one as if it were
// freshly prepared.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sqlite/baza.h"
#include "db/sqlite/sema.h"

namespace kalmo::sqlite {
namespace {

// Tests that a statement prepared again from the same SQL text on one borrowed connection or
// transaction behaves like a new one. The fixture seeds table t with the rows 1 and 2. Each test
// uses a statement, lets it go out of scope and prepares the same text again. The checks cover
// four cases: no leftover bindings, a fresh read after an abandoned one, a separate statement
// while the first is still stepping, and normal use after a failed exec.
class NaredbeTest : public test::BazaSaSemom {
 protected:
  void SetUp() override {
    BazaSaSemom::SetUp();
    // The UNIQUE constraint is what makes inserting 1 fail in the last test.
    baza_->Pozajmi()->exec("CREATE TABLE t (x INTEGER UNIQUE); INSERT INTO t VALUES (1), (2)");
  }
  // Steps until executeStep returns false, so the statement is fully consumed; only column 0 is
  // collected.
  static std::vector<std::int64_t> Svi(Naredba& st) {
    std::vector<std::int64_t> v;
    while (st->executeStep()) v.push_back(st->getColumn(0).getInt64());
    return v;
  }
};

TEST_F(NaredbeTest, VrednostiPrethodnogPozajmicaSeBrisu) {
  auto veza = baza_->Pozajmi();
  const char* sql = "SELECT COUNT(*) FROM t WHERE x = ? OR ? IS NULL";
  {
    auto st = veza.Pripremi(sql);
    st->bind(1, 1);
    // Binding 0 makes the second test false, so only the row with x = 1 counts.
    st->bind(2, 0);
    ASSERT_TRUE(st->executeStep());
    EXPECT_EQ(st->getColumn(0).getInt(), 1);
  }
  auto st = veza.Pripremi(sql);
  ASSERT_TRUE(st->executeStep());  // nothing bound: both NULL
  // With both parameters unbound, the second test is true for every row, so both rows count.
  EXPECT_EQ(st->getColumn(0).getInt(), 2);
}

TEST_F(NaredbeTest, NedovrsenoCitanjeNeDrziStaruSliku) {
  const char* sql = "SELECT x FROM t ORDER BY x";
  auto citac = baza_->Pozajmi();
  {
    auto st = citac.Pripremi(sql);
    ASSERT_TRUE(st->executeStep());
    EXPECT_EQ(st->getColumn(0).getInt(), 1);
    // Returned in the middle of the rows.
  }
  // The update goes through a different connection while the earlier read on citac was left
  // unfinished.
  baza_->Pozajmi()->exec("UPDATE t SET x = x + 10");
  auto st = citac.Pripremi(sql);
  EXPECT_EQ(Svi(st), (std::vector<std::int64_t>{11, 12}));
}

TEST_F(NaredbeTest, IstiTekstDokJePozajmljenDobijaSvojuNaredbu) {
  auto veza = baza_->Pozajmi();
  const char* sql = "SELECT x FROM t ORDER BY x";
  auto spolja = veza.Pripremi(sql);
  std::vector<std::int64_t> parovi;
  while (spolja->executeStep()) {
    auto x = spolja->getColumn(0).getInt64();
    // The outer statement is still mid-read here, so this must be a separate statement; for
    // example, x=2 and y=1 gives 21.
    auto unutra = veza.Pripremi(sql);
    for (auto y : Svi(unutra)) parovi.push_back(x * 10 + y);
  }
  EXPECT_EQ(parovi, (std::vector<std::int64_t>{11, 12, 21, 22}));
}

TEST_F(NaredbeTest, NaredbaKojaJePalaRadiSledeciPut) {
  const char* sql = "INSERT INTO t VALUES (?)";
  // The second pass reuses the text right after a failure, so it checks a statement that already
  // threw.
  for (int i = 0; i < 2; ++i) {
    Transakcija tx(*baza_);
    auto st = tx.Pripremi(sql);
    st->bind(1, 1);
    EXPECT_THROW(st->exec(), SQLite::Exception);  // duplicate
  }
  {
    Transakcija tx(*baza_);
    auto st = tx.Pripremi(sql);
    st->bind(1, 3);
    st->exec();
    // Only this insert is committed, which is why the final read expects exactly 1, 2, 3.
    tx.Potvrdi();
  }
  auto veza = baza_->Pozajmi();
  auto st = veza.Pripremi("SELECT x FROM t ORDER BY x");
  EXPECT_EQ(Svi(st), (std::vector<std::int64_t>{1, 2, 3}));
}

}  // namespace
}  // namespace kalmo::sqlite
