#pragma once
// Users, their sessions and their sign-in history.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/vreme.h"

namespace kalmo::model {

// Roles as stored in korisnici.uloga; any other text is a role without permissions.
namespace Uloga {
inline constexpr std::string_view Radnik = "radnik";
inline constexpr std::string_view Admin = "admin";
inline constexpr std::string_view Superadmin = "superadmin";
}  // namespace Uloga

struct Korisnik {
  std::int64_t ID = 0;
  std::string KorisnickoIme;
  std::string LozinkaHash;  // empty in the users' list
  std::string Uloga{Uloga::Radnik};
  bool Aktivan = true;
  // The second-factor secret in clear after reading; empty when there is none, and always
  // empty in the users' list, which carries only TotpUkljucen.
  std::string TotpTajna;
  bool TotpUkljucen = false;
  std::string LokalnaTema;
  bool KoristiLokalnuTemu = false;
  Vreme DatumKreiranja;
  std::string LokalnaPozadina;
  std::string LokalnaPozadinaOpacity = "50";
  std::string LokalnaPozadinaBlur = "12";
  std::string LokalnaPozadinaBlurPozadine = "0";
  std::string LokalnaPozadinaGlassOpacity = "10";
  std::string AvatarPutanja;
  std::string LokalnaAnimacija;
  std::string LokalniHover;
  std::string LokalnaBrzinaAnimacije;
};

struct Sesija {
  std::int64_t ID = 0;
  std::int64_t KorisnikID = 0;
  std::string Token;  // the token the cookie carries (the database keeps only its digest)
  bool TotpPotvrdjeno = false;
  Vreme DatumIsteka;
  Vreme DatumKreiranja;
};

// One row of a user's sign-in history.
struct LoginPokusaj {
  std::int64_t ID = 0;
  std::optional<std::int64_t> KorisnikID;
  std::string IP;
  std::string UserAgent;
  bool Uspeh = false;
  std::string Razlog;
  model::Vreme Vreme;  // qualified: the member shares the type's name
};

}  // namespace kalmo::model
