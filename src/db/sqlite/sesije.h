#pragma once
// The sessions store over SQLite. The token column holds the SHA-256 digest of the token the
// cookie carries, so a copy of the database opens no session; rows written before digests
// (a clear token) are simply never found again and end like expired ones.

#include "db/korisnici.h"
#include "db/sqlite/baza.h"

namespace kalmo::sqlite {

class SesijeRepo final : public db::SesijeRepository {
 public:
  explicit SesijeRepo(BazaPtr baza) : baza_(std::move(baza)) {}

  void Kreiraj(std::int64_t korisnik_id, const std::string& token, const model::Vreme& istek,
               bool totp_potvrdjeno) const override;
  model::Sesija DohvatiPoTokenu(const std::string& token) const override;
  void PotvrdiTotp(const std::string& token, const model::Vreme& novi_istek) const override;
  void Obrisi(const std::string& token) const override;
  void ObrisiIstekle() const override;
  void SacuvajFlash(const std::string& token, const std::string& json) const override;
  std::optional<std::string> UzmiFlash(const std::string& token) const override;

 private:
  BazaPtr baza_;
};

}  // namespace kalmo::sqlite
