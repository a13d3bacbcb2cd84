// Text that reaches the decoders from outside: stored secrets, cookies, typed backup codes,
// user names for the authentication log.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/auth.h"
#include "auth/authlog.h"
#include "auth/kripto.h"
#include "auth/rezervni.h"
#include "model/greska.h"

namespace {

// Traps the process, so the fuzzer records a broken invariant as a crash.
void Uslov(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kalmo::auth;
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  static const std::string kljuc(kDuzinaKljuca, 'k');

  // Only kalmo::Greska is caught; any other exception escapes as a fault.
  try {
    Desifruj(s, kljuc);
  } catch (const kalmo::Greska&) {
  }
  IzBase64(s);
  IzBase64URL(s);
  IzBase32(s);
  // Encoding then decoding must return any input exactly.
  Uslov(IzBase64(Base64(s)) == s);
  Uslov(IzBase64URL(Base64URL(s)) == s);
  Uslov(IzBase32(Base32(s)) == s);

  const std::string kod = NormalizujRezervniKod(s);
  // A normalized code is at most one character longer than its input and holds only A–Z, 0–9 and
  // '-'.
  Uslov(kod.size() <= s.size() + 1);
  for (char c : kod) Uslov((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-');

  for (unsigned char c : BezKontrolnih(s)) Uslov(c >= 0x20 && c != 0x7F);

  // Checked at the clock's epoch.
  ValidirajTotp(s, s, std::chrono::system_clock::time_point{});
  return 0;
}
