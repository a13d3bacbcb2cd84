/*
 * Records each sign-in attempt and reads one user's attempts back, newest first. Each method
 * borrows a connection from the shared Baza for its statements and wraps any failure under its own
 * name. The list reader keeps preparing and reading in two try blocks, so a failure while reading
 * rows carries the extra ": scan" suffix.
 */
#include "db/sqlite/login_istorija.h"

#include <optional>

#include "db/sqlite/utils.h"
#include "model/greska.h"

namespace kalmo::sqlite {

// korisnik_id is optional and goes through VeziOpciono rather than a plain bind, so an attempt
// that has no user id can still be recorded.
void LoginIstorijsaRepo::Zabelezi(std::optional<std::int64_t> korisnik_id, const std::string& ip,
                                  const std::string& user_agent, bool uspeh, const std::string& razlog) const {
  try {
    auto veza = baza_->Pozajmi();
    SQLite::Statement st(*veza,
                         "INSERT INTO login_istorija (korisnik_id, ip, user_agent, uspeh, razlog) VALUES (?, ?, ?, ?, ?)");
    VeziOpciono(st, 1, korisnik_id);
    st.bind(2, ip);
    st.bind(3, user_agent);
    // Success is stored as 1 or 0; the reader counts only exactly 1 as success.
    st.bind(4, uspeh ? 1 : 0);
    st.bind(5, razlog);
    st.exec();
  } catch (...) {
    Omotaj("kalmo: LoginIstorijsaRepo.Zabeleži");
  }
}

std::vector<model::LoginPokusaj> LoginIstorijsaRepo::ListaZaKorisnika(std::int64_t korisnik_id,
                                                                      std::int64_t limit) const {
  std::vector<model::LoginPokusaj> lista;
  // The connection and statement are held in optionals so they outlive the first try block. The
  // connection is declared first, so the statement is destroyed before the connection is given
  // back.
  std::optional<Veza> veza;
  std::optional<SQLite::Statement> st;
  try {
    veza.emplace(baza_->Pozajmi());
    st.emplace(**veza,
               "SELECT id, korisnik_id, ip, user_agent, uspeh, razlog, vreme FROM login_istorija "
               "WHERE korisnik_id = ? ORDER BY vreme DESC, id DESC LIMIT ?");
    st->bind(1, static_cast<std::int64_t>(korisnik_id));
    // The limit is bound as given; a negative LIMIT in SQLite means no limit at all.
    st->bind(2, static_cast<std::int64_t>(limit));
  } catch (...) {
    Omotaj("kalmo: LoginIstorijsaRepo.ListaZaKorisnika");
  }
  try {
    // st is always set here, because a failure in the first block has already left the method
    // through Omotaj.
    while (st->executeStep()) {
      model::LoginPokusaj p;
      p.ID = st->getColumn(0).getInt64();
      p.KorisnikID = OpcioniCeo(*st, 1);
      p.IP = Tekst(*st, 2);
      p.UserAgent = Tekst(*st, 3);
      p.Uspeh = st->getColumn(4).getInt64() == 1;
      p.Razlog = Tekst(*st, 5);
      p.Vreme = Vreme(*st, 6);
      lista.push_back(std::move(p));
    }
  } catch (...) {
    Omotaj("kalmo: LoginIstorijsaRepo.ListaZaKorisnika: scan");
  }
  return lista;
}

}  // namespace kalmo::sqlite
