#include <gtest/gtest.h>

#include "handler/handler.h"

namespace kalmo::handler {
namespace {

TEST(Adresa, KlijentPoVeziIProksiju) {
  struct Slucaj {
    const char* veza;
    const char* real_ip;
    const char* forwarded;
    const char* ocekivano;
  };
  const Slucaj slucajevi[] = {
      {"192.168.1.5:51234", "", "", "192.168.1.5"},
      {"192.168.1.5:51234", "10.0.0.9", "10.0.0.8", "192.168.1.5"},  // headers from afar do not count
      {"[fe80::1]:443", "", "", "fe80::1"},
      {"127.0.0.1:40000", "10.0.0.9", "10.0.0.8", "10.0.0.9"},
      {"127.0.0.1:40000", "", " 1.1.1.1 , 10.0.0.8 ", "10.0.0.8"},
      {"[::1]:40000", "", "10.0.0.7", "10.0.0.7"},
      {"127.0.0.1:40000", "", "", "127.0.0.1"},
      {"neobicno", "", "", "neobicno"},
  };
  for (const auto& s : slucajevi) {
    http::Zahtev z;
    z.udaljena_adresa = s.veza;
    if (*s.real_ip) z.zaglavlja.emplace("X-Real-IP", s.real_ip);
    if (*s.forwarded) z.zaglavlja.emplace("X-Forwarded-For", s.forwarded);
    EXPECT_EQ(izvuciIP(z), s.ocekivano) << s.veza;
  }
}

TEST(Adresa, CekanjeUMinutimaISekundama) {
  // 1799 seconds is 29 min 59 sek; below one minute only seconds are shown.
  EXPECT_EQ(TekstCekanja(1799), "29 min 59 sek");
  EXPECT_EQ(TekstCekanja(60), "1 min 0 sek");
  EXPECT_EQ(TekstCekanja(59), "59 sek");
}

}  // namespace
}  // namespace kalmo::handler
