#include "kalmo/rute.h"

#include "http/kompresija.h"
#include "http/ruter.h"
#include "http/statika.h"
#include "middleware/bezbednost.h"

namespace kalmo::app {

std::vector<http::Posrednik> GlobalniPosrednici(const OkruzenjeRuta& o) {
  return {
      middleware::BezbednostHeaders(),
      // The CSRF check comes here, between the headers and compression.
      http::Kompresija(5),
      // The handler read lock comes last, around the router.
  };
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
}

}  // namespace kalmo::app
