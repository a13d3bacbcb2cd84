/*
 * Checks the handler's formatting and validation helpers against tables of inputs and expected
 * strings. The helpers cover dinar amounts, plain whole numbers, phone numbers, month labels,
 * signed 64-bit IDs with their error texts, redirect targets built from a Referer, VAT rate codes
 * and automatic backup file names. Each table is walked in a loop, and the input is streamed into
 * the assertion so a failing row can be found. The tests share no state and can run in any order.
 */
#include "handler/utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kalmo::handler {
namespace {

// A dot separates every three integer digits and a comma sits before the decimals. Rounding can
// add a group: 999.5 with 0 decimals becomes 1000 and prints as "1.000". The 1e20 row shows that
// the whole integer part is written out, not an exponent form, while NaN and infinities get fixed
// words.
TEST(FormatirajDinare, PrimeriIGranicniSlucajevi) {
  struct Slucaj {
    int decimale;
    double iznos;
    const char* ocekivano;
  } slucajevi[] = {
      {2, 1234567.891, "1.234.567,89"},
      {2, 0.5, "0,50"},
      {0, 1234.5, "1.235"},
      {2, -1500, "-1.500,00"},
      {2, 999, "999,00"},
      {2, -0.001, "-0,00"},  // the sign stays even when the amount rounds to zero
      {0, 999.5, "1.000"},
      {2, 0, "0,00"},
      {2, 0.005, "0,01"},  // half away from zero
      {2, -0.005, "-0,01"},
      {2, 1000, "1.000,00"},
      {2, 100000, "100.000,00"},
      {0, -1234567.5, "-1.234.568"},
      {1, 12.5, "13"},  // any count other than 2 means whole dinars
      {2, 1e20, "100.000.000.000.000.000.000,00"},
      {2, std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {2, -std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto& s : slucajevi) {
    EXPECT_EQ(formatirajDinare(s.decimale, s.iznos), s.ocekivano) << s.decimale << " " << s.iznos;
  }
}

// Unlike formatirajDinare, this has no thousands separators and drops the sign of a result that
// rounds to zero, so -0.4 gives "0" where formatirajDinare keeps "-0,00".
TEST(FormatirajBroj, ZaokruzujeOdNule) {
  struct Slucaj {
    double v;
    const char* ocekivano;
  } slucajevi[] = {{-2.5, "-3"}, {2.5, "3"}, {2.4, "2"}, {-0.4, "0"}, {1234567.49, "1234567"}, {0, "0"}, {1e20, "100000000000000000000"}};
  for (const auto& s : slucajevi) EXPECT_EQ(formatirajBroj(s.v), s.ocekivano) << s.v;
}

// Spaces, tabs, slashes, dashes and parentheses are ignored, and a leading 00381 is rewritten as
// +381. Serbian numbers are then regrouped: national ones with 8 digits ("064 12345") or more get
// a three-digit prefix and a slash, and international ones get "+381", a two-digit code and a
// slash. Foreign prefixes and anything with letters come back unchanged, and input of only
// whitespace gives "".
TEST(FormatirajTelefon, SrpskiBrojeviIOstaloNepromenjeno) {
  struct Slucaj {
    const char* ulaz;
    const char* ocekivano;
  } slucajevi[] = {
      {"064 123 4567", "064/123-4567"},
      {"+381 64 123 4567", "+381 64/123-4567"},
      {"00381 11 234 567", "+381 11/234-567"},
      {"011 123 456", "011/123-456"},
      {"12345", "12345"},
      {"+49 30 1234567", "+49 30 1234567"},
      {"064 12345", "064/123-45"},
      {"  064/123-45-67 \t", "064/123-4567"},
      {"(011) 3456-789", "011/345-6789"},
      {"+3816412345", "+381 64/123-45"},  // 10 digits: the shortest international form
      {"+3816412345678", "+3816412345678"},  // 13 digits: too long
      {"0641234", "0641234"},  // 7 digits: too short
      {"064-ABC-123", "064-ABC-123"},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& s : slucajevi) EXPECT_EQ(formatirajTelefon(s.ulaz), s.ocekivano) << s.ulaz;
}

// Digits are split into threes from the left, but four remaining digits stay together. So
// "1234567" gives 123-4567 and "12345678" gives 123-456-78, while four or fewer digits are
// untouched.
TEST(GrupisiTelefon, GrupeOdTriPoslednjaDoCetiri) {
  struct Slucaj {
    const char* ulaz;
    const char* ocekivano;
  } slucajevi[] = {
      {"1234", "1234"},      {"12345", "123-45"},       {"123456", "123-456"},        {"1234567", "123-4567"},
      {"12345678", "123-456-78"}, {"123456789", "123-456-789"}, {"1234567890", "123-456-7890"}, {"", ""},
  };
  for (const auto& s : slucajevi) EXPECT_EQ(grupisiTelefon(s.ulaz), s.ocekivano) << s.ulaz;
}

// Only an exact YYYY-MM form with month 01 to 12 becomes "Name Year". A one-digit month, a full
// date or month 00 or 13 is returned as given.
TEST(FormatujMesec, ImeMesecaIGodinaIliUlazNepromenjen) {
  struct Slucaj {
    const char* ulaz;
    const char* ocekivano;
  } slucajevi[] = {
      {"2025-03", "Mart 2025"}, {"2024-01", "Januar 2024"}, {"2024-12", "Decembar 2024"},
      {"2025-13", "2025-13"},   {"2025-00", "2025-00"},      {"mart", "mart"},
      {"", ""},                 {"2025-3", "2025-3"},        {"2025-03-01", "2025-03-01"},
  };
  for (const auto& s : slucajevi) EXPECT_EQ(formatujMesec(s.ulaz), s.ocekivano) << s.ulaz;
}

// An optional + or - and leading zeros are accepted across the whole int64 range. Anything else,
// including surrounding whitespace, a trailing newline, hex or a lone sign, is rejected with "nije
// ceo broj". Values past the int64 limits get "van opsega" instead. The input is quoted in the
// message, with a newline shown as \n.
TEST(ParseID, DecimalniSaZnakomU64Bita) {
  struct Dobar {
    const char* ulaz;
    std::int64_t id;
  } dobri[] = {{"5", 5}, {"+5", 5}, {"-5", -5}, {"0", 0}, {"007", 7},
               {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN}};
  for (const auto& d : dobri) EXPECT_EQ(parseID(d.ulaz), d.id) << d.ulaz;

  struct Los {
    const char* ulaz;
    const char* poruka;
  } losi[] = {
      {"abc", "kalmo: parseID: neispravan ID \"abc\": nije ceo broj"},
      {"", "kalmo: parseID: neispravan ID \"\": nije ceo broj"},
      {"1.5", "kalmo: parseID: neispravan ID \"1.5\": nije ceo broj"},
      {" 5", "kalmo: parseID: neispravan ID \" 5\": nije ceo broj"},
      {"0x10", "kalmo: parseID: neispravan ID \"0x10\": nije ceo broj"},
      {"-", "kalmo: parseID: neispravan ID \"-\": nije ceo broj"},
      {"5\n", "kalmo: parseID: neispravan ID \"5\\n\": nije ceo broj"},
      {"9223372036854775808", "kalmo: parseID: neispravan ID \"9223372036854775808\": van opsega"},
      {"-9223372036854775809", "kalmo: parseID: neispravan ID \"-9223372036854775809\": van opsega"},
      {"99999999999999999999999", "kalmo: parseID: neispravan ID \"99999999999999999999999\": van opsega"},
  };
  for (const auto& l : losi) {
    try {
      parseID(l.ulaz);
      // This is reached only when nothing was thrown. An exception of another type escapes the
      // catch below and fails the test.
      ADD_FAILURE() << "prihvaćen: " << l.ulaz;
    } catch (const NeispravanID& g) {
      EXPECT_STREQ(g.what(), l.poruka);
    }
  }
  // The type survives wrapping, so a handler can answer 400 without reading the text.
  try {
    // Omotaj is called inside catch(...) and rethrows the active exception. The expected text
    // shows that its prefix is joined to the old message with ": ".
    try {
      parseID("x");
    } catch (...) {
      Omotaj("kalmo: handler");
    }
  } catch (const NeispravanID& g) {
    EXPECT_STREQ(g.what(), "kalmo: handler: kalmo: parseID: neispravan ID \"x\": nije ceo broj");
  }
}

// Only the path and query of the Referer are kept, whatever its host. The fragment is dropped, and
// sacuvano=1 is appended with & after an existing query or ? otherwise, so an empty trailing "?"
// yields "/a?sacuvano=1". A Referer without a path, one that is not absolute or one holding CR/LF,
// which would split the response header, gives the fallback path plus ?sacuvano=1.
TEST(SacuvanoReferer, PutanjaIUpitOvogHostaIliRezervna) {
  struct Slucaj {
    const char* referer;
    const char* ocekivano;
  } slucajevi[] = {
      {"http://drugi-host:9000/magacin?strana=2", "/magacin?strana=2&sacuvano=1"},
      {"http://localhost:8080/profil/tema", "/profil/tema?sacuvano=1"},
      {"http://localhost:8080/profil/tema#gore", "/profil/tema?sacuvano=1"},
      {"http://localhost:8080/a?", "/a?sacuvano=1"},
      {"/podesavanja?x=1", "/podesavanja?x=1&sacuvano=1"},
      {"", "/rezerva?sacuvano=1"},
      // Anything that could send the browser to another host falls back.
      {"http://h//zli.example/x", "/rezerva?sacuvano=1"},
      {"http://h/\\zli.example/x", "/rezerva?sacuvano=1"},
      {"//zli.example/x", "/rezerva?sacuvano=1"},
      {"http:\\\\zli.example\\x", "/rezerva?sacuvano=1"},
      {"http://h", "/rezerva?sacuvano=1"},
      {"http://h?a=1", "/rezerva?sacuvano=1"},
      {"mailto:a@b.rs", "/rezerva?sacuvano=1"},
      {"magacin", "/rezerva?sacuvano=1"},
      {"http://h/a\r\nSet-Cookie: x=1", "/rezerva?sacuvano=1"},
  };
  for (const auto& s : slucajevi) EXPECT_EQ(sacuvanoReferer(s.referer, "/rezerva"), s.ocekivano) << s.referer;
}

// Both checks need an exact match. VAT codes are lower-case ASCII only. Backup names must be
// kalmo_ followed by 8 digits, an underscore, 6 digits and .db, with no directory, prefix or extra
// suffix.
TEST(FiksneVrednosti, SifrePdvStopaIImenaBackupa) {
  for (const char* s : {"opsta", "posebna", "oslobodjeno"}) EXPECT_TRUE(ValidnaSifraPdvStope(s)) << s;
  for (const char* s : {"", "Opsta", "opšta", "opsta ", "20"}) EXPECT_FALSE(ValidnaSifraPdvStope(s)) << s;

  EXPECT_TRUE(JeImeAutomatskogBackupa("kalmo_20250301_235959.db"));
  for (const char* s : {"kalmo_20250301_23595.db", "kalmo_2025030_235959.db", "kalmo_20250301_235959.db.bak",
                        "xkalmo_20250301_235959.db", "kalmo_2025030a_235959.db", "kalmo_20250301-235959.db",
                        "../kalmo_20250301_235959.db", "kalmo_20250301_235959.dbx", "pre_restore_20250301_235959.db"}) {
    EXPECT_FALSE(JeImeAutomatskogBackupa(s)) << s;
  }
}

}  // namespace
}  // namespace kalmo::handler
