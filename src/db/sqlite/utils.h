#pragma once
// Small helpers shared by the SQLite stores for binding and reading values.

#include <SQLiteCpp/Statement.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "db/sqlite/baza.h"
#include "model/greska.h"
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
// A timestamp column that must not be NULL (throws Greska "kolona …: …"; callers wrap it as a
// scan error).
model::Vreme Vreme(SQLite::Statement& st, int kolona);

// A statement built from a fixed base ("… WHERE 1=1") and appended parts. The values of each
// part's "?" travel beside the text and are bound in order: outside text never becomes SQL.
class Upit {
 public:
  // nullptr is NULL.
  using Vrednost = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
  // An absent optional value as NULL.
  template <class T>
  static Vrednost Opciono(const std::optional<T>& v) {
    return v ? Vrednost(*v) : Vrednost(nullptr);
  }

  explicit Upit(std::string osnova, std::initializer_list<Vrednost> vrednosti = {})
      : tekst_(std::move(osnova)), vrednosti_(vrednosti) {}
  Upit& Dodaj(std::string_view deo, std::initializer_list<Vrednost> vrednosti = {});
  const std::string& Tekst() const { return tekst_; }
  // Binds the collected values to parameters 1, 2, … of a statement prepared from Tekst().
  void Vezi(SQLite::Statement& st) const;

 private:
  std::string tekst_;
  std::vector<Vrednost> vrednosti_;
};

// Begins a writing transaction; a failure is wrapped with the prefix (the operation's own,
// with its ": begin" step).
Transakcija Zapocni(Baza& baza, std::string_view prefiks);

// Runs one statement on a borrowed connection; any failure is wrapped with the prefix.
void Izvrsi(Baza& baza, const Upit& upit, std::string_view prefiks);

// Runs a query on a borrowed connection and reads every row with `citaj`. A failure to
// prepare, bind or step is wrapped with the prefix, a row that cannot be read with the prefix
// and ": scan"; either way nothing partial is returned.
template <class Citac>
auto CitajRedove(Baza& baza, const Upit& upit, std::string_view prefiks, Citac&& citaj) {
  std::vector<std::decay_t<decltype(citaj(std::declval<SQLite::Statement&>()))>> redovi;
  bool red = false;
  try {
    auto veza = baza.Pozajmi();
    auto st = veza.Pripremi(upit.Tekst());
    upit.Vezi(*st);
    while (st->executeStep()) {
      red = true;
      redovi.push_back(citaj(*st));
      red = false;
    }
  } catch (...) {
    Omotaj(red ? std::string(prefiks) + ": scan" : std::string(prefiks));
  }
  return redovi;
}

}  // namespace kalmo::sqlite
