/*
 * Binds C++ values to SQLite statement parameters and reads result columns back, mapping empty or
 * absent values to NULL and NULL back to empty or absent. Upit collects its SQL text and the
 * values of its "?" marks together through Dodaj. Vezi then binds them by position, so a statement
 * prepared from one Upit's Tekst() must be bound by that same Upit. Zapocni and Izvrsi pass any
 * failure to Omotaj with the caller's prefix.
 */
#include "db/sqlite/utils.h"

#include <SQLiteCpp/Column.h>

#include <type_traits>

#include "db/sqlite/vreme.h"
#include "model/greska.h"

namespace kalmo::sqlite {

// An empty string binds as NULL, and Tekst reads NULL back as "". A text meant to be stored as ''
// cannot be written through this helper.
void VeziTekstIliNull(SQLite::Statement& st, int indeks, const std::string& vrednost) {
  if (vrednost.empty()) {
    st.bind(indeks);
  } else {
    st.bind(indeks, vrednost);
  }
}

void VeziOpciono(SQLite::Statement& st, int indeks, const std::optional<std::int64_t>& vrednost) {
  if (vrednost) {
    st.bind(indeks, static_cast<std::int64_t>(*vrednost));
  } else {
    st.bind(indeks);
  }
}

void VeziOpciono(SQLite::Statement& st, int indeks, const std::optional<double>& vrednost) {
  if (vrednost) {
    st.bind(indeks, *vrednost);
  } else {
    st.bind(indeks);
  }
}

void VeziVreme(SQLite::Statement& st, int indeks, const model::Vreme& vrednost) {
  // Binds the text that VremenskaVrednost produces: the local wall time with its offset and zone,
  // not a number.
  st.bind(indeks, VremenskaVrednost(vrednost));
}

void VeziVreme(SQLite::Statement& st, int indeks, const std::optional<model::Vreme>& vrednost) {
  if (vrednost) {
    VeziVreme(st, indeks, *vrednost);
  } else {
    st.bind(indeks);
  }
}

std::string Tekst(SQLite::Statement& st, int kolona) {
  auto c = st.getColumn(kolona);
  return c.isNull() ? std::string() : c.getString();
}

std::optional<std::int64_t> OpcioniCeo(SQLite::Statement& st, int kolona) {
  auto c = st.getColumn(kolona);
  if (c.isNull()) return std::nullopt;
  return c.getInt64();
}

std::optional<double> OpcioniBroj(SQLite::Statement& st, int kolona) {
  auto c = st.getColumn(kolona);
  if (c.isNull()) return std::nullopt;
  return c.getDouble();
}

model::Vreme Vreme(SQLite::Statement& st, int kolona) {
  auto v = CitajVreme(st, kolona);
  // CitajVreme already throws for text it cannot parse, so its nullopt here can only mean NULL.
  if (!v) throw Greska("kolona " + std::string(st.getColumnName(kolona)) + ": NULL nije vreme");
  return *v;
}

Upit& Upit::Dodaj(std::string_view deo, std::initializer_list<Vrednost> vrednosti) {
  tekst_ += deo;
  // Values are appended in the order of this part's "?" marks, which keeps the positional pairing
  // that Vezi relies on. Returning *this lets calls be chained.
  vrednosti_.insert(vrednosti_.end(), vrednosti);
  return *this;
}

Transakcija Zapocni(Baza& baza, std::string_view prefiks) {
  try {
    return Transakcija(baza);
  } catch (...) {
    Omotaj(std::string(prefiks));
  }
}

void Izvrsi(Baza& baza, const Upit& upit, std::string_view prefiks) {
  try {
    // Borrowing, preparing, binding and executing all sit inside the try, so a failure at any of
    // these steps is wrapped with the same prefix.
    auto veza = baza.Pozajmi();
    auto st = veza.Pripremi(upit.Tekst());
    upit.Vezi(*st);
    st->exec();
  } catch (...) {
    Omotaj(std::string(prefiks));
  }
}

void Upit::Vezi(SQLite::Statement& st) const {
  // SQLite numbers parameters from 1, so the first collected value goes to ?1.
  int i = 1;
  for (const auto& v : vrednosti_) {
    std::visit(
        [&](const auto& x) {
          // The nullptr_t alternative binds NULL through the index-only bind. The int64, double
          // and string alternatives pick the matching typed bind overload.
          if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::nullptr_t>) {
            st.bind(i);
          } else {
            st.bind(i, x);
          }
        },
        v);
    ++i;
  }
}

}  // namespace kalmo::sqlite
