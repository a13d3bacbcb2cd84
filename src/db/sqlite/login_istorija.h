/*
 * Declares the SQLite sign-in history repository, which holds only the shared database handle and
 * borrows a connection on each call.
 */
#pragma once
// The per-user sign-in history over SQLite.

#include "db/korisnici.h"
#include "db/sqlite/baza.h"

namespace kalmo::sqlite {

class LoginIstorijsaRepo final : public db::LoginIstorijsaRepository {
 public:
  explicit LoginIstorijsaRepo(BazaPtr baza) : baza_(std::move(baza)) {}

  void Zabelezi(std::optional<std::int64_t> korisnik_id, const std::string& ip, const std::string& user_agent,
                bool uspeh, const std::string& razlog) const override;
  std::vector<model::LoginPokusaj> ListaZaKorisnika(std::int64_t korisnik_id, std::int64_t limit) const override;

 private:
  BazaPtr baza_;
};

}  // namespace kalmo::sqlite
