#pragma once
// Automatic backups of the database: a vacuumed copy made by SQLite itself while the program
// keeps running, kept in the folder "backups" with a fixed number of copies.

#include <filesystem>
#include <string>

#include "db/sqlite/baza.h"
#include "model/vreme.h"

namespace kalmo::app {

// A positive whole-number setting, or the default when it is missing, empty, not a plain
// decimal integer or not above 0.
int procitajIntPodesavanje(sqlite::Baza& baza, const std::string& kljuc, int podrazumevano);

// The automatic name for a moment in local time: "kalmo_YYYYMMDD_HHMMSS.db".
std::string ImeBackupa(const model::Vreme& kada);

// Makes one copy in `folder` (relative to the working directory, "backups" in production) and
// rotates. Does nothing when the database file does not exist. The folder is made readable only
// by its owner (0700) and so is every copy (0600): they hold password hashes and personal data.
// Every outcome is logged; nothing is thrown.
void napraviBackup(sqlite::Baza& baza, const std::string& putanja_baze, int zadrzati,
                   const std::filesystem::path& folder = "backups");

// Deletes the oldest "kalmo_*.db" files of the folder (by name, ascending) beyond `zadrzati`.
void ocistiStareBackupe(const std::filesystem::path& folder, int zadrzati);

// The hours to sleep between automatic backups: the setting, clamped to 1–720.
int IntervalBackupaSati(sqlite::Baza& baza);

}  // namespace kalmo::app
