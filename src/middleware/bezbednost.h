#pragma once
// The security headers every answer carries: pages, errors and static files alike.

#include "http/http.h"

namespace kalmo::middleware {

// The policy for Kalmo's own pages; answers that need a stricter one replace it.
inline constexpr const char* kPolitikaSadrzaja =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; connect-src 'self'";

// Sets the five headers before the rest of the chain runs, so that the rest may still
// change one of them (uploaded files get a tighter policy).
http::Posrednik BezbednostHeaders();

}  // namespace kalmo::middleware
