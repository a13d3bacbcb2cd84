/*
 * Stores, spends, counts and deletes a user's backup codes, which are kept only as hashes. Zameni
 * swaps the whole set inside one transaction. Iskoristi first copies the unused hashes out, then
 * compares them with no connection held, then spends a match with a guarded update on a fresh
 * connection.
 */
#include "db/sqlite/rezervni_kodovi.h"

#include <utility>

#include "auth/auth.h"
#include "db/sqlite/utils.h"
#include "model/greska.h"

namespace kalmo::sqlite {

void RezervniKodoviRepo::Zameni(std::int64_t korisnik_id, const std::vector<std::string>& hesovi) const {
  try {
    // The delete and the inserts share one transaction, committed only at the end, so a failure
    // midway leaves the old set in place rather than a mix.
    Transakcija tx(*baza_);
    {
      // Kept in its own block, so the delete statement is finished before the insert is prepared.
      SQLite::Statement st(tx.db(), "DELETE FROM rezervni_kodovi WHERE korisnik_id = ?");
      st.bind(1, static_cast<std::int64_t>(korisnik_id));
      st.exec();
    }
    // Prepared once and reused for every hash. An empty list leaves the user with no codes, and
    // that is still committed.
    SQLite::Statement st(tx.db(), "INSERT INTO rezervni_kodovi (korisnik_id, kod_hash, iskoriscen) VALUES (?, ?, 0)");
    for (const auto& hash : hesovi) {
      // A statement that has run must be reset before it can be bound and run again.
      st.reset();
      st.bind(1, static_cast<std::int64_t>(korisnik_id));
      st.bind(2, hash);
      st.exec();
    }
    tx.Potvrdi();
  } catch (...) {
    Omotaj("kalmo: rezervni.Zameni");
  }
}

bool RezervniKodoviRepo::Iskoristi(std::int64_t korisnik_id, const std::string& kod) const {
  try {
    // The id and hash pairs are copied out, so the reading connection is released before any
    // comparison starts.
    std::vector<std::pair<std::int64_t, std::string>> neiskorisceni;
    {
      auto veza = baza_->Pozajmi();
      SQLite::Statement st(*veza, "SELECT id, kod_hash FROM rezervni_kodovi WHERE korisnik_id = ? AND iskoriscen = 0");
      st.bind(1, static_cast<std::int64_t>(korisnik_id));
      while (st.executeStep()) neiskorisceni.emplace_back(st.getColumn(0).getInt64(), Tekst(st, 1));
    }
    // bcrypt takes a while: no connection is held during the comparisons.
    for (const auto& [id, hash] : neiskorisceni) {
      if (!auth::ProveriLozinku(hash, kod)) continue;
      auto veza = baza_->Pozajmi();
      SQLite::Statement st(*veza,
                           "UPDATE rezervni_kodovi SET iskoriscen = 1, datum_koriscenja = ? WHERE id = ? AND iskoriscen = 0");
      VeziVreme(st, 1, model::Vreme::Sada());
      st.bind(2, static_cast<std::int64_t>(id));
      // Returns on the first matching hash without trying the rest, even when the update changed
      // no row.
      return st.exec() == 1;
    }
    return false;
  } catch (...) {
    Omotaj("kalmo: rezervni.Iskoristi");
  }
}

std::int64_t RezervniKodoviRepo::BrojPreostalih(std::int64_t korisnik_id) const {
  try {
    auto veza = baza_->Pozajmi();
    SQLite::Statement st(*veza, "SELECT COUNT(*) FROM rezervni_kodovi WHERE korisnik_id = ? AND iskoriscen = 0");
    st.bind(1, static_cast<std::int64_t>(korisnik_id));
    st.executeStep();
    // COUNT always gives one row, so the step's result is not checked.
    return st.getColumn(0).getInt64();
  } catch (...) {
    Omotaj("kalmo: rezervni.BrojPreostalih");
  }
}

void RezervniKodoviRepo::Obrisi(std::int64_t korisnik_id) const {
  try {
    auto veza = baza_->Pozajmi();
    SQLite::Statement st(*veza, "DELETE FROM rezervni_kodovi WHERE korisnik_id = ?");
    st.bind(1, static_cast<std::int64_t>(korisnik_id));
    st.exec();
  } catch (...) {
    Omotaj("kalmo: rezervni.Obrisi");
  }
}

}  // namespace kalmo::sqlite
