#pragma once
// The text forms of timestamps in the database.
//  - UTC seconds form "YYYY-MM-DD HH:MM:SS": column defaults, and code that formats it itself.
//  - time-value form "YYYY-MM-DD HH:MM:SS[.fraction] ±hhmm ZONE": every timestamp bound as a
//    value, in the process's local zone. Older databases may also carry " m=+…" after it.
//  - date form "YYYY-MM-DD": business dates.

#include <SQLiteCpp/Statement.h>

#include <optional>
#include <string>
#include <string_view>

#include "model/vreme.h"

namespace kalmo::sqlite {

std::string VremenskaVrednost(const model::Vreme& v);
std::string UTCSekunde(const model::Vreme& v);
std::string DatumForma(const model::Vreme& v);

// Reads text in any stored form: the time-value form keeps its written offset; the other
// layouts (with "T" or a space, optional fraction, optional "±hh:mm", a trailing "Z" dropped,
// down to a bare date) are read as UTC unless they carry an offset. nullopt when none fits.
std::optional<model::Vreme> ParsirajVreme(std::string_view tekst);

// True for the declared types DATE, DATETIME and TIMESTAMP (any letter case).
bool VremenskiTip(const char* deklarisani_tip);

// A timestamp column of a result row: nullopt for NULL. The text is read as a timestamp
// only when the column is declared DATE, DATETIME or TIMESTAMP; text in no known form, an
// integer, or a column without such a type throws Greska "kolona …: …" (callers wrap it as a
// scan error).
std::optional<model::Vreme> CitajVreme(SQLite::Statement& st, int kolona);

}  // namespace kalmo::sqlite
