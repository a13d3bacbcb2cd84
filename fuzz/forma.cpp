// URL-encoded bodies and query strings, and the request accessors that read them.
#include <cstdint>
#include <string_view>

#include "http/forma.h"

// The whole input is the form body and its first half also goes through ParsirajUpit as a query
// string; the accessors then read the parsed request.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  kalmo::http::Zahtev z;
  z.metod = "POST";
  z.zaglavlja.emplace("Content-Type", "application/x-www-form-urlencoded");
  z.telo = std::string(s);
  // s.size() / 2 rounds down, so a one-byte input gives an empty query.
  z.upit_vrednosti = kalmo::http::ParsirajUpit(s.substr(0, s.size() / 2));
  kalmo::http::ParsirajTelo(z);
  (void)z.Forma("naziv");
  (void)z.FormaSve("stavka");
  (void)kalmo::http::DekodirajURL(s, false);
  (void)kalmo::http::ParametarZaglavlja(s, "boundary");
  return 0;
}
