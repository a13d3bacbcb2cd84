#include "db/sqlite/baza.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "db/greske.h"
#include "db/sqlite/podesavanja.h"

namespace kalmo::sqlite {
namespace {

// The folder name joins the process id with the test name, so tests and parallel runs never share
// a database file.
class PrivremenaBaza : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("kalmo_baza_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    baza_ = OtvoriDB((folder_ / "kalmo.db").string());
  }
  void TearDown() override {
    // The database is released before its folder is removed, so the files are no longer held open
    // when they are deleted.
    baza_.reset();
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
  BazaPtr baza_;
};

std::string Pragma(SQLite::Database& db, const std::string& ime) {
  SQLite::Statement st(db, "PRAGMA " + ime);
  st.executeStep();
  return st.getColumn(0).getString();
}

TEST_F(PrivremenaBaza, SvakaVezaImaPodesavanja) {
  // Two connections at once: the second is opened fresh, not reused.
  auto a = baza_->Pozajmi();
  auto b = baza_->Pozajmi();
  // Checking the second connection as well shows the settings are applied to every newly opened
  // connection, not only the first.
  for (auto* v : {&a, &b}) {
    EXPECT_EQ(Pragma(**v, "journal_mode"), "wal");
    EXPECT_EQ(Pragma(**v, "synchronous"), "1");
    EXPECT_EQ(Pragma(**v, "cache_size"), "10000");
    EXPECT_EQ(Pragma(**v, "foreign_keys"), "1");
    EXPECT_EQ(Pragma(**v, "busy_timeout"), "5000");
  }
}

TEST(OtvoriDB, NeupotrebljivaPutanjaDajeUmotanuGresku) {
  try {
    OtvoriDB("/nepostojeci/folder/kalmo.db");
    FAIL() << "otvorena baza u nepostojećem folderu";
  } catch (const Greska& g) {
    // rfind(prefix, 0) == 0 means the message starts with the prefix; the rest carries the
    // underlying SQLite error.
    EXPECT_EQ(std::string(g.what()).rfind("kalmo: OtvoriDB: ", 0), 0u) << g.what();
  }
}

// Three cases: leaving scope without Potvrdi rolls back, Potvrdi commits, and unwinding from an
// exception rolls back. Only row 2 survives, so group_concat yields "2".
TEST_F(PrivremenaBaza, TransakcijaSeBezPotvrdePonistava) {
  baza_->Pozajmi()->exec("CREATE TABLE t (x INTEGER)");
  {
    Transakcija tx(*baza_);
    tx.db().exec("INSERT INTO t VALUES (1)");
  }
  {
    Transakcija tx(*baza_);
    tx.db().exec("INSERT INTO t VALUES (2)");
    tx.Potvrdi();
  }
  try {
    Transakcija tx(*baza_);
    tx.db().exec("INSERT INTO t VALUES (3)");
    throw std::runtime_error("prekid");
  } catch (const std::runtime_error&) {
  }
  SQLite::Statement st(*baza_->Pozajmi(), "SELECT group_concat(x) FROM t");
  st.executeStep();
  EXPECT_EQ(st.getColumn(0).getString(), "2");
}

// Writers that read first and write after must queue, not fail with "database is locked".
TEST_F(PrivremenaBaza, IstovremeniPisciCekajuJedanDrugog) {
  baza_->Pozajmi()->exec("CREATE TABLE brojac (n INTEGER); INSERT INTO brojac VALUES (0)");
  constexpr int kNiti = 8, kPuta = 40;
  std::atomic<int> greske{0};
  std::vector<std::thread> niti;
  for (int i = 0; i < kNiti; ++i) {
    niti.emplace_back([&] {
      for (int k = 0; k < kPuta; ++k) {
        try {
          // The read and the write share one transaction; if two threads interleaved between them,
          // updates would be lost and the total would fall below 320.
          Transakcija tx(*baza_);
          SQLite::Statement c(tx.db(), "SELECT n FROM brojac");
          c.executeStep();
          int n = c.getColumn(0).getInt();
          c.reset();
          SQLite::Statement u(tx.db(), "UPDATE brojac SET n = ?");
          u.bind(1, n + 1);
          u.exec();
          tx.Potvrdi();
        } catch (const std::exception&) {
          ++greske;
        }
      }
    });
  }
  for (auto& t : niti) t.join();
  EXPECT_EQ(greske.load(), 0);
  SQLite::Statement st(*baza_->Pozajmi(), "SELECT n FROM brojac");
  st.executeStep();
  // 8 threads times 40 increments each must give exactly 320.
  EXPECT_EQ(st.getColumn(0).getInt(), kNiti * kPuta);
}

TEST_F(PrivremenaBaza, Podesavanja) {
  baza_->Pozajmi()->exec("CREATE TABLE podesavanja (kljuc TEXT PRIMARY KEY, vrednost TEXT NOT NULL)");
  // A missing key throws the no-rows error, and its message names both the function and the key.
  EXPECT_THROW(DohvatiPodesavanje(*baza_, "nema"), db::ErrNemaRedova);
  try {
    DohvatiPodesavanje(*baza_, "nema");
  } catch (const db::ErrNemaRedova& e) {
    EXPECT_EQ(std::string(e.what()), "kalmo: DohvatiPodesavanje: nema: nema redova u rezultatu");
  }
  // Saving the same key twice overwrites it and keeps one row, and an empty value is stored and
  // read back as an empty string.
  SacuvajPodesavanje(*baza_, "naziv_firme", "Prva");
  SacuvajPodesavanje(*baza_, "naziv_firme", "Druga");
  SacuvajPodesavanje(*baza_, "adresa", "");
  EXPECT_EQ(DohvatiPodesavanje(*baza_, "naziv_firme"), "Druga");
  auto sva = DohvatiSvaPodesavanja(*baza_);
  EXPECT_EQ(sva.size(), 2u);
  EXPECT_EQ(sva["naziv_firme"], "Druga");
  EXPECT_EQ(sva["adresa"], "");
  SQLite::Statement st(*baza_->Pozajmi(), "SELECT COUNT(*) FROM podesavanja WHERE kljuc = 'naziv_firme'");
  st.executeStep();
  EXPECT_EQ(st.getColumn(0).getInt(), 1);
}

// Without the table, each helper's error is wrapped with the function name and, for the save, also
// the key.
TEST_F(PrivremenaBaza, GreskaPodesavanjaBezTabele) {
  try {
    SacuvajPodesavanje(*baza_, "k", "v");
    FAIL();
  } catch (const Greska& g) {
    EXPECT_EQ(std::string(g.what()).rfind("kalmo: SacuvajPodesavanje: k: ", 0), 0u) << g.what();
  }
  try {
    DohvatiSvaPodesavanja(*baza_);
    FAIL();
  } catch (const Greska& g) {
    EXPECT_EQ(std::string(g.what()).rfind("kalmo: DohvatiSvaPodesavanja: ", 0), 0u) << g.what();
  }
}

}  // namespace
}  // namespace kalmo::sqlite
