// The cost of the identity primitives a sign-in pays for: the bcrypt hash and comparison at
// cost 12 (the deliberate part), and the cheap steps around them.
#include <benchmark/benchmark.h>

#include "auth/auth.h"
#include "auth/kripto.h"
#include "auth/rezervni.h"
#include "http/http.h"
#include "middleware/csrf.h"

namespace {

using namespace kalmo;

// Iterations(5) fixes the count because every call runs the full cost-12 hash.
void BM_HashujLozinku(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(auth::HashujLozinku("lozinka123"));
}
BENCHMARK(BM_HashujLozinku)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ProveriLozinku(benchmark::State& s) {
  // The hash is made once outside the loop; each iteration checks a different password, so the
  // loop times a failing comparison.
  const std::string hash = auth::HashujLozinku("lozinka123");
  for (auto _ : s) benchmark::DoNotOptimize(auth::ProveriLozinku(hash, "lozinka124"));
}
BENCHMARK(BM_ProveriLozinku)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SifrujDesifruj(benchmark::State& s) {
  // One random 32-byte key serves every iteration; the loop times encryption and decryption of the
  // same text.
  const std::string kljuc = auth::SlucajniBajtovi(32);
  for (auto _ : s) benchmark::DoNotOptimize(auth::Desifruj(auth::Sifruj("JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP", kljuc), kljuc));
}
BENCHMARK(BM_SifrujDesifruj)->Unit(benchmark::kMicrosecond);

void BM_GenerisuTotpTajnu(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(auth::GenerisuTotpTajnu("pera.peric", "Servis Kalmo"));
}
BENCHMARK(BM_GenerisuTotpTajnu)->Unit(benchmark::kMicrosecond);

void BM_ValidirajTotp(benchmark::State& s) {
  const std::string tajna = auth::Base32(auth::SlucajniBajtovi(20));
  // The code "123456" has no relation to the random secret; the loop times the check itself.
  for (auto _ : s) benchmark::DoNotOptimize(auth::ValidirajTotp("123456", tajna));
}
BENCHMARK(BM_ValidirajTotp)->Unit(benchmark::kMicrosecond);

void BM_CsrfPost(benchmark::State& s) {
  // The predicate always returns false. Cookie and form field carry the same token, so each
  // iteration is a matching POST; dalje does nothing, and building the request is part of the
  // time.
  auto csrf = middleware::CsrfMiddleware([](const http::Zahtev&) { return false; });
  const std::string token = auth::Base64URL(auth::SlucajniBajtovi(32));
  http::Obrada dalje = [](http::Zahtev&, http::Odgovor&) {};
  for (auto _ : s) {
    http::Zahtev z;
    z.metod = "POST";
    z.zaglavlja.emplace("Cookie", "kalmo_sesija=x; kalmo_csrf=" + token);
    z.forma_vrednosti.emplace_back("_csrf", token);
    http::Odgovor o;
    csrf(z, o, dalje);
    benchmark::DoNotOptimize(o.status);
  }
}
BENCHMARK(BM_CsrfPost)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
