// Multipart bodies: the first line of the input is the Content-Type, the rest the body.
// A broken body must end in GreskaMultiparta and nothing else.
#include <cstdint>
#include <string_view>

#include "http/forma.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  std::size_t nl = s.find('\n');
  kalmo::http::Zahtev z;
  z.metod = "POST";
  z.zaglavlja.emplace("Content-Type", std::string(s.substr(0, nl)));
  z.telo = nl == std::string_view::npos ? std::string() : std::string(s.substr(nl + 1));
  try {
    kalmo::http::ParsirajTelo(z);
    for (const auto& f : z.fajlovi) (void)f.sadrzaj.size();
  } catch (const kalmo::http::GreskaMultiparta&) {
  }
  return 0;
}
