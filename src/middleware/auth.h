#pragma once
// The sign-in check of the signed-in routes, and the route wrappers that refuse by role,
// permission or module. They read the stores as they are at each request, so that after a
// backup is restored they already see the restored database.

#include <map>
#include <string>

#include "db/dozvole.h"
#include "db/korisnici.h"
#include "http/http.h"
#include "model/korisnik.h"

namespace kalmo::middleware {

// What the wrappers read at request time (the Handler provides it).
class Izvori {
 public:
  virtual ~Izvori() = default;
  virtual const db::SesijeRepository& Sesije() const = 0;
  virtual const db::KorisniciRepository& Korisnici() const = 0;
  virtual const db::DozvoleRepository& Dozvole() const = 0;
  // Every setting; throws when they cannot be read.
  virtual std::map<std::string, std::string> Podesavanja() const = 0;
  // Whether cookies set in answer to this request carry the Secure flag.
  virtual bool SigurniKolacici(const http::Zahtev& z) const = 0;
};

inline constexpr const char* kNemaDozvoleStranica = "Nemate dozvolu za ovu stranicu.";
inline constexpr const char* kNemaDozvoleAkcija = "Nemate dozvolu za ovu akciju.";
inline constexpr const char* kModulIskljucen = "Ovaj modul nije uključen za vašu firmu.";

// The session cookie: the token, path "/", the session's expiry, HttpOnly, SameSite Strict.
http::Kolacic napraviKolacic(const std::string& token, const model::Vreme& istek, bool sigurno);
// The same cookie, expired now.
http::Kolacic ObrisanKolacicSesije(bool sigurno);

// Lets the request on only with a valid, confirmed session of an active user, who is then in
// the request (KorisnikIzKonteksta); otherwise redirects to "/prijava" or "/prijava/totp".
http::Posrednik RequireAuth(const Izvori& izvori);
const model::Korisnik* KorisnikIzKonteksta(const http::Zahtev& z);

// Refusals of pages: the one-minute refusal cookie and 303 to "/dashboard".
http::Posrednik RequireDozvola(const Izvori& izvori, std::string akcija);
http::Posrednik RequireModul(const Izvori& izvori, std::string modul);
http::Posrednik RequireAdmin(const Izvori& izvori);
http::Posrednik RequireSuperAdmin(const Izvori& izvori);
// Refusal of a change: 403 "Nemate dozvolu za ovu akciju.".
http::Posrednik RequireDozvolaMut(const Izvori& izvori, std::string akcija);

// Whether the signed-in user of the request may do the action (false without one).
bool KorisnikSme(const Izvori& izvori, const http::Zahtev& z, const std::string& akcija);

}  // namespace kalmo::middleware
