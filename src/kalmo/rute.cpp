#include "kalmo/rute.h"

#include "handler/handler.h"
#include "http/kompresija.h"
#include "http/ruter.h"
#include "http/statika.h"
#include "middleware/auth.h"
#include "middleware/bezbednost.h"
#include "middleware/csrf.h"

namespace kalmo::app {

std::vector<http::Posrednik> GlobalniPosrednici(const OkruzenjeRuta& o) {
  std::vector<http::Posrednik> p{middleware::BezbednostHeaders()};
  if (o.handler != nullptr) {
    handler::Handler* h = o.handler;
    p.push_back(middleware::CsrfMiddleware([h](const http::Zahtev& z) { return h->SigurniKolacici(z); }));
  }
  p.push_back(http::Kompresija(5));
  if (o.handler != nullptr) p.push_back(o.handler->ZakljucajCitanje());
  return p;
}

std::vector<http::Posrednik> PosredniciGresaka(const OkruzenjeRuta& o) { return {middleware::BezbednostHeaders()}; }

bool BezCekanja(std::string_view cilj) { return cilj.substr(0, 8) == "/static/"; }

void RegistrujRute(http::Ruter& ruter, const OkruzenjeRuta& o) {
  const bool razvoj = o.rezim == Rezim::Razvoj;
  // Uploaded files change name when they change, so browsers may keep them; they never get
  // a folder listing, and their own policy keeps an SVG's script from running.
  ruter.Prefiks("/static/uploads/*", http::Staticki(res::Disk(o.otpremljeni),
                                                    {"/static/uploads/", "public, max-age=31536000, immutable", false,
                                                     kPolitikaOtpremljenih}));
  // Page links carry the start-up asset version, so the compiled-in copy can be cached for a
  // year; the files on disk in development change under the developer's hands.
  ruter.Prefiks("/static/*", http::Staticki(o.staticki, {"/static/", razvoj ? "no-cache" : "public, max-age=31536000, immutable",
                                                         true, ""}));
  if (o.handler != nullptr) RegistrujRuteAplikacije(ruter, *o.handler);
}

void RegistrujRuteAplikacije(http::Ruter& ruter, handler::Handler& h) {
  using handler::Handler;
  using M = void (Handler::*)(http::Zahtev&, http::Odgovor&);
  auto r = [&h](M metod) -> http::Obrada { return [&h, metod](http::Zahtev& z, http::Odgovor& o) { (h.*metod)(z, o); }; };

  // Public: sign-in, the second step, the first administrator, sign-out.
  ruter.Get("/prijava", r(&Handler::PrikazPrijave));
  ruter.Post("/prijava", r(&Handler::Prijava));
  ruter.Get("/prijava/totp", r(&Handler::PrikazTotp));
  ruter.Post("/prijava/totp", r(&Handler::VerifikujTotp));
  ruter.Get("/setup", r(&Handler::PrikazSetupa));
  ruter.Post("/setup", r(&Handler::SacuvajSetup));
  ruter.Get("/odjava", r(&Handler::Odjava));

  // Everything else needs a signed-in user. Each area registers its routes here, with its
  // module wrapper before its permission wrapper.
  http::Grupa prijavljeni = ruter.NovaGrupa({middleware::RequireAuth(h)});
  prijavljeni.Get("/", [](http::Zahtev&, http::Odgovor& o) { o.Preusmeri("/dashboard", 302); });
  prijavljeni.Get("/dashboard", r(&Handler::Dashboard));
}

}  // namespace kalmo::app
