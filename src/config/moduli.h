#pragma once
// The switchable modules. They follow from the company settings, not from roles: every module
// is off unless the company keeps full books ("firma_rezim" = "pun").

#include <map>
#include <string>
#include <string_view>

namespace kalmo::config {

namespace Modul {
inline constexpr std::string_view Pdv = "pdv";                      // VAT books and return
inline constexpr std::string_view Fiskalizacija = "fiskalizacija";
inline constexpr std::string_view Kpo = "kpo";
inline constexpr std::string_view Dvojno = "dvojno";
}  // namespace Modul

// All four modules, from the map of all settings (an absent key reads as empty text).
std::map<std::string, bool> SviModuli(const std::map<std::string, std::string>& podesavanja);

// One module by the same rule; an unknown name is off.
bool ModulUkljucen(const std::map<std::string, std::string>& podesavanja, std::string_view modul);

}  // namespace kalmo::config
