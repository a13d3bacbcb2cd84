#pragma once
// The stock journal: the one function that writes it, and the store that reads it.

#include "db/artikal.h"
#include "db/sqlite/baza.h"

namespace kalmo::sqlite {

// Writes one journal row inside the caller's open transaction; the database dates it. It
// checks nothing: the caller has read the quantity before and written the quantity after in
// the same transaction, so that on any failure both roll back together and a quantity never
// changes without its row, nor the other way round.
// Throws Greska "kalmo: zabeleziMagacinPromenu: …".
void zabeleziMagacinPromenu(Transakcija& tx, const model::MagacinskaPromena& p);

class MagacinskePromeneRepo final : public db::MagacinskePromeneRepository {
 public:
  explicit MagacinskePromeneRepo(BazaPtr baza) : baza_(std::move(baza)) {}

  std::vector<model::MagacinskaPromenaSaDetaljem> Lista(std::optional<std::int64_t> artikal_id,
                                                         std::int64_t limit) const override;

 private:
  BazaPtr baza_;
};

}  // namespace kalmo::sqlite
