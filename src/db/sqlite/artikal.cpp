/*
 * Stores articles and their supplier links in SQLite behind ArtikalRepository. Single statements
 * go through the CitajRedove and Izvrsi helpers with an error prefix. Methods that need a
 * statement of their own borrow a pooled connection from baza_ and pass any failure to Omotaj with
 * their prefix. CitajArtikal reads columns by position, so kKoloneArtikla, kBrojKolonaArtikla and
 * every SELECT using them must stay in step, and VeziUpisiva's fourteen positions must match both
 * the INSERT and the UPDATE. Multi-step writes run in one transaction from Zapocni and take effect
 * only when Potvrdi commits.
 */
#include "db/sqlite/artikal.h"

#include <sqlite3.h>

#include "db/greske.h"
#include "db/sqlite/magacin.h"
#include "db/sqlite/utils.h"

namespace kalmo::sqlite {

namespace {

// The article columns in the order CitajArtikal reads them.
const std::string kKoloneArtikla =
    "a.id, a.kategorija_id, a.sifra, a.barkod, a.naziv, a.opis, a.tip, a.jedinica_mere, a.kolicina, a.kolicina_min, "
    "a.lokacija, a.nabavna_cena, a.prodajna_cena, a.pdv_stopa, a.marza, a.napomena, a.datum_unosa, a.arhiviran";
// The number of columns in kKoloneArtikla (indexes 0 to 17), and so the index of the first extra
// column Lista selects after them.
constexpr int kBrojKolonaArtikla = 18;

void CitajArtikal(SQLite::Statement& r, model::Artikal& a) {
  a.ID = r.getColumn(0).getInt64();
  a.KategorijaID = OpcioniCeo(r, 1);
  a.Sifra = Tekst(r, 2);
  a.Barkod = Tekst(r, 3);
  a.Naziv = Tekst(r, 4);
  a.Opis = Tekst(r, 5);
  a.Tip = Tekst(r, 6);
  a.JedinicaMere = Tekst(r, 7);
  a.Kolicina = r.getColumn(8).getInt64();
  a.KolicinMin = r.getColumn(9).getInt64();
  a.Lokacija = Tekst(r, 10);
  a.NabavnaCena = r.getColumn(11).getDouble();
  a.ProdajnaCena = r.getColumn(12).getDouble();
  a.PdvStopa = r.getColumn(13).getDouble();
  a.Marza = OpcioniBroj(r, 14);
  a.Napomena = Tekst(r, 15);
  a.DatumUnosa = Vreme(r, 16);
  // Only the value 1 counts as archived; any other stored value reads as active.
  a.Arhiviran = r.getColumn(17).getInt64() == 1;
}

// The list and its count share the join and the conditions, so they always agree.
Upit UpitListe(std::string osnova, const model::ArtikalFilter& f) {
  // "WHERE 1=1" lets every optional condition below start with " AND", whichever of them apply.
  Upit u(std::move(osnova) + " FROM artikli a LEFT JOIN kategorije k ON k.id = a.kategorija_id WHERE 1=1");
  if (!f.Pretraga.empty()) {
    // Taken as typed: "%" and "_" in the term act as wildcards.
    std::string uzorak = "%" + f.Pretraga + "%";
    u.Dodaj(" AND (a.naziv LIKE ? OR a.sifra LIKE ? OR a.barkod LIKE ? OR a.lokacija LIKE ? OR k.naziv LIKE ?)",
            {uzorak, uzorak, uzorak, uzorak, uzorak});
  }
  if (f.KategorijaID) u.Dodaj(" AND a.kategorija_id = ?", {*f.KategorijaID});
  // Critical means a product or an untyped article at or below its minimum: quantity 3 with
  // minimum 3 is included, 4 with minimum 3 is not.
  if (f.SamoKriticni) u.Dodaj(" AND (a.tip = 'proizvod' OR a.tip = '') AND a.kolicina <= a.kolicina_min");
  // Archived and active articles are never listed together; the flag picks one set.
  u.Dodaj(f.Arhivirani ? " AND a.arhiviran = 1" : " AND a.arhiviran = 0");
  return u;
}

// The fourteen columns the program writes, in the order VeziUpisiva binds them.
void VeziUpisiva(SQLite::Statement& st, const model::Artikal& a) {
  VeziOpciono(st, 1, a.KategorijaID);
  // Empty codes are NULL: the unique indexes allow many NULLs but only one ''.
  VeziTekstIliNull(st, 2, a.Sifra);
  VeziTekstIliNull(st, 3, a.Barkod);
  st.bind(4, a.Naziv);
  st.bind(5, a.Opis);
  st.bind(6, a.Tip);
  st.bind(7, a.JedinicaMere);
  st.bind(8, a.Kolicina);
  st.bind(9, a.KolicinMin);
  st.bind(10, a.Lokacija);
  st.bind(11, a.NabavnaCena);
  st.bind(12, a.ProdajnaCena);
  VeziOpciono(st, 13, a.Marza);
  st.bind(14, a.Napomena);
}

}  // namespace

std::vector<model::ArtikalSaKategorijom> ArtikalRepo::Lista(const model::ArtikalFilter& f) const {
  // COALESCE gives an article without a category an empty name, while the category's margin stays
  // NULL for OpcioniBroj.
  Upit u = UpitListe(
      "SELECT " + kKoloneArtikla + ", COALESCE(k.naziv, '') AS kategorija_naziv, k.marza AS kategorija_marza", f);
  u.Dodaj(" ORDER BY a.naziv ASC");
  // A Limit of 0 or less returns every row. OFFSET is added only after a LIMIT, since SQLite's
  // syntax needs LIMIT first, so an Offset without a Limit is ignored.
  if (f.Limit > 0) {
    u.Dodaj(" LIMIT ?", {f.Limit});
    if (f.Offset > 0) u.Dodaj(" OFFSET ?", {f.Offset});
  }
  return CitajRedove(*baza_, u, "kalmo: ArtikalRepo.Lista", [](SQLite::Statement& r) {
    model::ArtikalSaKategorijom a;
    CitajArtikal(r, a);
    // The two extra columns sit at 18 and 19, right after the article's own.
    a.KategorijaNaziv = Tekst(r, kBrojKolonaArtikla);
    a.KategorijaMarza = OpcioniBroj(r, kBrojKolonaArtikla + 1);
    a.KriticnaZaliha = model::KriticnaZaliha(a);
    return a;
  });
}

std::int64_t ArtikalRepo::PrebrojiPoFilteru(const model::ArtikalFilter& f) const {
  auto broj = CitajRedove(*baza_, UpitListe("SELECT COUNT(*)", f), "kalmo: ArtikalRepo.PrebrojiPoFilteru",
                          [](SQLite::Statement& r) { return r.getColumn(0).getInt64(); });
  return broj.front();  // COUNT(*) always gives one row
}

model::Artikal ArtikalRepo::DohvatiID(std::int64_t id) const {
  try {
    auto veza = baza_->Pozajmi();
    // Built once on first use. It selects from articles alone, without the category join the list
    // uses.
    static const std::string sql = "SELECT " + kKoloneArtikla + " FROM artikli a WHERE a.id = ?";
    auto st = veza.Pripremi(sql);
    st->bind(1, id);
    // A missing id throws ErrNemaRedova, which Omotaj wraps while keeping its type.
    if (!st->executeStep()) throw db::ErrNemaRedova();
    model::Artikal a;
    CitajArtikal(*st, a);
    return a;
  } catch (...) {
    Omotaj("kalmo: ArtikalRepo.DohvatiID");
  }
}

std::int64_t ArtikalRepo::Kreiraj(const model::Artikal& a) const {
  try {
    auto veza = baza_->Pozajmi();
    auto st = veza.Pripremi(
        "INSERT INTO artikli (kategorija_id, sifra, barkod, naziv, opis, tip, jedinica_mere, kolicina, kolicina_min, "
        "lokacija, nabavna_cena, prodajna_cena, marza, napomena) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The VAT rate, entry date and archive flag are not in the column list, so they take their
    // column defaults.
    VeziUpisiva(*st, a);
    st->exec();
    // Read on the same connection, before it goes back to the pool.
    return veza->getLastInsertRowid();
  } catch (...) {
    Omotaj("kalmo: ArtikalRepo.Kreiraj");
  }
}

void ArtikalRepo::Izmeni(const model::Artikal& a) const {
  try {
    auto veza = baza_->Pozajmi();
    auto st = veza.Pripremi(
        "UPDATE artikli SET kategorija_id = ?, sifra = ?, barkod = ?, naziv = ?, opis = ?, tip = ?, jedinica_mere = ?, "
        "kolicina = ?, kolicina_min = ?, lokacija = ?, nabavna_cena = ?, prodajna_cena = ?, marza = ?, napomena = ? "
        "WHERE id = ?");
    VeziUpisiva(*st, a);
    // The id goes in position 15, right after VeziUpisiva's fourteen.
    st->bind(15, a.ID);
    st->exec();
  } catch (...) {
    Omotaj("kalmo: ArtikalRepo.Izmeni");
  }
}

std::string ArtikalRepo::SledecaSifra(std::optional<std::int64_t> kategorija_id) const {
  constexpr std::string_view p = "kalmo: ArtikalRepo.SledecaSifra";
  std::string prefiks = "ART";
  if (kategorija_id) {
    // The category's own code when it has one; any failure to read it keeps "ART".
    try {
      // A query failure or an unknown category falls to the empty catch below and keeps "ART".
      auto kod = CitajRedove(*baza_, Upit("SELECT kod FROM kategorije WHERE id = ?", {*kategorija_id}), p,
                             [](SQLite::Statement& r) { return Tekst(r, 0); });
      // A category whose code is NULL or empty also keeps "ART".
      if (!kod.empty() && !kod.front().empty()) prefiks = kod.front();
    } catch (const std::exception&) {
    }
  }
  // LIKE ignores ASCII letter case, so "komp-0007" counts for the prefix KOMP; archived
  // articles count too, their codes are still taken.
  auto sifre = CitajRedove(*baza_, Upit("SELECT sifra FROM artikli WHERE sifra LIKE ?", {prefiks + "-%"}),
                           p, [](SQLite::Statement& r) { return Tekst(r, 0); });
  return model::SledecaSifra(prefiks, sifre);
}

void ArtikalRepo::AzurirajCene(std::int64_t id, double nabavna_cena, double prodajna_cena) const {
  Izvrsi(*baza_, Upit("UPDATE artikli SET nabavna_cena = ?, prodajna_cena = ? WHERE id = ?", {nabavna_cena, prodajna_cena, id}),
         "kalmo: ArtikalRepo.AzurirajCene");
}

void ArtikalRepo::PremestiKategoriju(std::int64_t id, std::optional<std::int64_t> kategorija_id) const {
  Izvrsi(*baza_, Upit("UPDATE artikli SET kategorija_id = ? WHERE id = ?", {Upit::Opciono(kategorija_id), id}),
         "kalmo: ArtikalRepo.PremestiKategoriju");
}

void ArtikalRepo::Obrisi(std::int64_t id) const {
  try {
    auto veza = baza_->Pozajmi();
    auto st = veza.Pripremi("DELETE FROM artikli WHERE id = ?");
    st->bind(1, id);
    st->exec();
  } catch (const SQLite::Exception& e) {
    // A restricting reference: an item, a repair part, a journal row (supplier links and price
    // records cascade and never refuse). SQLite enforces ON DELETE RESTRICT through an internal
    // trigger, which reports SQLITE_CONSTRAINT_TRIGGER; a plain reference without an action
    // reports SQLITE_CONSTRAINT_FOREIGNKEY. The schema has no triggers of its own on articles.
    int kod = e.getExtendedErrorCode();
    // This throw is inside a handler, so the catch (...) below does not see it, and the error
    // leaves without a prefix.
    if (kod == SQLITE_CONSTRAINT_FOREIGNKEY || kod == SQLITE_CONSTRAINT_TRIGGER) throw db::ErrArtikalUUpotrebi();
    // Any other SQLite error, including other constraint failures, is wrapped like the rest.
    Omotaj("kalmo: ArtikalRepo.Obrisi");
  } catch (...) {
    Omotaj("kalmo: ArtikalRepo.Obrisi");
  }
}

void ArtikalRepo::Arhiviraj(std::int64_t id) const {
  Izvrsi(*baza_, Upit("UPDATE artikli SET arhiviran = 1 WHERE id = ?", {id}), "kalmo: ArtikalRepo.Arhiviraj");
}

void ArtikalRepo::Vrati(std::int64_t id) const {
  Izvrsi(*baza_, Upit("UPDATE artikli SET arhiviran = 0 WHERE id = ?", {id}), "kalmo: ArtikalRepo.Vrati");
}

std::vector<std::int64_t> ArtikalRepo::DobavljaciArtikla(std::int64_t artikal_id) const {
  // Ordered by supplier id, so the same links always come back in the same order.
  return CitajRedove(
      *baza_,
      Upit("SELECT dobavljac_id FROM artikal_dobavljac WHERE artikal_id = ? ORDER BY dobavljac_id", {artikal_id}),
      "kalmo: ArtikalRepo.DobavljaciArtikla", [](SQLite::Statement& r) { return r.getColumn(0).getInt64(); });
}

void ArtikalRepo::PostaviDobavljaceArtikla(std::int64_t artikal_id, const std::vector<std::int64_t>& dobavljaci) const {
  const std::string p = "kalmo: ArtikalRepo.PostaviDobavljaceArtikla";
  // A throw from any step below leaves the transaction uncommitted, so the old links stay.
  auto tx = Zapocni(*baza_, p + ": begin tx");
  try {
    auto st = tx.Pripremi("DELETE FROM artikal_dobavljac WHERE artikal_id = ?");
    st->bind(1, artikal_id);
    st->exec();
  } catch (...) {
    Omotaj(p + ": delete");
  }
  try {
    // One prepared statement serves every supplier. reset clears its step state so it can run
    // again, and the new binds replace the previous values.
    auto st = tx.Pripremi("INSERT OR IGNORE INTO artikal_dobavljac (artikal_id, dobavljac_id) VALUES (?, ?)");
    for (std::int64_t d : dobavljaci) {
      st->bind(1, artikal_id);
      st->bind(2, d);
      st->exec();
      st->reset();
    }
  } catch (...) {
    Omotaj(p + ": insert");
  }
  try {
    tx.Potvrdi();
  } catch (...) {
    Omotaj(p + ": commit");
  }
}

void ArtikalRepo::PoveziDobavljaca(std::int64_t artikal_id, std::int64_t dobavljac_id) const {
  Izvrsi(*baza_,
         Upit("INSERT OR IGNORE INTO artikal_dobavljac (artikal_id, dobavljac_id) VALUES (?, ?)", {artikal_id, dobavljac_id}),
         "kalmo: ArtikalRepo.PoveziDobavljaca");
}

void ArtikalRepo::OdveziDobavljaca(std::int64_t artikal_id, std::int64_t dobavljac_id) const {
  Izvrsi(*baza_, Upit("DELETE FROM artikal_dobavljac WHERE artikal_id = ? AND dobavljac_id = ?", {artikal_id, dobavljac_id}),
         "kalmo: ArtikalRepo.OdveziDobavljaca");
}

std::map<std::int64_t, std::vector<std::int64_t>> ArtikalRepo::SveDobavljaceArtikala() const {
  // Rows are grouped by article id. Rows (5,2), (5,9), (8,1) become {5: [2, 9], 8: [1]}.
  auto parovi = CitajRedove(*baza_, Upit("SELECT artikal_id, dobavljac_id FROM artikal_dobavljac ORDER BY artikal_id"),
                            "kalmo: ArtikalRepo.SveDobavljaceArtikala", [](SQLite::Statement& r) {
                              return std::pair(r.getColumn(0).getInt64(), r.getColumn(1).getInt64());
                            });
  std::map<std::int64_t, std::vector<std::int64_t>> mapa;
  // operator[] creates an article's empty list the first time the article appears.
  for (auto [artikal, dobavljac] : parovi) mapa[artikal].push_back(dobavljac);
  return mapa;
}

void ArtikalRepo::KorigujKolicinu(std::int64_t artikal_id, std::int64_t nova_kolicina,
                                  std::optional<std::int64_t> korisnik_id, const std::string& napomena) const {
  const std::string p = "kalmo: ArtikalRepo.KorigujKolicinu";
  // IMMEDIATE: the quantity is read under the write lock, so no other writer can change it
  // between this read and the update, and the journal's "before" is the true one.
  auto tx = Zapocni(*baza_, p + ": begin");
  std::int64_t stara = 0;
  try {
    auto st = tx.Pripremi("SELECT kolicina FROM artikli WHERE id = ?");
    st->bind(1, artikal_id);
    // A missing article throws ErrNemaRedova, wrapped with ": dohvati", before anything is
    // written.
    if (!st->executeStep()) throw db::ErrNemaRedova();
    stara = st->getColumn(0).getInt64();
  } catch (...) {
    Omotaj(p + ": dohvati");
  }
  try {
    auto st = tx.Pripremi("UPDATE artikli SET kolicina = ? WHERE id = ?");
    st->bind(1, nova_kolicina);
    st->bind(2, artikal_id);
    st->exec();
  } catch (...) {
    Omotaj(p + ": update");
  }
  try {
    // The journal row goes through the same transaction, so the quantity and its journal row are
    // committed together or not at all. From 12 to 9 it records a change of -3, with 12 before and
    // 9 after.
    zabeleziMagacinPromenu(tx, {.ArtikalID = artikal_id,
                                 .TipPromene = std::string(model::TipPromene::Korekcija),
                                 .PromenaKolicine = nova_kolicina - stara,
                                 .StanjePre = stara,
                                 .StanjePosle = nova_kolicina,
                                 .ReferentniID = 0,
                                 .KorisnikID = korisnik_id,
                                 .Napomena = napomena});
  } catch (...) {
    // Wrapped with the bare prefix, without a step name.
    Omotaj(p);
  }
  tx.Potvrdi();  // a failed commit is reported as it is
}

}  // namespace kalmo::sqlite
