#pragma once
// The article store and the stock-journal reader, as the rest of Kalmo sees them.
//
// Every operation is safe to call from many threads at once. Failures are thrown as
// kalmo::Greska wrapped with "kalmo: ArtikalRepo.<operation>[: step]"; the outcomes a caller
// acts on keep their own type through the wrapping (db/greske.h).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/artikal.h"

namespace kalmo::db {

class ArtikalRepository {
 public:
  virtual ~ArtikalRepository() = default;

  // One page of articles matching the filter, ordered by name.
  virtual std::vector<model::ArtikalSaKategorijom> Lista(const model::ArtikalFilter& f) const = 0;
  // How many articles match the filter, whatever its Limit and Offset.
  virtual std::int64_t PrebrojiPoFilteru(const model::ArtikalFilter& f) const = 0;
  // A missing article throws ErrNemaRedova (wrapped).
  virtual model::Artikal DohvatiID(std::int64_t id) const = 0;
  // Stores a new article and returns its id. The VAT rate and the archive flag take their
  // column defaults; a duplicate code or bar code fails.
  virtual std::int64_t Kreiraj(const model::Artikal& a) const = 0;
  // Writes the editable fields of a.ID (not the VAT rate, the archive flag or the entry date).
  // Also the quantity, without a journal row: that is the article form's direct edit.
  virtual void Izmeni(const model::Artikal& a) const = 0;
  // Proposes the next code: the category's code (or "ART"), "-", and one more than the highest
  // number in use after that prefix, at least four digits. Nothing is reserved.
  virtual std::string SledecaSifra(std::optional<std::int64_t> kategorija_id) const = 0;
  virtual void AzurirajCene(std::int64_t id, double nabavna_cena, double prodajna_cena) const = 0;
  virtual void PremestiKategoriju(std::int64_t id, std::optional<std::int64_t> kategorija_id) const = 0;
  // Throws ErrArtikalUUpotrebi, unwrapped, while anything but supplier links and price
  // records refers to the article.
  virtual void Obrisi(std::int64_t id) const = 0;
  virtual void Arhiviraj(std::int64_t id) const = 0;
  virtual void Vrati(std::int64_t id) const = 0;

  // Supplier links.
  virtual std::vector<std::int64_t> DobavljaciArtikla(std::int64_t artikal_id) const = 0;
  // Replaces all links of the article at once; on failure the old links stay.
  virtual void PostaviDobavljaceArtikla(std::int64_t artikal_id, const std::vector<std::int64_t>& dobavljaci) const = 0;
  virtual void PoveziDobavljaca(std::int64_t artikal_id, std::int64_t dobavljac_id) const = 0;
  virtual void OdveziDobavljaca(std::int64_t artikal_id, std::int64_t dobavljac_id) const = 0;
  // Article id → its suppliers; articles without links are absent.
  virtual std::map<std::int64_t, std::vector<std::int64_t>> SveDobavljaceArtikala() const = 0;

  // Sets the counted quantity and writes its "korekcija" journal row in one transaction.
  // It accepts any quantity and any article type; the stock count filters those first. A
  // failed commit is thrown as the database reported it, without a prefix.
  virtual void KorigujKolicinu(std::int64_t artikal_id, std::int64_t nova_kolicina,
                               std::optional<std::int64_t> korisnik_id, const std::string& napomena) const = 0;
};

class MagacinskePromeneRepository {
 public:
  virtual ~MagacinskePromeneRepository() = default;

  // Journal rows, newest first, of one article or of all; a limit of 0 or less means 100.
  virtual std::vector<model::MagacinskaPromenaSaDetaljem> Lista(std::optional<std::int64_t> artikal_id,
                                                                 std::int64_t limit) const = 0;
};

}  // namespace kalmo::db
