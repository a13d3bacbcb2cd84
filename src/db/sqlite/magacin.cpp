/*
 * Writes stock-journal rows inside a caller's transaction and lists them, newest first, joined
 * with the article's name. The writer prepares its insert through the transaction. The reader
 * builds its query in pieces with Upit and leaves stepping and row mapping to CitajRedove.
 */
#include "db/sqlite/magacin.h"

#include "db/sqlite/utils.h"

namespace kalmo::sqlite {

void zabeleziMagacinPromenu(Transakcija& tx, const model::MagacinskaPromena& p) {
  try {
    auto st = tx.Pripremi(
        "INSERT INTO magacinske_promene (artikal_id, tip_promene, promena_kolicine, stanje_pre, stanje_posle, "
        "referentni_id, korisnik_id, napomena) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    st->bind(1, p.ArtikalID);
    st->bind(2, p.TipPromene);
    st->bind(3, p.PromenaKolicine);
    st->bind(4, p.StanjePre);
    st->bind(5, p.StanjePosle);
    st->bind(6, p.ReferentniID);
    VeziOpciono(*st, 7, p.KorisnikID);
    VeziTekstIliNull(*st, 8, p.Napomena);
    st->exec();
  } catch (...) {
    Omotaj("kalmo: zabeleziMagacinPromenu");
  }
}

std::vector<model::MagacinskaPromenaSaDetaljem> MagacinskePromeneRepo::Lista(std::optional<std::int64_t> artikal_id,
                                                                              std::int64_t limit) const {
  constexpr std::string_view p = "kalmo: MagacinskePromeneRepo.Lista";
  Upit u(
      "SELECT mp.id, mp.artikal_id, a.naziv, mp.tip_promene, mp.referentni_id, mp.promena_kolicine, "
      "mp.stanje_pre, mp.stanje_posle, mp.korisnik_id, mp.napomena, mp.datum "
      "FROM magacinske_promene mp JOIN artikli a ON a.id = mp.artikal_id WHERE 1=1");
  // WHERE 1=1 lets every optional filter start with AND. Without artikal_id, the rows of all
  // articles are listed. A limit of 0 or less becomes 100, so Lista(nullopt, 0) returns at most
  // the 100 newest rows, while a limit of 20 stays 20.
  if (artikal_id) u.Dodaj(" AND mp.artikal_id = ?", {*artikal_id});
  // Rows of the same second keep the order they were written in.
  u.Dodaj(" ORDER BY mp.datum DESC, mp.id DESC LIMIT ?", {limit > 0 ? limit : 100});

  // The inner join leaves out journal rows whose article is missing from artikli.
  return CitajRedove(*baza_, u, p, [](SQLite::Statement& r) {
    model::MagacinskaPromenaSaDetaljem m;
    m.ID = r.getColumn(0).getInt64();
    m.ArtikalID = r.getColumn(1).getInt64();
    m.ArtikalNaziv = Tekst(r, 2);
    m.TipPromene = Tekst(r, 3);
    m.ReferentniID = r.getColumn(4).getInt64();
    m.PromenaKolicine = r.getColumn(5).getInt64();
    m.StanjePre = r.getColumn(6).getInt64();
    m.StanjePosle = r.getColumn(7).getInt64();
    // The user id is optional and is read through OpcioniCeo, matching the optional bind on write.
    m.KorisnikID = OpcioniCeo(r, 8);
    m.Napomena = Tekst(r, 9);
    m.Datum = Vreme(r, 10);
    return m;
  });
}

}  // namespace kalmo::sqlite
