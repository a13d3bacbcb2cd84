/*
 * Reads and writes the key–value settings, with each call borrowing one connection. A missing key
 * is thrown inside the try block, so it gets wrapped with the key just like any other failure.
 * Reading all the settings keeps preparing and reading rows apart, and row failures get a ": scan"
 * suffix.
 */
#include "db/sqlite/podesavanja.h"

#include <optional>

#include "db/greske.h"

namespace kalmo::sqlite {

std::string DohvatiPodesavanje(Baza& baza, const std::string& kljuc) {
  try {
    auto veza = baza.Pozajmi();
    SQLite::Statement st(*veza, "SELECT vrednost FROM podesavanja WHERE kljuc = ?");
    st.bind(1, kljuc);
    // Throwing here, not returning, lets Omotaj attach the key name to the error.
    if (!st.executeStep()) throw db::ErrNemaRedova();
    return st.getColumn(0).getString();
  } catch (...) {
    Omotaj("kalmo: DohvatiPodesavanje: " + kljuc);
  }
}

void SacuvajPodesavanje(Baza& baza, const std::string& kljuc, const std::string& vrednost) {
  try {
    auto veza = baza.Pozajmi();
    // ON CONFLICT(kljuc) works only if kljuc carries a uniqueness constraint. With one, each key
    // keeps a single row.
    SQLite::Statement st(*veza,
                         "INSERT INTO podesavanja (kljuc, vrednost) VALUES (?, ?) "
                         "ON CONFLICT(kljuc) DO UPDATE SET vrednost = excluded.vrednost");
    st.bind(1, kljuc);
    st.bind(2, vrednost);
    st.exec();
  } catch (...) {
    Omotaj("kalmo: SacuvajPodesavanje: " + kljuc);
  }
}

std::map<std::string, std::string> DohvatiSvaPodesavanja(Baza& baza) {
  std::map<std::string, std::string> sva;
  std::optional<Veza> veza;
  std::optional<SQLite::Statement> st;
  try {
    veza.emplace(baza.Pozajmi());
    st.emplace(**veza, "SELECT kljuc, vrednost FROM podesavanja");
  } catch (...) {
    Omotaj("kalmo: DohvatiSvaPodesavanja");
  }
  try {
    while (st->executeStep()) {
      // operator[] overwrites, so if a key ever came back twice the later row's value would win.
      sva[st->getColumn(0).getString()] = st->getColumn(1).getString();
    }
  } catch (...) {
    Omotaj("kalmo: DohvatiSvaPodesavanja: scan");
  }
  return sva;
}

}  // namespace kalmo::sqlite
