#pragma once
// Sign-in attempts over SQLite, for the throttle. Times are compared in the UTC seconds form
// that the column default writes.

#include "db/korisnici.h"
#include "db/sqlite/baza.h"

namespace kalmo::sqlite {

class PokusajiPrijaveRepo final : public db::PokusajiPrijaveRepository {
 public:
  explicit PokusajiPrijaveRepo(BazaPtr baza) : baza_(std::move(baza)) {}

  void Zabelezi(const std::string& ip, const std::string& korisnicko_ime, bool uspeh) const override;
  std::int64_t BrojNeuspeha(const std::string& ip, const model::Vreme& od) const override;
  std::optional<model::Vreme> VremePoslednjeg(const std::string& ip, const model::Vreme& od) const override;
  void ObrisiStare(const model::Vreme& pre) const override;

 private:
  BazaPtr baza_;
};

}  // namespace kalmo::sqlite
