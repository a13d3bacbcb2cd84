#pragma once
// The names of Kalmo's cookies, and how a middleware learns whether to mark one Secure.

#include <functional>
#include <string_view>

#include "http/http.h"

namespace kalmo::middleware {

inline constexpr std::string_view kKolacicSesije = "kalmo_sesija";
inline constexpr std::string_view kKolacicCsrf = "kalmo_csrf";
inline constexpr std::string_view kKolacicFlashGreske = "kalmo_flash_greska";

// True when the cookies set in answer to this request carry the Secure flag.
using SigurniKolacici = std::function<bool(const http::Zahtev&)>;

}  // namespace kalmo::middleware
