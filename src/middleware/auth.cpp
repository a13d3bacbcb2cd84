/*
 * Builds the session cookies and the request wrappers of the signed-in routes. Each wrapper
 * captures the Izvori by reference, so the Izvori must outlive every route that uses them, and the
 * wrappers read the stores anew on each request. RequireAuth must run first: it stores the user
 * under one key in the request, and the role, permission and module wrappers read it through
 * KorisnikIzKonteksta and refuse when it is absent. Page refusals go through Odbij, which sets the
 * refusal cookie and redirects to the dashboard with 303.
 */
#include "middleware/auth.h"

#include "config/moduli.h"
#include "log/log.h"
#include "middleware/flash.h"
#include "middleware/kolacici.h"

namespace kalmo::middleware {

namespace {

constexpr const char* kKljucKorisnika = "korisnik";

void Odbij(const Izvori& izvori, const http::Zahtev& z, http::Odgovor& o, const char* poruka) {
  postaviFlashGresku(o, poruka, izvori.SigurniKolacici(z));
  o.Preusmeri("/dashboard", 303);
}

bool JeAdmin(const model::Korisnik* k) {
  return k != nullptr && (k->Uloga == model::Uloga::Admin || k->Uloga == model::Uloga::Superadmin);
}

}  // namespace

http::Kolacic napraviKolacic(const std::string& token, const model::Vreme& istek, bool sigurno) {
  http::Kolacic k;
  k.ime = std::string(kKolacicSesije);
  k.vrednost = token;
  k.putanja = "/";
  // Floored to whole seconds, since a cookie's expiry carries no fraction.
  k.istice = std::chrono::floor<std::chrono::seconds>(istek.utc);
  k.http_only = true;
  k.secure = sigurno;
  k.same_site = http::SameSite::Strict;
  return k;
}

http::Kolacic ObrisanKolacicSesije(bool sigurno) {
  http::Kolacic k;
  k.ime = std::string(kKolacicSesije);
  k.putanja = "/";
  // Both the epoch expiry and a zero Max-Age tell the browser to drop the cookie at once.
  k.istice = std::chrono::sys_seconds{};
  k.max_age = 0;
  k.http_only = true;
  k.secure = sigurno;
  return k;
}

const model::Korisnik* KorisnikIzKonteksta(const http::Zahtev& z) { return z.Dohvati<model::Korisnik>(kKljucKorisnika); }

http::Posrednik RequireAuth(const Izvori& izvori) {
  return [&izvori](http::Zahtev& z, http::Odgovor& o, const http::Obrada& sledeci) {
    auto token = z.Kolacic(kKolacicSesije);
    // A missing or empty cookie only redirects; there is nothing to clear.
    if (!token || token->empty()) {
      o.Preusmeri("/prijava", 303);
      return;
    }
    model::Sesija sesija;
    try {
      sesija = izvori.Sesije().DohvatiPoTokenu(*token);
    } catch (const std::exception&) {
      o.PostaviKolacic(ObrisanKolacicSesije(izvori.SigurniKolacici(z)));
      o.Preusmeri("/prijava", 303);
      return;
    }
    auto obrisiSesiju = [&] {
      try {
        izvori.Sesije().Obrisi(*token);
      } catch (const std::exception&) {
      }
    };
    // Expiry is checked before the TOTP step, so an expired, unconfirmed session goes to /prijava.
    // Its row is deleted here, but the browser's cookie is not cleared.
    if (model::Vreme::Sada() > sesija.DatumIsteka) {
      obrisiSesiju();
      o.Preusmeri("/prijava", 303);
      return;
    }
    // The session row is kept here, unlike in the other refusals.
    if (!sesija.TotpPotvrdjeno) {
      o.Preusmeri("/prijava/totp", 303);
      return;
    }
    std::optional<model::Korisnik> korisnik;
    try {
      korisnik = izvori.Korisnici().DohvatiPoID(sesija.KorisnikID);
    } catch (const std::exception&) {
    }
    // A failed user lookup counts like a missing or deactivated user, and the session is deleted.
    if (!korisnik || !korisnik->Aktivan) {
      obrisiSesiju();
      o.Preusmeri("/prijava", 303);
      return;
    }
    z.Postavi(kKljucKorisnika, std::move(*korisnik));
    sledeci(z, o);
  };
}

bool KorisnikSme(const Izvori& izvori, const http::Zahtev& z, const std::string& akcija) {
  const model::Korisnik* k = KorisnikIzKonteksta(z);
  return k != nullptr && izvori.Dozvole().ImaDozvolu(k->Uloga, akcija);
}

http::Posrednik RequireDozvola(const Izvori& izvori, std::string akcija) {
  return [&izvori, akcija = std::move(akcija)](http::Zahtev& z, http::Odgovor& o, const http::Obrada& sledeci) {
    if (!KorisnikSme(izvori, z, akcija)) return Odbij(izvori, z, o, kNemaDozvoleStranica);
    sledeci(z, o);
  };
}

http::Posrednik RequireDozvolaMut(const Izvori& izvori, std::string akcija) {
  return [&izvori, akcija = std::move(akcija)](http::Zahtev& z, http::Odgovor& o, const http::Obrada& sledeci) {
    if (!KorisnikSme(izvori, z, akcija)) return o.Tekst(403, kNemaDozvoleAkcija);
    sledeci(z, o);
  };
}

http::Posrednik RequireModul(const Izvori& izvori, std::string modul) {
  return [&izvori, modul = std::move(modul)](http::Zahtev& z, http::Odgovor& o, const http::Obrada& sledeci) {
    bool ukljucen = false;
    try {
      // A failure to read the settings is logged, and the module is then treated as off.
      ukljucen = config::ModulUkljucen(izvori.Podesavanja(), modul);
    } catch (const std::exception& e) {
      log::Error("moduli: greška pri čitanju podešavanja", {{"error", e.what()}});
    }
    if (!ukljucen) return Odbij(izvori, z, o, kModulIskljucen);
    sledeci(z, o);
  };
}

http::Posrednik RequireAdmin(const Izvori& izvori) {
  return [&izvori](http::Zahtev& z, http::Odgovor& o, const http::Obrada& sledeci) {
    if (!JeAdmin(KorisnikIzKonteksta(z))) return Odbij(izvori, z, o, kNemaDozvoleStranica);
    sledeci(z, o);
  };
}

http::Posrednik RequireSuperAdmin(const Izvori& izvori) {
  return [&izvori](http::Zahtev& z, http::Odgovor& o, const http::Obrada& sledeci) {
    const model::Korisnik* k = KorisnikIzKonteksta(z);
    if (k == nullptr || k->Uloga != model::Uloga::Superadmin) return Odbij(izvori, z, o, kNemaDozvoleStranica);
    sledeci(z, o);
  };
}

}  // namespace kalmo::middleware
