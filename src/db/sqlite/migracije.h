#pragma once
// Applies the numbered scripts of the "migrations" folder once each, in name order.

#include "db/sqlite/baza.h"
#include "res/fs.h"

namespace kalmo::sqlite {

// Each script runs in its own transaction together with its row in "migracije", with foreign
// keys off (a table rebuild drops the old table, which must not fire ON DELETE actions) and a
// foreign-key check before the commit. An "ALTER TABLE … ADD COLUMN" of a column that already
// exists is skipped with a warning and the rest of the script still runs.
// Throws Greska "kalmo: PokreniMigracije: …"; a failed script leaves nothing of itself behind.
void PokreniMigracije(Baza& baza, const res::FajlSistem& fs);

}  // namespace kalmo::sqlite
