/*
 * Checks the maintenance jobs on the full application fixture. Ocisti deletes expired sessions and
 * sign-in attempts older than a cutoff between 23 and 25 hours. BrojKopija reads the copy count
 * setting, caps it at two in demo mode and falls back to seven for zero.
 */
#include "kalmo/poslovi.h"

#include <gtest/gtest.h>

#include "db/sqlite/podesavanja.h"
#include "db/sqlite/vreme.h"
#include "kalmo/aplikacija.h"

namespace kalmo::test {
namespace {

using namespace std::chrono;

class Poslovi : public Aplikacija {};

TEST_F(Poslovi, CiscenjeBriseIstekleSesijeIStarePokusaje) {
  auto k = NoviKorisnik("marko", "tajna1234", "radnik");
  auto sada = model::Vreme::Sada();
  // pre(d) is d before now; a negative d gives a future time, so pre(-hours(1)) is one hour ahead.
  auto pre = [&](nanoseconds d) {
    auto v = sada;
    v.utc -= d;
    return v;
  };
  h_->SesijeRepo->Kreiraj(k.ID, "istekla", pre(seconds(1)), true);
  h_->SesijeRepo->Kreiraj(k.ID, "vazeca", pre(-hours(1)), true);
  // The 25-hour-old attempt is deleted and the 23-hour-old one stays.
  for (auto d : {hours(25), hours(23)}) {
    Upisi("INSERT INTO pokusaji_prijave (ip, uspeh, vreme) VALUES ('1.2.3.4', 0, ?)", {sqlite::UTCSekunde(pre(d))});
  }
  app::Ocisti(*h_);
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM sesije"), 1);
  EXPECT_NO_THROW(h_->SesijeRepo->DohvatiPoTokenu("vazeca"));
  EXPECT_EQ(Broj("SELECT COUNT(*) FROM pokusaji_prijave"), 1);
}

TEST_F(Poslovi, BrojKopijaUDemuJeDva) {
  sqlite::SacuvajPodesavanje(*baza_, "backup_broj_kopija", "10");
  EXPECT_EQ(app::BrojKopija(*baza_, false), 10);
  EXPECT_EQ(app::BrojKopija(*baza_, true), 2);
  sqlite::SacuvajPodesavanje(*baza_, "backup_broj_kopija", "0");
  EXPECT_EQ(app::BrojKopija(*baza_, false), 7);
}

}  // namespace
}  // namespace kalmo::test
