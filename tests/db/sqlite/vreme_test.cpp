/*
 * Checks how instants are turned into the text SQLite stores and read back from it. It covers
 * writing an instant in the local zone, reading many written shapes, rejecting malformed text, and
 * the UTC-seconds and date-only forms. SaZonom pins TZ for the tests whose expected text depends
 * on the local zone, and restores the earlier value afterwards. BazaZaVreme builds on it with a
 * throwaway database holding one table, so binding and reading go through real statements. There
 * the column's declared type, not the look of the stored text, decides whether a value reads back
 * as a time.
 */
#include "db/sqlite/vreme.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "db/sqlite/baza.h"
#include "db/sqlite/utils.h"
#include "model/greska.h"

namespace kalmo::sqlite {
namespace {

using namespace std::chrono;

// The local zone matters for the written form; fix it for these tests.
class SaZonom : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only a TZ that was set is saved; stara_ stays empty otherwise, so TearDown knows to unset
    // the variable rather than set it to an empty value.
    if (const char* tz = std::getenv("TZ")) stara_ = tz;
    setenv("TZ", "Europe/Belgrade", 1);
    // tzset makes the C library take up the new TZ value for its local-time conversions.
    tzset();
  }
  void TearDown() override {
    // TZ goes back to its earlier state before tzset is called again, so later tests see the zone
    // they started with.
    if (stara_) {
      setenv("TZ", stara_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> stara_;
};

// Builds a UTC instant from calendar fields plus optional nanoseconds; Trenutak(2026, 7, 1, 22, 5,
// 9, 120000000) is 22:05:09.12 UTC on 1 July.
sys_time<nanoseconds> Trenutak(int g, int m, int d, int h, int mi, int s, long long ns = 0) {
  return sys_days(year{g} / m / d) + hours(h) + minutes(mi) + seconds(s) + nanoseconds(ns);
}

TEST_F(SaZonom, VremenskaVrednostULokalnojZoni) {
  struct Slucaj {
    sys_time<nanoseconds> t;
    std::string tekst;
  };
  // 09:30 UTC in January is written as 10:30 CET (+0100), while 22:05:09.12 UTC on 1 July crosses
  // midnight into 00:05:09.12 CEST on 2 July. Fractions keep only the digits they need (.12), and
  // a single nanosecond prints all nine.
  const Slucaj slucajevi[] = {
      {Trenutak(2026, 1, 15, 9, 30, 0), "2026-01-15 10:30:00 +0100 CET"},
      {Trenutak(2026, 7, 1, 22, 5, 9, 120000000), "2026-07-02 00:05:09.12 +0200 CEST"},
      {Trenutak(2026, 3, 1, 0, 0, 0, 1), "2026-03-01 01:00:00.000000001 +0100 CET"},
  };
  // Every case must also round-trip: parsing the written text gives back exactly the same instant.
  for (const auto& s : slucajevi) {
    EXPECT_EQ(VremenskaVrednost(model::Vreme::UTC(s.t)), s.tekst);
    auto nazad = ParsirajVreme(s.tekst);
    ASSERT_TRUE(nazad) << s.tekst;
    EXPECT_EQ(nazad->utc, s.t) << s.tekst;
  }
}

TEST(Vreme, SviOblicaSeCitajuKaoIstiTrenutak) {
  const auto t = Trenutak(2026, 5, 4, 12, 34, 56, 789000000);
  const auto sekunde = Trenutak(2026, 5, 4, 12, 34, 56);
  struct Slucaj {
    const char* tekst;
    sys_time<nanoseconds> ocekivano;
    int pomak;
  };
  // pomak is the offset in seconds (7200 for +02:00). A trailing m=… part and surrounding spaces
  // are ignored, text without an offset is read as UTC, and a missing time or missing seconds
  // count as zero.
  const Slucaj slucajevi[] = {
      {"2026-05-04 14:34:56.789 +0200 CEST", t, 7200},
      {"2026-05-04 14:34:56.789 +0200 CEST m=+0.000000001", t, 7200},
      {"  2026-05-04 14:34:56.789 +0200 CEST m=+123.456789012  ", t, 7200},
      {"2026-05-04 12:34:56.789 +0000 UTC", t, 0},
      {"2026-05-04 14:34:56.789+02:00", t, 7200},
      {"2026-05-04T14:34:56.789+02:00", t, 7200},
      {"2026-05-04 12:34:56.789", t, 0},
      {"2026-05-04T12:34:56.789Z", t, 0},
      {"2026-05-04 12:34:56", sekunde, 0},
      {"2026-05-04T12:34:56", sekunde, 0},
      {"2026-05-04 12:34", Trenutak(2026, 5, 4, 12, 34, 0), 0},
      {"2026-05-04T12:34", Trenutak(2026, 5, 4, 12, 34, 0), 0},
      {"2026-05-04", Trenutak(2026, 5, 4, 0, 0, 0), 0},
  };
  for (const auto& s : slucajevi) {
    auto v = ParsirajVreme(s.tekst);
    ASSERT_TRUE(v) << s.tekst;
    EXPECT_EQ(v->utc, s.ocekivano) << s.tekst;
    EXPECT_EQ(v->pomak, s.pomak) << s.tekst;
  }
}

// Each must be rejected: empty text, month 13, 30 February, hour 25, ten fractional digits,
// slashes, an hours-only offset and a date without dashes.
TEST(Vreme, NepoznatTekstOstajeTekst) {
  for (const char* s : {"", "juče", "2026-13-01", "2026-02-30", "2026-05-04 25:00", "2026-05-04 12:34:56.1234567891",
                        "2026/05/04", "2026-05-04 12:34:56 +02", "20260504"}) {
    EXPECT_FALSE(ParsirajVreme(s)) << s;
  }
}

TEST(Vreme, UTCIDatumskiOblik) {
  // 23:30:15 UTC on 31 December with pomak 3600: UTCSekunde gives the UTC instant in whole
  // seconds, while DatumForma adds the hour first, which moves the date to 1 January 2027.
  auto v = model::Vreme{Trenutak(2026, 12, 31, 23, 30, 15, 500), 3600};
  EXPECT_EQ(UTCSekunde(v), "2026-12-31 23:30:15");
  EXPECT_EQ(DatumForma(v), "2027-01-01");
}

class BazaZaVreme : public SaZonom {
 protected:
  void SetUp() override {
    SaZonom::SetUp();
    // The process id and rand() in the file name keep the paths of concurrent test programs and
    // repeated runs apart.
    putanja_ = std::filesystem::temp_directory_path() /
               ("kalmo_vreme_" + std::to_string(::getpid()) + "_" + std::to_string(rand()) + ".db");
    baza_ = OtvoriDB(putanja_.string());
    auto v = baza_->Pozajmi();
    // One column for each declared type the reading rules distinguish: DATETIME, DATE, TEXT and
    // INTEGER.
    v->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, kada DATETIME, dan DATE, tekst TEXT, broj INTEGER)");
  }
  void TearDown() override {
    // The handle is released before the files go, and the -wal and -shm side files are removed
    // along with the database; TZ is restored last.
    baza_.reset();
    for (auto s : {"", "-wal", "-shm"}) std::filesystem::remove(putanja_.string() + s);
    SaZonom::TearDown();
  }
  std::filesystem::path putanja_;
  BazaPtr baza_;
};

TEST_F(BazaZaVreme, VezanoVremeSeVracaKaoIstiTrenutakADeklarisaniTipOdlucuje) {
  auto sada = model::Vreme::Sada();
  {
    // The block ends the insert statement and its borrowed connection before the row is read back.
    auto v = baza_->Pozajmi();
    SQLite::Statement ins(*v, "INSERT INTO t (kada, dan, tekst, broj) VALUES (?, '2026-05-04', ?, 7)");
    // The same instant goes in twice: bound as a time into kada, and as its plain written text
    // into the TEXT column.
    VeziVreme(ins, 1, sada);
    ins.bind(2, VremenskaVrednost(sada));
    ins.exec();
  }
  auto v = baza_->Pozajmi();
  SQLite::Statement st(*v, "SELECT kada, dan, tekst, MAX(kada), broj FROM t");
  ASSERT_TRUE(st.executeStep());
  // The DATETIME column gives back exactly the bound value; the DATE column reads as midnight UTC.
  EXPECT_EQ(Vreme(st, 0), sada);
  EXPECT_EQ(Vreme(st, 1).utc, Trenutak(2026, 5, 4, 0, 0, 0));
  // A TEXT column and an expression keep their text, even when it looks like a timestamp.
  EXPECT_THROW(Vreme(st, 2), Greska);
  // MAX(kada) is an expression with no declared type, so Vreme refuses it, yet its text still
  // parses to the same UTC instant.
  EXPECT_THROW(Vreme(st, 3), Greska);
  EXPECT_EQ(ParsirajVreme(Tekst(st, 3))->utc, sada.utc);
  // An INTEGER column is not read as a time either.
  EXPECT_THROW(Vreme(st, 4), Greska);
}

TEST_F(BazaZaVreme, PodrazumevanoTrenutnoVremeJeUTCOblik) {
  // Floored to whole seconds because CURRENT_TIMESTAMP carries no fraction; the two-second window
  // allows for the time between reading the clock and the insert.
  auto pre = floor<seconds>(system_clock::now());
  auto v = baza_->Pozajmi();
  v->exec("ALTER TABLE t ADD COLUMN unet DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP");
  v->exec("INSERT INTO t (broj) VALUES (1)");
  SQLite::Statement st(*v, "SELECT unet FROM t");
  ASSERT_TRUE(st.executeStep());
  auto procitano = Vreme(st, 0);
  EXPECT_GE(procitano.utc, pre);
  EXPECT_LE(procitano.utc, pre + seconds(2));
  // The default SQLite writes carries no zone, so it reads as UTC with a zero offset.
  EXPECT_EQ(procitano.pomak, 0);
}

}  // namespace
}  // namespace kalmo::sqlite
