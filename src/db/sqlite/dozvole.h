#pragma once
// Permission rows over SQLite, and their preparation at start.

#include <cstdint>
#include <string>
#include <vector>

#include "db/dozvole.h"
#include "db/sqlite/baza.h"

namespace kalmo::sqlite {

class DozvoleRepo final : public db::DozvoleRepository {
 public:
  DozvoleRepo(BazaPtr baza, db::PodrazumevanaDozvola podrazumevano, std::vector<std::string> akcije)
      : baza_(std::move(baza)), podrazumevano_(std::move(podrazumevano)), akcije_(std::move(akcije)) {}

  bool ImaDozvolu(const std::string& uloga, const std::string& akcija) const override;
  std::map<std::string, bool> SveDozvole(const std::string& uloga) const override;
  void Sacuvaj(const std::string& uloga, const std::string& akcija, bool dozvoljeno) const override;
  void Reset() const override;

 private:
  BazaPtr baza_;
  db::PodrazumevanaDozvola podrazumevano_;
  std::vector<std::string> akcije_;
};

// On an empty table (or when it cannot be counted) writes the default of every role and
// action: 3 roles × the actions. Rows already there are kept, so overrides survive restarts.
// Throws Greska "kalmo: dozvole.Inicijalizuj: …"; a failed fill leaves no row behind.
void InicijalizujDozvole(Baza& baza, const db::PodrazumevanaDozvola& podrazumevano,
                         const std::vector<std::string>& akcije);

// Deletes the rows of actions that are no longer in the list and returns how many went.
// An empty list deletes nothing. Throws Greska "kalmo: dozvole.OcistiSirocice: …".
std::int64_t OcistiSirociceDoz(Baza& baza, const std::vector<std::string>& akcije);

}  // namespace kalmo::sqlite
