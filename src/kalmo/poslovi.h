#pragma once
// The two background threads: the automatic backup loop and the hourly clean-up of expired
// sessions and old sign-in attempts. Both use the database only under the Handler's read lock.

#include "handler/handler.h"

namespace kalmo::app {

// Copies kept: 2 in demo mode, otherwise the setting "backup_broj_kopija" (7 when unset).
int BrojKopija(sqlite::Baza& baza, bool demo);

// Deletes expired sessions and attempts older than 24 hours; errors are ignored.
void Ocisti(handler::Handler& h);

// Starts both threads; they run until the process ends.
void PokreniPozadinskePoslove(handler::Handler& h);

}  // namespace kalmo::app
