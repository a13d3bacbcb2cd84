#pragma once
// The identity stores as the rest of Kalmo sees them: users, sessions, sign-in attempts for
// the throttle, the per-user sign-in history and the second-factor backup codes.
//
// Every operation is safe to call from many threads at once. Failures are thrown as
// kalmo::Greska wrapped with the store's prefix ("kalmo: korisnici.<operation>", "kalmo:
// sesije.<operation>", …); a missing row is db::ErrNemaRedova inside the wrapping.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/korisnik.h"

namespace kalmo::db {

class KorisniciRepository {
 public:
  virtual ~KorisniciRepository() = default;

  // Inserts the user (active, no second factor) and returns it as read back.
  // A taken name fails on the unique constraint.
  virtual model::Korisnik Kreiraj(const std::string& korisnicko_ime, const std::string& lozinka_hash,
                                  const std::string& uloga) const = 0;
  // Exact, case-sensitive match of the name.
  virtual model::Korisnik DohvatiPoImenu(const std::string& korisnicko_ime) const = 0;
  virtual model::Korisnik DohvatiPoID(std::int64_t id) const = 0;
  // All users, oldest first, without password hashes and without second-factor secrets
  // (TotpUkljucen says who has one): the list goes into pages.
  virtual std::vector<model::Korisnik> Lista() const = 0;

  // Updates address one row by id; an id that matches none is not an error.
  virtual void SacuvajAvatar(std::int64_t id, const std::string& putanja) const = 0;
  virtual void SacuvajLokalnuPozadinu(std::int64_t id, const std::string& pozadina, const std::string& opacity,
                                      const std::string& blur, const std::string& blur_pozadine,
                                      const std::string& glass_opacity) const = 0;
  virtual void SacuvajLokalnuTemu(std::int64_t id, const std::string& tema, bool koristi) const = 0;
  virtual void SacuvajLokalnuAnimaciju(std::int64_t id, const std::string& vrednost) const = 0;
  virtual void SacuvajLokalniHover(std::int64_t id, const std::string& vrednost) const = 0;
  virtual void SacuvajLokalnuBrzinuAnimacije(std::int64_t id, const std::string& vrednost) const = 0;
  virtual void AzurirajUlogu(std::int64_t id, const std::string& uloga) const = 0;
  virtual void AzurirajAktivan(std::int64_t id, bool aktivan) const = 0;
  virtual void PromeniLozinku(std::int64_t id, const std::string& lozinka_hash) const = 0;
  // A non-empty secret is stored enciphered; an empty one turns the second factor off.
  virtual void SacuvajTotpTajnu(std::int64_t id, const std::string& tajna) const = 0;
  // The database removes the user's sessions and backup codes and clears references to it.
  virtual void Obrisi(std::int64_t id) const = 0;
  virtual bool PostojiIjedan() const = 0;
  // Creates the user only when there is no user at all, the check and the insert in one
  // writing transaction, so two first-start forms sent at once cannot both create one.
  // False when a user already exists.
  virtual bool KreirajPrvog(const std::string& korisnicko_ime, const std::string& lozinka_hash,
                            const std::string& uloga) const = 0;
};

class SesijeRepository {
 public:
  virtual ~SesijeRepository() = default;

  // The token itself is never stored, only its digest, so every lookup goes by digest too.
  virtual void Kreiraj(std::int64_t korisnik_id, const std::string& token, const model::Vreme& istek,
                       bool totp_potvrdjeno) const = 0;
  // Expiry is not checked here; callers compare DatumIsteka with the current time.
  virtual model::Sesija DohvatiPoTokenu(const std::string& token) const = 0;
  virtual void PotvrdiTotp(const std::string& token, const model::Vreme& novi_istek) const = 0;
  virtual void Obrisi(const std::string& token) const = 0;
  // Deletes every session whose expiry has passed.
  virtual void ObrisiIstekle() const = 0;

  // The session's pending one-shot message (JSON text); a later one replaces it.
  virtual void SacuvajFlash(const std::string& token, const std::string& json) const = 0;
  // Takes the message and clears it in one writing transaction, so of two page loads at
  // the same moment only one gets it. nullopt when there is none.
  virtual std::optional<std::string> UzmiFlash(const std::string& token) const = 0;
};

class PokusajiPrijaveRepository {
 public:
  virtual ~PokusajiPrijaveRepository() = default;

  virtual void Zabelezi(const std::string& ip, const std::string& korisnicko_ime, bool uspeh) const = 0;
  // Failed attempts of the address later than the moment.
  virtual std::int64_t BrojNeuspeha(const std::string& ip, const model::Vreme& od) const = 0;
  // The latest of those failures, or nullopt when there is none.
  virtual std::optional<model::Vreme> VremePoslednjeg(const std::string& ip, const model::Vreme& od) const = 0;
  // Deletes the attempts earlier than the moment.
  virtual void ObrisiStare(const model::Vreme& pre) const = 0;
};

class LoginIstorijsaRepository {
 public:
  virtual ~LoginIstorijsaRepository() = default;

  virtual void Zabelezi(std::optional<std::int64_t> korisnik_id, const std::string& ip, const std::string& user_agent,
                        bool uspeh, const std::string& razlog) const = 0;
  // The user's rows, newest first, at most `limit`.
  virtual std::vector<model::LoginPokusaj> ListaZaKorisnika(std::int64_t korisnik_id, std::int64_t limit) const = 0;
};

class RezervniKodoviRepository {
 public:
  virtual ~RezervniKodoviRepository() = default;

  // Replaces all of the user's codes with these bcrypt hashes, all or nothing.
  virtual void Zameni(std::int64_t korisnik_id, const std::vector<std::string>& hesovi) const = 0;
  // Spends the unused code that matches (the code arrives normalised). Exclusive: of two
  // requests presenting the same code at once, only one gets true.
  virtual bool Iskoristi(std::int64_t korisnik_id, const std::string& kod) const = 0;
  virtual std::int64_t BrojPreostalih(std::int64_t korisnik_id) const = 0;
  virtual void Obrisi(std::int64_t korisnik_id) const = 0;
};

}  // namespace kalmo::db
