/*
 * Makes backup codes from 8 random bytes each, mapping every byte to one of the 32 alphabet
 * letters and putting a dash after the fourth, and normalises typed input to the same XXXX-XXXX
 * shape so the two can be compared as plain strings.
 */
#include "auth/rezervni.h"

#include "auth/kripto.h"
#include "model/greska.h"

namespace kalmo::auth {

std::vector<std::string> GenerisiRezervneKodove(int n) {
  std::vector<std::string> kodovi;
  try {
    for (int i = 0; i < n; ++i) {
      std::string bajtovi = SlucajniBajtovi(8);
      std::string kod;
      for (std::size_t j = 0; j < bajtovi.size(); ++j) {
        if (j == 4) kod += '-';
        // 256 is a multiple of 32, so every letter is equally likely.
        kod += kAbecedaRezervnih[static_cast<unsigned char>(bajtovi[j]) % kAbecedaRezervnih.size()];
      }
      kodovi.push_back(std::move(kod));
    }
  } catch (...) {
    Omotaj("kalmo: auth.GenerisiRezervneKodove");
  }
  return kodovi;
}

std::string NormalizujRezervniKod(std::string_view unos) {
  std::string zadrzano;
  for (char c : unos) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) zadrzano += c;
  }
  // Example: " abcd efgh " keeps ABCDEFGH and becomes ABCD-EFGH.
  if (zadrzano.size() == 8) return zadrzano.substr(0, 4) + "-" + zadrzano.substr(4);
  return zadrzano;
}

}  // namespace kalmo::auth
