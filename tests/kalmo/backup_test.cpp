/*
 * Tests the backup helpers against a real SQLite file in a per-test temporary folder. The integer
 * setting reader accepts only plain non-negative decimals and falls back otherwise, and the
 * interval is clamped. A copy gets a timestamped name and owner-only permissions, and is never
 * written over a taken name. Nothing happens without a source database, and rotation deletes the
 * oldest copies by name. The fixture seeds a podesavanja table with one row so a copy can be
 * checked for content.
 */
#include "kalmo/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>

#include "db/sqlite/podesavanja.h"

namespace kalmo::app {
namespace {

namespace fs = std::filesystem;

class Backup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name make the folder unique per run and per test; removing it first
    // clears leftovers from an aborted run.
    folder_ = fs::temp_directory_path() / ("kalmo_backup_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    putanja_ = (folder_ / "kalmo.db").string();
    baza_ = sqlite::OtvoriDB(putanja_);
    baza_->Pozajmi()->exec(
        "CREATE TABLE podesavanja (kljuc TEXT PRIMARY KEY, vrednost TEXT NOT NULL);"
        "INSERT INTO podesavanja VALUES ('naziv_firme', 'Kalmo')");
  }
  void TearDown() override {
    // The database is closed before its folder is deleted.
    baza_.reset();
    fs::remove_all(folder_);
  }
  std::set<std::string> Fajlovi(const fs::path& f) {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(f)) s.insert(e.path().filename().string());
    return s;
  }
  fs::path folder_;
  std::string putanja_;
  sqlite::BazaPtr baza_;
};

TEST_F(Backup, CeleBrojnaPodesavanja) {
  struct Slucaj {
    const char* vrednost;
    int ocekivano;
  };
  // Only "3" and "+4" are accepted. Zero, a negative number, a fraction, a leading space, an empty
  // string, text, and "99999999999" (beyond a 32-bit int) all return the default 7.
  const Slucaj slucajevi[] = {{"3", 3}, {"0", 7}, {"abc", 7}, {"", 7}, {"-2", 7}, {"3.5", 7}, {" 3", 7}, {"+4", 4},
                              {"99999999999", 7}};
  for (const auto& s : slucajevi) {
    sqlite::SacuvajPodesavanje(*baza_, "backup_broj_kopija", s.vrednost);
    EXPECT_EQ(procitajIntPodesavanje(*baza_, "backup_broj_kopija", 7), s.ocekivano) << s.vrednost;
  }
  EXPECT_EQ(procitajIntPodesavanje(*baza_, "nepostojeci", 24), 24);
}

TEST_F(Backup, IntervalJeOgranicen) {
  struct Slucaj {
    const char* vrednost;
    int sati;
  };
  // 100000 is capped at 720, 0 falls back to 24, and 1 is kept as the lowest value.
  for (const auto& s : {Slucaj{"24", 24}, Slucaj{"100000", 720}, Slucaj{"0", 24}, Slucaj{"1", 1}}) {
    sqlite::SacuvajPodesavanje(*baza_, "backup_interval_sati", s.vrednost);
    EXPECT_EQ(IntervalBackupaSati(*baza_), s.sati) << s.vrednost;
  }
}

TEST_F(Backup, KopijaJeCelaIPrivatna) {
  auto backups = folder_ / "backups";
  // The backups folder does not exist yet, so making the copy also creates it.
  napraviBackup(*baza_, putanja_, 7, backups);
  auto imena = Fajlovi(backups);
  ASSERT_EQ(imena.size(), 1u);
  const std::string ime = *imena.begin();
  // The name is kalmo_, eight digits, an underscore, six digits and .db.
  EXPECT_TRUE(std::regex_match(ime, std::regex(R"(kalmo_\d{8}_\d{6}\.db)"))) << ime;
  struct stat st {};
  ASSERT_EQ(stat(backups.c_str(), &st), 0);
  // Folder 0700 and file 0600: only the owner can read them.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((backups / ime).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto kopija = sqlite::OtvoriDB((backups / ime).string());
  // The copy opens as a database and still holds the seeded setting.
  EXPECT_EQ(sqlite::DohvatiPodesavanje(*kopija, "naziv_firme"), "Kalmo");
}

TEST_F(Backup, IstaSekundaNePrepisujeINeRotira) {
  auto backups = folder_ / "backups";
  fs::create_directories(backups);
  // Older copies and a file of the name this second will take.
  for (const char* ime : {"kalmo_20200101_000000.db", "kalmo_20200102_000000.db"}) std::ofstream(backups / ime) << "x";
  std::string zauzeto = ImeBackupa(model::Vreme::Sada());
  std::ofstream(backups / zauzeto) << "staro";
  // A limit of one copy would, if rotation ran, leave only the newest file.
  napraviBackup(*baza_, putanja_, 1, backups);
  // Either the name was taken (nothing happens) or the second turned over (one new copy, rotated).
  auto imena = Fajlovi(backups);
  if (imena.size() == 3u) {
    std::ifstream in(backups / zauzeto);
    std::string s;
    in >> s;
    // The taken file still holds its old content, so it was not overwritten.
    EXPECT_EQ(s, "staro");
  } else {
    EXPECT_EQ(imena.size(), 1u);
  }
}

TEST_F(Backup, BezBazeNemaNicega) {
  auto backups = folder_ / "backups";
  napraviBackup(*baza_, (folder_ / "nema.db").string(), 7, backups);
  // A missing source database does not even create the backups folder.
  EXPECT_FALSE(fs::exists(backups));
}

TEST_F(Backup, RotacijaBriseNajstarijePoImenu) {
  auto f = folder_ / "rot";
  fs::create_directories(f);
  // Names with a suffix after the timestamp still count as copies. The fixed-width digits make
  // name order match time order.
  const std::vector<std::string> imena = {
      "kalmo_20250101_000000.db", "kalmo_20250102_000000.db", "kalmo_20250103_000000_pred_vracanjem.db",
      "kalmo_20250104_000000.db", "kalmo_20250105_000000.db", "kalmo_20250106_000000.db",
      "kalmo_20250107_000000.db", "kalmo_20250108_000000.db"};
  for (const auto& i : imena) std::ofstream(f / i) << "x";
  std::ofstream(f / "beleske.txt") << "ostaje";
  ocistiStareBackupe(f, 7);
  auto ostalo = Fajlovi(f);
  EXPECT_EQ(ostalo.count("kalmo_20250101_000000.db"), 0u);
  // Eight copies with a limit of seven lose only the oldest; the notes file is not a copy and is
  // never counted or removed.
  EXPECT_EQ(ostalo.size(), 8u);  // seven copies and the notes
  ocistiStareBackupe(f, 2);
  EXPECT_EQ(Fajlovi(f), (std::set<std::string>{"beleske.txt", "kalmo_20250107_000000.db", "kalmo_20250108_000000.db"}));
  ocistiStareBackupe(folder_ / "nema", 2);  // a missing folder is not an error
}

}  // namespace
}  // namespace kalmo::app
