/*
 * Runs two detached background loops that hold the Handler by reference and reach the database
 * only through SaBazom. One sleeps for the configured interval, then makes a backup. The other
 * clears expired sessions and old sign-in attempts every hour.
 */
#include "kalmo/poslovi.h"

#include <chrono>
#include <thread>

#include "kalmo/backup.h"

namespace kalmo::app {

int BrojKopija(sqlite::Baza& baza, bool demo) { return demo ? 2 : procitajIntPodesavanje(baza, "backup_broj_kopija", 7); }

void Ocisti(handler::Handler& h) {
  h.SaBazom([&](sqlite::Baza&) {
    // Each delete has its own try, so a failure in one still lets the other run.
    try {
      h.SesijeRepo->ObrisiIstekle();
    } catch (const std::exception&) {
    }
    try {
      auto pre = model::Vreme::Sada();
      pre.utc -= std::chrono::hours(24);
      h.PokusajiRepo->ObrisiStare(pre);
    } catch (const std::exception&) {
    }
  });
}

void PokreniPozadinskePoslove(handler::Handler& h) {
  std::thread([&h] {
    for (;;) {
      int sati = 24;
      h.SaBazom([&](sqlite::Baza& baza) { sati = IntervalBackupaSati(baza); });
      std::this_thread::sleep_for(std::chrono::hours(sati));
      h.SaBazom([&](sqlite::Baza& baza) { napraviBackup(baza, h.PutanjaBaze, BrojKopija(baza, h.JelDemo)); });
    }
  }).detach();
  std::thread([&h] {
    // The first round comes an hour after start, not at start.
    auto sledeci = std::chrono::steady_clock::now();
    for (;;) {
      // The deadline moves by a fixed hour, so time spent in Ocisti does not shift later rounds.
      sledeci += std::chrono::hours(1);
      std::this_thread::sleep_until(sledeci);
      Ocisti(h);
    }
  }).detach();
}

}  // namespace kalmo::app
