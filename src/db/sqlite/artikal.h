/*
 * Declares the SQLite implementation of db::ArtikalRepository. The only field is the shared pool
 * handle and every override is const, so whatever the operations change lives in the database
 * reached through that pool, not in this object.
 */
#pragma once
// The article store over SQLite.

#include "db/artikal.h"
#include "db/sqlite/baza.h"

namespace kalmo::sqlite {

class ArtikalRepo final : public db::ArtikalRepository {
 public:
  // Takes the pool pointer by value and moves it in, so passing a temporary costs no extra
  // reference-count step.
  explicit ArtikalRepo(BazaPtr baza) : baza_(std::move(baza)) {}

  std::vector<model::ArtikalSaKategorijom> Lista(const model::ArtikalFilter& f) const override;
  std::int64_t PrebrojiPoFilteru(const model::ArtikalFilter& f) const override;
  model::Artikal DohvatiID(std::int64_t id) const override;
  std::int64_t Kreiraj(const model::Artikal& a) const override;
  void Izmeni(const model::Artikal& a) const override;
  std::string SledecaSifra(std::optional<std::int64_t> kategorija_id) const override;
  void AzurirajCene(std::int64_t id, double nabavna_cena, double prodajna_cena) const override;
  void PremestiKategoriju(std::int64_t id, std::optional<std::int64_t> kategorija_id) const override;
  void Obrisi(std::int64_t id) const override;
  void Arhiviraj(std::int64_t id) const override;
  void Vrati(std::int64_t id) const override;

  std::vector<std::int64_t> DobavljaciArtikla(std::int64_t artikal_id) const override;
  void PostaviDobavljaceArtikla(std::int64_t artikal_id, const std::vector<std::int64_t>& dobavljaci) const override;
  void PoveziDobavljaca(std::int64_t artikal_id, std::int64_t dobavljac_id) const override;
  void OdveziDobavljaca(std::int64_t artikal_id, std::int64_t dobavljac_id) const override;
  std::map<std::int64_t, std::vector<std::int64_t>> SveDobavljaceArtikala() const override;

  void KorigujKolicinu(std::int64_t artikal_id, std::int64_t nova_kolicina, std::optional<std::int64_t> korisnik_id,
                       const std::string& napomena) const override;

 private:
  // Held by shared_ptr, so the Baza and its pooled connections stay alive at least as long as this
  // repository does.
  BazaPtr baza_;
};

}  // namespace kalmo::sqlite
