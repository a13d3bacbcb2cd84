#pragma once
// The key–value settings store (table podesavanja). Values are always text.

#include <map>
#include <string>

#include "db/sqlite/baza.h"

namespace kalmo::sqlite {

// The stored value; a key that was never stored throws db::ErrNemaRedova (wrapped).
std::string DohvatiPodesavanje(Baza& baza, const std::string& kljuc);
// Inserts the key or replaces its value, in one statement.
void SacuvajPodesavanje(Baza& baza, const std::string& kljuc, const std::string& vrednost);
// Every stored key; an absent key is simply not in the map.
std::map<std::string, std::string> DohvatiSvaPodesavanja(Baza& baza);

}  // namespace kalmo::sqlite
