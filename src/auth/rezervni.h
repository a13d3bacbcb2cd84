#pragma once
// One-time backup codes for the second factor: XXXX-XXXX from a 32-letter alphabet without
// the easily confused I, L, O and U.

#include <string>
#include <string_view>
#include <vector>

namespace kalmo::auth {

inline constexpr std::string_view kAbecedaRezervnih = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// n fresh codes; throws Greska "kalmo: auth.GenerisiRezervneKodove: …" when the random
// source fails.
std::vector<std::string> GenerisiRezervneKodove(int n);

// Upper case, only A–Z and 0–9 kept; exactly eight of them come back as XXXX-XXXX, any other
// count as they are (which then matches no code).
std::string NormalizujRezervniKod(std::string_view unos);

}  // namespace kalmo::auth
