/*
 * Checks how Kolacic is written as a Set-Cookie header, and that HTTP dates are formatted and
 * parsed back in the IMF-fixdate form.
 */
#include "http/http.h"

#include <gtest/gtest.h>

namespace kalmo::http {
namespace {

TEST(Http, KolacicSaSvimAtributima) {
  // The expected output shows the attribute order Path, Expires, Max-Age, HttpOnly, Secure,
  // SameSite. Expires is left out when it is nullopt and Secure when it is false, so the deleting
  // cookie has an empty value and Max-Age=0.
  Kolacic k{"kalmo_sesija", "abc", "/", std::chrono::sys_seconds(std::chrono::seconds(784111777)), 3600, true, true,
            SameSite::Strict};
  EXPECT_EQ(k.SetCookie(), "kalmo_sesija=abc; Path=/; Expires=Sun, 06 Nov 1994 08:49:37 GMT; Max-Age=3600; HttpOnly; Secure; SameSite=Strict");
  Kolacic brisanje{"kalmo_flash_greska", "", "/", std::nullopt, 0, true, false, SameSite::Lax};
  EXPECT_EQ(brisanje.SetCookie(), "kalmo_flash_greska=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
}

TEST(Http, HttpDatum) {
  EXPECT_EQ(HttpDatum(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(HttpDatum(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(ParsirajHttpDatum("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(ParsirajHttpDatum(HttpDatum(1765880000)), 1765880000);
  // Only "Day, DD Mon YYYY HH:MM:SS GMT" parses. The RFC 850 and asctime forms, other zones, an
  // unknown month, day 36 and a year with a letter all give nullopt.
  for (const char* los : {"", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "Sun, 06 Nov 1994 08:49:37 UTC",
                          "Sun, 06 Xyz 1994 08:49:37 GMT", "Sun, 36 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 19a4 08:49:37 GMT"}) {
    EXPECT_EQ(ParsirajHttpDatum(los), std::nullopt) << los;
  }
}

}  // namespace
}  // namespace kalmo::http
