#pragma once
// Second-factor backup codes over SQLite; each code is kept only as a bcrypt hash.

#include "db/korisnici.h"
#include "db/sqlite/baza.h"

namespace kalmo::sqlite {

class RezervniKodoviRepo final : public db::RezervniKodoviRepository {
 public:
  explicit RezervniKodoviRepo(BazaPtr baza) : baza_(std::move(baza)) {}

  void Zameni(std::int64_t korisnik_id, const std::vector<std::string>& hesovi) const override;
  // One bcrypt comparison per unused code until the match. The match is spent with an update
  // that still requires the code unused and counts only when it changed exactly one row, so a
  // concurrent sign-in that spent it first wins and this one gets false.
  bool Iskoristi(std::int64_t korisnik_id, const std::string& kod) const override;
  std::int64_t BrojPreostalih(std::int64_t korisnik_id) const override;
  void Obrisi(std::int64_t korisnik_id) const override;

 private:
  BazaPtr baza_;
};

}  // namespace kalmo::sqlite
