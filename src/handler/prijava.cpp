// Sign-in: password, the optional second step, sign-out, and the first administrator.
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "auth/auth.h"
#include "auth/authlog.h"
#include "auth/kripto.h"
#include "auth/rezervni.h"
#include "handler/handler.h"
#include "log/log.h"
#include "middleware/csrf.h"
#include "middleware/kolacici.h"

namespace kalmo::handler {

namespace {

using namespace std::chrono;
using json = nlohmann::json;

// Failed attempts per IP are counted over this window; from the fifth failure in it (more than
// kDozvoljenoNeuspeha), sign-in stays locked until kZakljucano after the last attempt the window
// holds.
constexpr auto kProzor = minutes(15);
constexpr auto kZakljucano = minutes(30);
constexpr auto kSesijaBezDrugogKoraka = minutes(5);
constexpr auto kSesija = days(7);
constexpr std::int64_t kDozvoljenoNeuspeha = 4;

// Returns a copy moved by d; a negative d, as for the window start, moves it back.
model::Vreme Za(model::Vreme v, nanoseconds d) {
  v.utc += d;
  return v;
}

// A missing key and an empty value both yield the default, so a blank setting falls back too.
std::string Vrednost(const std::map<std::string, std::string>& m, const char* k, const char* podrazumevano = "") {
  auto it = m.find(k);
  return it == m.end() || it->second.empty() ? std::string(podrazumevano) : it->second;
}

// Failures of the bookkeeping (attempts, history) never change the outcome of a sign-in.
template <class F>
void Tiho(F&& f) {
  // Only std::exception is caught and logged; anything else still propagates to the caller.
  try {
    f();
  } catch (const std::exception& e) {
    log::Warn("prijava: greška pri beleženju", {{"error", e.what()}});
  }
}

}  // namespace

// Forwarding headers are read only when SaOveMasine(z) holds; any other request is identified by
// the host part of its socket address alone.
std::string izvuciIP(const http::Zahtev& z) {
  const std::string host = HostAdrese(z.udaljena_adresa);
  if (!SaOveMasine(z)) return host;
  // A proxy on this machine tells who its client is.
  if (std::string real = z.Zaglavlje("X-Real-IP"); !real.empty()) return real;
  if (std::string fwd = z.Zaglavlje("X-Forwarded-For"); !fwd.empty()) {
    // Takes the text after the last comma, the entry nearest this proxy, then trims spaces and
    // tabs: "a, b,  c " gives "c"; an all-blank last entry gives an empty string.
    std::string poslednji = fwd.substr(fwd.rfind(',') == std::string::npos ? 0 : fwd.rfind(',') + 1);
    auto p = poslednji.find_first_not_of(" \t");
    auto k = poslednji.find_last_not_of(" \t");
    return p == std::string::npos ? std::string() : poslednji.substr(p, k - p + 1);
  }
  return host;
}

// Whole minutes and leftover seconds once at least a minute remains: 125 gives "2 min 5 sek", 60
// gives "1 min 0 sek", 45 gives "45 sek".
std::string TekstCekanja(std::int64_t sekunde) {
  char buf[48];
  if (sekunde / 60 > 0) {
    std::snprintf(buf, sizeof buf, "%lld min %lld sek", static_cast<long long>(sekunde / 60),
                  static_cast<long long>(sekunde % 60));
  } else {
    std::snprintf(buf, sizeof buf, "%lld sek", static_cast<long long>(sekunde));
  }
  return buf;
}

void Handler::PrikazPrijave(http::Zahtev& z, http::Odgovor& o) {
  try {
    // If the check itself fails, the error is logged and the sign-in page is shown anyway.
    if (!KorisniciRepo->PostojiIjedan()) return o.Preusmeri("/setup", 303);
  } catch (const std::exception& e) {
    log::Error("prijava: provera korisnika", {{"error", e.what()}});
  }
  std::map<std::string, std::string> pod;
  try {
    // On failure pod stays empty, so every background setting below takes its default.
    pod = Podesavanja();
  } catch (const std::exception& e) {
    log::Error("prijava: greška pri čitanju podešavanja", {{"error", e.what()}});
  }
  json podaci = {
      {"Greska", z.Upit("greska")},
      {"Sacuvano", z.Upit("sacuvano")},
      {"CsrfToken", middleware::CsrfToken(z)},
      {"LoginPozadina", Vrednost(pod, "login_pozadina")},
      {"LoginPozadinaOpacity", Vrednost(pod, "login_pozadina_opacity", "50")},
      {"LoginPozadinaBlurPozadine", Vrednost(pod, "login_pozadina_blur_pozadine", "0")},
      {"LoginPozadinaBlurKartice", Vrednost(pod, "login_pozadina_blur_kartice", "12")},
      {"LoginPozadinaZatamnjenjeKartice", Vrednost(pod, "login_pozadina_zatamnjenje_kartice", "0")},
      {"Verzija", Verzija},
      {"JelDemo", JelDemo},
      {"AssetV", AssetV},
      {"DemoLozinka", JelDemo ? DemoLozinka : ""},
  };
  renderujStandalone(o, "prijava", podaci);
}

void Handler::Prijava(http::Zahtev& z, http::Odgovor& o) {
  const std::string ip = izvuciIP(z);
  const std::string ime = z.Forma("korisnicko_ime");
  const std::string lozinka = z.Forma("lozinka");
  const std::string agent = z.Zaglavlje("User-Agent");
  const auto sada = model::Vreme::Sada();
  const auto pocetak_prozora = Za(sada, -kProzor);

  // Stays 0 when the count fails, in which case no lockout check is made.
  std::int64_t neuspeha = 0;
  Tiho([&] { neuspeha = PokusajiRepo->BrojNeuspeha(ip, pocetak_prozora); });
  if (neuspeha > kDozvoljenoNeuspeha) {
    std::optional<model::Vreme> poslednji;
    Tiho([&] { poslednji = PokusajiRepo->VremePoslednjeg(ip, pocetak_prozora); });
    if (poslednji) {
      // duration_cast truncates, so adding half a second rounds to the nearest second: last
      // attempt 12 min 30.2 s ago gives 1049.8 s + 0.5 = 1050 s, shown as "17 min 30 sek". A
      // non-positive wait means the lock has run out and sign-in proceeds normally.
      auto cekanje = duration_cast<seconds>(poslednji->utc + kZakljucano - sada.utc + milliseconds(500));
      if (cekanje.count() > 0) {
        auth::ZapisiAuthLog(auth::kDogadjajZakljucano, ip, ime, auth::kRazlogPrevisePokusaja);
        Tiho([&] { LoginIstorijsaRepo->Zabelezi(std::nullopt, ip, agent, false, "ip_zaklucano"); });
        json podaci = {{"Greska", "zakljucano"},
                       {"Preostalo", TekstCekanja(cekanje.count())},
                       {"CsrfToken", middleware::CsrfToken(z)},
                       {"Verzija", Verzija},
                       {"JelDemo", JelDemo},
                       {"AssetV", AssetV}};
        return renderujStandalone(o, "prijava", podaci);
      }
    }
  }

  std::optional<model::Korisnik> korisnik;
  try {
    // A failed lookup leaves korisnik empty and is handled exactly like an unknown name.
    korisnik = KorisniciRepo->DohvatiPoImenu(ime);
  } catch (const std::exception&) {
  }
  // Every rejection records a failed attempt (which counts toward the lockout), a history row and
  // an auth-log entry, then sends the same greska=1 redirect, so the browser cannot tell which
  // check failed.
  auto neuspeh = [&](std::optional<std::int64_t> id, const char* razlog_istorije, std::string_view razlog_loga) {
    Tiho([&] { PokusajiRepo->Zabelezi(ip, ime, false); });
    Tiho([&] { LoginIstorijsaRepo->Zabelezi(id, ip, agent, false, razlog_istorije); });
    auth::ZapisiAuthLog(auth::kDogadjajNeuspeh, ip, ime, razlog_loga);
    o.Preusmeri("/prijava?greska=1", 303);
  };
  if (!korisnik) {
    // Spends the time of a password check so an unknown name answers as slowly as a known one.
    auth::PotrosiVremeKaoProvera(lozinka);
    return neuspeh(std::nullopt, "korisnik_ne_postoji", auth::kRazlogNepoznatKorisnik);
  }
  if (!korisnik->Aktivan) {
    // The same bcrypt time as a wrong password, so the answer does not tell the account state.
    auth::PotrosiVremeKaoProvera(lozinka);
    return neuspeh(korisnik->ID, "nalog_neaktivan", auth::kRazlogNalogNeaktivan);
  }
  if (!auth::ProveriLozinku(korisnik->LozinkaHash, lozinka)) {
    return neuspeh(korisnik->ID, "pogrešna_lozinka", auth::kRazlogPogresnaLozinka);
  }

  // Success is recorded before the session exists, so a session failure below still leaves it
  // logged as successful.
  Tiho([&] { PokusajiRepo->Zabelezi(ip, ime, true); });
  Tiho([&] { LoginIstorijsaRepo->Zabelezi(korisnik->ID, ip, agent, true, ""); });
  auth::ZapisiAuthLog(auth::kDogadjajUspeh, ip, ime, auth::kRazlogOk);
  try {
    const std::string token = auth::GenerisiToken();
    // A user with a TOTP secret gets a five-minute session whose last Kreiraj argument is false,
    // and is sent to the code step; anyone else gets the seven-day session directly.
    const bool drugi_korak = !korisnik->TotpTajna.empty();
    const auto istek = Za(sada, drugi_korak ? nanoseconds(kSesijaBezDrugogKoraka) : nanoseconds(kSesija));
    SesijeRepo->Kreiraj(korisnik->ID, token, istek, !drugi_korak);
    o.PostaviKolacic(middleware::napraviKolacic(token, istek, SigurniKolacici(z)));
    o.Preusmeri(drugi_korak ? "/prijava/totp" : "/dashboard", 303);
  } catch (const std::exception& e) {
    log::Error("prijava: greška pri kreiranju sesije", {{"error", e.what()}, {"korisnik_id", korisnik->ID}});
    // Drops any cookie already queued so the failure response sets none.
    o.kolacici.clear();
    o.Preusmeri("/prijava?greska=2", 303);
  }
}

namespace {

// The pending (not yet confirmed, unexpired) session of the request, if any.
std::optional<model::Sesija> NepotvrdjenaSesija(const db::SesijeRepository& sesije, const http::Zahtev& z) {
  auto token = z.Kolacic(middleware::kKolacicSesije);
  if (!token || token->empty()) return std::nullopt;
  try {
    auto s = sesije.DohvatiPoTokenu(*token);
    // A confirmed session, an expired one or a failed lookup all count as no pending session.
    if (s.TotpPotvrdjeno || model::Vreme::Sada() > s.DatumIsteka) return std::nullopt;
    // The cookie's token is stored on the result because the later delete and confirm calls go by
    // it.
    s.Token = *token;
    return s;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

void Handler::PrikazTotp(http::Zahtev& z, http::Odgovor& o) {
  // The code form is shown only while a pending session exists; otherwise back to the password
  // step.
  if (!NepotvrdjenaSesija(*SesijeRepo, z)) return o.Preusmeri("/prijava", 303);
  renderujStandalone(o, "totp_provera", json{{"Greska", z.Upit("greska")}, {"CsrfToken", middleware::CsrfToken(z)}, {"AssetV", AssetV}});
}

void Handler::VerifikujTotp(http::Zahtev& z, http::Odgovor& o) {
  auto sesija = NepotvrdjenaSesija(*SesijeRepo, z);
  if (!sesija) return o.Preusmeri("/prijava", 303);
  model::Korisnik korisnik;
  try {
    korisnik = KorisniciRepo->DohvatiPoID(sesija->KorisnikID);
  } catch (const std::exception&) {
    return o.Preusmeri("/prijava", 303);
  }
  const std::string kod = z.Forma("kod");
  // An empty secret skips TOTP, leaving only the backup codes below.
  bool ispravan = !korisnik.TotpTajna.empty() && auth::ValidirajTotp(kod, korisnik.TotpTajna);
  if (!ispravan) {
    try {
      // Tried only after the TOTP code fails; Iskoristi both checks and uses up the code, and a
      // lookup error counts as wrong.
      ispravan = RezervniKodoviRepo->Iskoristi(korisnik.ID, auth::NormalizujRezervniKod(kod));
    } catch (const std::exception& e) {
      log::Error("prijava: provera rezervnog koda", {{"error", e.what()}, {"korisnik_id", korisnik.ID}});
    }
    if (ispravan) log::Info("prijava rezervnim kodom", {{"korisnik_id", korisnik.ID}});
  }
  // Wrong codes are counted per session, keyed by the token's digest.
  const std::string kljuc = auth::DigestTokena(sesija->Token);
  if (!ispravan) {
    // Whoever has the password must not get unlimited guesses at the code.
    if (ZabeleziPogresanKod(kljuc)) {
      // Once the counter reports the limit, the counter, session and cookie are all dropped, so
      // the password step must be repeated.
      ZaboraviPogresneKodove(kljuc);
      try {
        SesijeRepo->Obrisi(sesija->Token);
      } catch (const std::exception&) {
      }
      o.PostaviKolacic(middleware::ObrisanKolacicSesije(SigurniKolacici(z)));
      return o.Preusmeri("/prijava", 303);
    }
    return o.Preusmeri("/prijava/totp?greska=1", 303);
  }
  // A correct code clears the counter, extends the session to seven days from now, and reissues
  // the cookie with that expiry.
  ZaboraviPogresneKodove(kljuc);
  const auto istek = Za(model::Vreme::Sada(), kSesija);
  try {
    SesijeRepo->PotvrdiTotp(sesija->Token, istek);
  } catch (const std::exception& e) {
    log::Error("prijava: potvrda drugog koraka", {{"error", e.what()}, {"korisnik_id", korisnik.ID}});
    return o.Preusmeri("/prijava?greska=2", 303);
  }
  o.PostaviKolacic(middleware::napraviKolacic(sesija->Token, istek, SigurniKolacici(z)));
  o.Preusmeri("/dashboard", 303);
}

void Handler::Odjava(http::Zahtev& z, http::Odgovor& o) {
  // A failed delete is ignored; the cookie is cleared and the redirect sent regardless.
  if (auto token = z.Kolacic(middleware::kKolacicSesije); token && !token->empty()) {
    try {
      SesijeRepo->Obrisi(*token);
    } catch (const std::exception&) {
    }
  }
  o.PostaviKolacic(middleware::ObrisanKolacicSesije(SigurniKolacici(z)));
  o.Preusmeri("/prijava", 303);
}

void Handler::PrikazSetupa(http::Zahtev& z, http::Odgovor& o) {
  try {
    // A failed check logs and still shows the form; SacuvajSetup refuses to create on the same
    // failure.
    if (KorisniciRepo->PostojiIjedan()) return o.Preusmeri("/prijava", 303);
  } catch (const std::exception& e) {
    log::Error("setup: provera korisnika", {{"error", e.what()}});
  }
  renderujStandalone(o, "setup", json{{"Greska", z.Upit("greska")}, {"CsrfToken", middleware::CsrfToken(z)}, {"AssetV", AssetV}});
}

void Handler::SacuvajSetup(http::Zahtev& z, http::Odgovor& o) {
  try {
    if (KorisniciRepo->PostojiIjedan()) return o.Preusmeri("/prijava", 303);
  } catch (const std::exception&) {
    // Only a clear "no users" answer lets anyone create the first administrator.
    return o.Preusmeri("/setup?greska=2", 303);
  }
  const std::string ime = z.Forma("korisnicko_ime");
  const std::string lozinka = z.Forma("lozinka");
  // Lengths are in bytes: at least 3 for the name and 8 for the password, with a matching
  // confirmation; any miss gives greska=1.
  if (ime.size() < 3 || lozinka.size() < 8 || z.Forma("lozinka_potvrda") != lozinka) {
    return o.Preusmeri("/setup?greska=1", 303);
  }
  try {
    // The check and the insert are one transaction: of two setups at once only one wins.
    if (!KorisniciRepo->KreirajPrvog(ime, auth::HashujLozinku(lozinka), std::string(model::Uloga::Superadmin))) {
      // False means a user already exists, so the form goes to sign-in instead.
      return o.Preusmeri("/prijava", 303);
    }
  } catch (const std::exception& e) {
    log::Error("setup: greška pri kreiranju naloga", {{"error", e.what()}});
    return o.Preusmeri("/setup?greska=2", 303);
  }
  o.Preusmeri("/prijava?sacuvano=1", 303);
}

}  // namespace kalmo::handler
