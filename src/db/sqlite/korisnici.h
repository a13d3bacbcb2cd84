#pragma once
// The users store over SQLite. It holds the key for second-factor secrets and is the only
// place where they are enciphered or deciphered.

#include <functional>

#include "db/korisnici.h"
#include "db/sqlite/baza.h"

namespace kalmo::sqlite {

class KorisniciRepo final : public db::KorisniciRepository {
 public:
  KorisniciRepo(BazaPtr baza, std::string totp_kljuc) : baza_(std::move(baza)), kljuc_(std::move(totp_kljuc)) {}

  model::Korisnik Kreiraj(const std::string& korisnicko_ime, const std::string& lozinka_hash,
                          const std::string& uloga) const override;
  model::Korisnik DohvatiPoImenu(const std::string& korisnicko_ime) const override;
  model::Korisnik DohvatiPoID(std::int64_t id) const override;
  std::vector<model::Korisnik> Lista() const override;
  void SacuvajAvatar(std::int64_t id, const std::string& putanja) const override;
  void SacuvajLokalnuPozadinu(std::int64_t id, const std::string& pozadina, const std::string& opacity,
                              const std::string& blur, const std::string& blur_pozadine,
                              const std::string& glass_opacity) const override;
  void SacuvajLokalnuTemu(std::int64_t id, const std::string& tema, bool koristi) const override;
  void SacuvajLokalnuAnimaciju(std::int64_t id, const std::string& vrednost) const override;
  void SacuvajLokalniHover(std::int64_t id, const std::string& vrednost) const override;
  void SacuvajLokalnuBrzinuAnimacije(std::int64_t id, const std::string& vrednost) const override;
  void AzurirajUlogu(std::int64_t id, const std::string& uloga) const override;
  void AzurirajAktivan(std::int64_t id, bool aktivan) const override;
  void PromeniLozinku(std::int64_t id, const std::string& lozinka_hash) const override;
  void SacuvajTotpTajnu(std::int64_t id, const std::string& tajna) const override;
  void Obrisi(std::int64_t id) const override;
  bool PostojiIjedan() const override;
  bool KreirajPrvog(const std::string& korisnicko_ime, const std::string& lozinka_hash,
                    const std::string& uloga) const override;

 private:
  model::Korisnik Jedan(const char* operacija, const char* uslov, const std::function<void(SQLite::Statement&)>& vezi) const;
  void Azuriraj(const char* operacija, const char* sql, const std::function<void(SQLite::Statement&)>& vezi) const;

  BazaPtr baza_;
  std::string kljuc_;
};

// Enciphers the second-factor secrets still stored in clear and returns how many it changed.
// Only values that can be nothing but a clear secret (base32 capitals and digits 2–7) are
// touched; anything else that does not decipher, such as a secret enciphered under another
// key, is logged and left as it is, so it can still be recovered with its own key.
// Rows changed before a failure stay changed. Throws Greska "kalmo: korisnici.ZasifrujPostojeceTotp: …".
int ZasifrujPostojeceTotp(Baza& baza, const std::string& kljuc);

}  // namespace kalmo::sqlite
