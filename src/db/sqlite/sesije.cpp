/*
 * Keeps sign-in sessions keyed by a digest of the token: every method passes the caller's token
 * through auth::DigestTokena before binding it. A session carries an expiry, a flag for a
 * confirmed second factor, and a one-time flash message. UzmiFlash reads and clears that message
 * in a single transaction.
 */
#include "db/sqlite/sesije.h"

#include "auth/kripto.h"
#include "db/greske.h"
#include "db/sqlite/utils.h"
#include "db/sqlite/vreme.h"

namespace kalmo::sqlite {

void SesijeRepo::Kreiraj(std::int64_t korisnik_id, const std::string& token, const model::Vreme& istek,
                         bool totp_potvrdjeno) const {
  try {
    auto veza = baza_->Pozajmi();
    SQLite::Statement st(*veza,
                         "INSERT INTO sesije (korisnik_id, token, totp_potvrdjeno, datum_isteka) VALUES (?, ?, ?, ?)");
    st.bind(1, static_cast<std::int64_t>(korisnik_id));
    // Only the digest is written, so the token itself is never stored in the table.
    st.bind(2, auth::DigestTokena(token));
    st.bind(3, totp_potvrdjeno ? 1 : 0);
    VeziVreme(st, 4, istek);
    st.exec();
  } catch (...) {
    Omotaj("kalmo: sesije.Kreiraj");
  }
}

model::Sesija SesijeRepo::DohvatiPoTokenu(const std::string& token) const {
  try {
    auto veza = baza_->Pozajmi();
    SQLite::Statement st(*veza,
                         "SELECT id, korisnik_id, totp_potvrdjeno, datum_isteka, datum_kreiranja FROM sesije "
                         "WHERE token = ?");
    st.bind(1, auth::DigestTokena(token));
    // An unknown token throws inside the try block and is wrapped like any other failure.
    if (!st.executeStep()) throw db::ErrNemaRedova();
    model::Sesija s;
    s.ID = st.getColumn(0).getInt64();
    s.KorisnikID = st.getColumn(1).getInt64();
    // The row holds only the digest, so the token is filled in from the argument.
    s.Token = token;
    // Only exactly 1 counts as confirmed.
    s.TotpPotvrdjeno = st.getColumn(2).getInt64() == 1;
    s.DatumIsteka = Vreme(st, 3);
    s.DatumKreiranja = Vreme(st, 4);
    return s;
  } catch (...) {
    Omotaj("kalmo: sesije.DohvatiPoTokenu");
  }
}

void SesijeRepo::PotvrdiTotp(const std::string& token, const model::Vreme& novi_istek) const {
  try {
    auto veza = baza_->Pozajmi();
    // An unknown token changes no row; the count from exec is not checked, so this is not an
    // error.
    SQLite::Statement st(*veza, "UPDATE sesije SET totp_potvrdjeno = 1, datum_isteka = ? WHERE token = ?");
    VeziVreme(st, 1, novi_istek);
    st.bind(2, auth::DigestTokena(token));
    st.exec();
  } catch (...) {
    Omotaj("kalmo: sesije.PotvrdiTotp");
  }
}

void SesijeRepo::Obrisi(const std::string& token) const {
  try {
    auto veza = baza_->Pozajmi();
    SQLite::Statement st(*veza, "DELETE FROM sesije WHERE token = ?");
    st.bind(1, auth::DigestTokena(token));
    st.exec();
  } catch (...) {
    Omotaj("kalmo: sesije.Obrisi");
  }
}

void SesijeRepo::ObrisiIstekle() const {
  try {
    auto veza = baza_->Pozajmi();
    // Both sides in the time-value form, compared as text.
    SQLite::Statement st(*veza, "DELETE FROM sesije WHERE datum_isteka < ?");
    // The comparison is strict, so a session that expires exactly now is kept.
    VeziVreme(st, 1, model::Vreme::Sada());
    st.exec();
  } catch (...) {
    Omotaj("kalmo: sesije.ObrisiIstekle");
  }
}

void SesijeRepo::SacuvajFlash(const std::string& token, const std::string& json) const {
  try {
    auto veza = baza_->Pozajmi();
    SQLite::Statement st(*veza, "UPDATE sesije SET flash = ? WHERE token = ?");
    // Replaces any earlier flash that has not been read yet.
    st.bind(1, json);
    st.bind(2, auth::DigestTokena(token));
    st.exec();
  } catch (...) {
    Omotaj("kalmo: sesije.SacuvajFlash");
  }
}

std::optional<std::string> SesijeRepo::UzmiFlash(const std::string& token) const {
  try {
    // Computed once and used by both the read and the clear.
    const std::string digest = auth::DigestTokena(token);
    // IMMEDIATE: the second of two simultaneous readers waits until the first has cleared it.
    Transakcija tx(*baza_);
    std::string poruka;
    {
      SQLite::Statement st(tx.db(), "SELECT flash FROM sesije WHERE token = ?");
      st.bind(1, digest);
      // With no session for the token, the method returns without committing, so the transaction
      // ends uncommitted.
      if (!st.executeStep()) return std::nullopt;
      poruka = Tekst(st, 0);
    }
    // An empty flash counts as none, and nothing is written.
    if (poruka.empty()) return std::nullopt;
    SQLite::Statement st(tx.db(), "UPDATE sesije SET flash = NULL WHERE token = ?");
    st.bind(1, digest);
    st.exec();
    // The clear is committed before the message is returned, so each message is handed out only
    // once.
    tx.Potvrdi();
    return poruka;
  } catch (...) {
    Omotaj("kalmo: sesije.UzmiFlash");
  }
}

}  // namespace kalmo::sqlite
