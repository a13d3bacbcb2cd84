#pragma once
// Small helpers shared by the SQLite stores for binding and reading values.

#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <string>

#include "model/vreme.h"

namespace kalmo::sqlite {

// Empty optional texts are stored as NULL (unique indexes allow many NULLs, not many '').
void VeziTekstIliNull(SQLite::Statement& st, int indeks, const std::string& vrednost);
void VeziOpciono(SQLite::Statement& st, int indeks, const std::optional<std::int64_t>& vrednost);
void VeziOpciono(SQLite::Statement& st, int indeks, const std::optional<double>& vrednost);
// A timestamp bound as a value: written in the time-value form.
void VeziVreme(SQLite::Statement& st, int indeks, const model::Vreme& vrednost);
void VeziVreme(SQLite::Statement& st, int indeks, const std::optional<model::Vreme>& vrednost);

// NULL reads back as the empty text.
std::string Tekst(SQLite::Statement& st, int kolona);
std::optional<std::int64_t> OpcioniCeo(SQLite::Statement& st, int kolona);
std::optional<double> OpcioniBroj(SQLite::Statement& st, int kolona);
// A timestamp column that must not be NULL (throws Greska "scan: …").
model::Vreme Vreme(SQLite::Statement& st, int kolona);

}  // namespace kalmo::sqlite
