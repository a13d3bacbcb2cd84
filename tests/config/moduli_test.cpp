/*
 * Tests which of the four modules are on for a set of firm settings. SviModuli returns all four
 * flags, ModulUkljucen asks about one by enum or by name, and an unknown name is off.
 */
#include "config/moduli.h"

#include <gtest/gtest.h>

namespace kalmo::config {
namespace {

TEST(Moduli, PraviloUkljucenja) {
  using P = std::map<std::string, std::string>;
  struct Slucaj {
    const char* opis;
    P podesavanja;
    bool pdv, fiskalizacija, kpo, dvojno;
  } slucajevi[] = {
      {"ništa podešeno", {}, false, false, false, false},
      {"samo evidencija",
       {{"firma_rezim", "samo_evidencija"}, {"firma_pdv_obveznik", "da"}, {"firma_pravni_oblik", "doo"}},
       false, false, false, false},
      {"prazan režim gasi sve",
       {{"firma_rezim", ""}, {"firma_pdv_obveznik", "da"}, {"firma_fiskalizacija", "da"}}, false, false, false, false},
      {"pun, PDV obveznik, d.o.o.",
       {{"firma_rezim", "pun"}, {"firma_pdv_obveznik", "da"}, {"firma_pravni_oblik", "doo"}}, true, false, false, true},
      {"pun, paušalac sa fiskalizacijom",
       {{"firma_rezim", "pun"}, {"firma_fiskalizacija", "da"}, {"firma_pravni_oblik", "pausalac"}},
       false, true, true, false},
      {"veliko slovo nije isto",
       {{"firma_rezim", "pun"}, {"firma_pdv_obveznik", "Da"}, {"firma_pravni_oblik", "DOO"}}, false, false, false, false},
      {"režim velikim slovima", {{"firma_rezim", "Pun"}, {"firma_pdv_obveznik", "da"}}, false, false, false, false},
  };
  for (const auto& s : slucajevi) {
    SCOPED_TRACE(s.opis);
    auto m = SviModuli(s.podesavanja);
    // The map always has all four names, even when every module is off.
    EXPECT_EQ(m.size(), 4u);
    EXPECT_EQ(m["pdv"], s.pdv);
    EXPECT_EQ(m["fiskalizacija"], s.fiskalizacija);
    EXPECT_EQ(m["kpo"], s.kpo);
    EXPECT_EQ(m["dvojno"], s.dvojno);
    EXPECT_EQ(ModulUkljucen(s.podesavanja, Modul::Pdv), s.pdv);
    EXPECT_FALSE(ModulUkljucen(s.podesavanja, "nepoznat"));
  }
}

}  // namespace
}  // namespace kalmo::config
