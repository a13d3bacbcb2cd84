#pragma once
// Double-submit protection of state-changing requests: a random token lives in the cookie
// "kalmo_csrf" and must come back in the body field "_csrf" or the header "X-CSRF-Token".

#include <cstddef>
#include <string>

#include "http/http.h"
#include "middleware/kolacici.h"

namespace kalmo::middleware {

inline constexpr std::size_t kNajviseMultipart = 6 * 1024 * 1024;
inline constexpr const char* kPorukaCsrf = "Neispravan sigurnosni token. Osvežite stranicu i pokušajte ponovo.";

// Issues the cookie when the browser has none (30 days), puts the token into the request,
// and refuses POST, PUT, PATCH and DELETE with 403 unless the body field "_csrf" (or, when
// that is empty, the header "X-CSRF-Token") equals it. The URL query never counts: a token
// there would leak into logs and Referer headers. Compared in constant time.
http::Posrednik CsrfMiddleware(SigurniKolacici sigurni);

// This request's token for the page ("" when none could be made).
std::string CsrfToken(const http::Zahtev& z);

}  // namespace kalmo::middleware
