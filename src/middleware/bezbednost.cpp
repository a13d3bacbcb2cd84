#include "middleware/bezbednost.h"

namespace kalmo::middleware {

// Returns a wrapper that writes the fixed security headers into the answer first and only then
// passes on, so later handlers may overwrite any of them.
http::Posrednik BezbednostHeaders() {
  return [](http::Zahtev& z, http::Odgovor& o, const http::Obrada& sledeci) {
    o.Postavi("X-Frame-Options", "DENY");
    o.Postavi("X-Content-Type-Options", "nosniff");
    o.Postavi("X-XSS-Protection", "1; mode=block");
    o.Postavi("Referrer-Policy", "strict-origin-when-cross-origin");
    o.Postavi("Content-Security-Policy", kPolitikaSadrzaja);
    sledeci(z, o);
  };
}

}  // namespace kalmo::middleware
