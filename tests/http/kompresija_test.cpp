/*
 * Tests the compression middleware: choosing gzip or deflate from Accept-Encoding, compressing
 * text responses and decoding them back with zlib, and leaving other responses untouched. Prodji
 * runs a handler through Ulancaj with Kompresija(5) on a fresh GET request and counts the handler
 * calls. Each test therefore sees the final response of the chain, and can confirm the handler ran
 * exactly once.
 */
#include "http/kompresija.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace kalmo::http {
namespace {

// Decodes gzip or zlib data (inflate recognises both wrappers with 32 + 15 window bits).
std::string Raspakuj(const std::string& podaci, bool gzip) {
  z_stream z{};
  // A window-bits value of 16 + 15 makes inflate expect a gzip wrapper, and 15 makes it expect a
  // zlib wrapper.
  EXPECT_EQ(inflateInit2(&z, gzip ? 16 + 15 : 15), Z_OK);
  // A single inflate with Z_FINISH must end the stream inside this buffer, which is 20 times the
  // input plus 1024 bytes, or the Z_STREAM_END check fails.
  std::string out(podaci.size() * 20 + 1024, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(podaci.data()));
  z.avail_in = static_cast<uInt>(podaci.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int r = inflate(&z, Z_FINISH);
  EXPECT_EQ(r, Z_STREAM_END);
  // avail_out is the unused space, so the buffer is cut to the bytes that were actually written.
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return out;
}

// Only gzip and deflate are ever chosen, and names match without regard to case. The higher q
// wins, and gzip wins a tie. q=0 or 0.0 refuses a coding, and so does a q that does not parse. A *
// stands for any coding not listed, but it does not bring back gzip after gzip;q=0. Empty list
// items are skipped.
TEST(Kompresija, IzborPoAcceptEncoding) {
  struct Slucaj {
    const char* ae;
    std::optional<Kodiranje> k;
  };
  const Slucaj slucajevi[] = {
      {"", std::nullopt},
      {"gzip, deflate, br", Kodiranje::Gzip},
      {"deflate, gzip", Kodiranje::Gzip},
      {"deflate", Kodiranje::Deflate},
      {"GZIP", Kodiranje::Gzip},
      {"br", std::nullopt},
      {"identity", std::nullopt},
      {"gzip;q=0, deflate", Kodiranje::Deflate},
      {"gzip; q=0.0", std::nullopt},
      {"gzip;q=0.5, deflate;q=0.8", Kodiranje::Deflate},
      {"gzip;q=0.8, deflate;q=0.8", Kodiranje::Gzip},
      {"*", Kodiranje::Gzip},
      {"*;q=0", std::nullopt},
      {"gzip;q=0, *", Kodiranje::Deflate},
      {"gzip;q=abc, deflate", Kodiranje::Deflate},
      {" , ,gzip", Kodiranje::Gzip},
  };
  for (const auto& s : slucajevi) EXPECT_EQ(IzaberiKodiranje(s.ae), s.k) << s.ae;
}

struct Ishod {
  Odgovor o;
  int poziva = 0;
};

Ishod Prodji(const std::string& accept_encoding, Obrada h) {
  Ishod i;
  // The lambda captures i by reference, so the call count and the response land in the Ishod that
  // is returned.
  Obrada lanac = Ulancaj({Kompresija(5)}, [&](Zahtev& z, Odgovor& o) {
    ++i.poziva;
    h(z, o);
  });
  Zahtev z;
  z.metod = "GET";
  z.putanja = "/";
  // An empty string means no Accept-Encoding header is sent at all.
  if (!accept_encoding.empty()) z.zaglavlja.emplace("Accept-Encoding", accept_encoding);
  lanac(z, i.o);
  return i;
}

// The 200 repeated rows must shrink below a quarter of their size in both codings. Once the body
// is compressed, the handler's Content-Length is removed, Vary is added, and the strong ETag
// becomes weak (W/) because the bytes changed.
TEST(Kompresija, SazimaTekstIDekodiraSeNazad) {
  std::string html;
  for (int i = 0; i < 200; ++i) html += "<tr><td>Artikal " + std::to_string(i) + "</td><td>1.234,00</td></tr>\n";
  for (bool gzip : {true, false}) {
    Ishod i = Prodji(gzip ? "gzip, deflate" : "deflate", [&](Zahtev&, Odgovor& o) {
      o.HTML(200, html);
      o.Postavi("ETag", "\"abc\"");
      o.Postavi("Content-Length", std::to_string(html.size()));
    });
    EXPECT_EQ(i.o.Zaglavlje("Content-Encoding"), gzip ? "gzip" : "deflate");
    EXPECT_EQ(i.o.Zaglavlje("Vary"), "Accept-Encoding");
    EXPECT_EQ(i.o.Zaglavlje("Content-Length"), "");
    EXPECT_EQ(i.o.Zaglavlje("ETag"), "W/\"abc\"");
    EXPECT_LT(i.o.telo.size(), html.size() / 4);
    EXPECT_EQ(Raspakuj(i.o.telo, gzip), html);
    // The zlib wrapper for deflate, as HTTP defines it: a 0x78 header byte.
    if (!gzip) EXPECT_EQ(static_cast<unsigned char>(i.o.telo[0]), 0x78);
  }
}

// Each case runs the handler alone into pre to get the untouched response, then runs it through
// the chain and compares the body and Content-Encoding. The vary column shows that Vary is still
// added for compressible types left unchanged, such as those with no accepted coding, a 206, a 304
// or a file body, but not for image/png or octet-stream.
TEST(Kompresija, KadaSeNeSazima) {
  struct Slucaj {
    const char* opis;
    std::string ae;
    Obrada h;
    bool vary;
  };
  const Slucaj slucajevi[] = {
      {"klijent ne prihvata", "", [](Zahtev&, Odgovor& o) { o.HTML(200, "<p>x</p>"); }, true},
      {"samo br", "br", [](Zahtev&, Odgovor& o) { o.HTML(200, "<p>x</p>"); }, true},
      {"slika nije na listi", "gzip",
       [](Zahtev&, Odgovor& o) {
         o.telo = "\x89PNG....";
         o.Postavi("Content-Type", "image/png");
       },
       false},
      {"preuzimanje baze", "gzip",
       [](Zahtev&, Odgovor& o) {
         o.telo = "SQLite format 3";
         o.Postavi("Content-Type", "application/octet-stream");
       },
       false},
      {"već kodirano", "gzip",
       [](Zahtev&, Odgovor& o) {
         o.HTML(200, "vec-sazeto");
         o.Postavi("Content-Encoding", "gzip");
       },
       true},
      {"206", "gzip",
       [](Zahtev&, Odgovor& o) {
         o.HTML(206, "deo");
         o.Postavi("Content-Range", "bytes 0-2/10");
       },
       true},
      {"304 bez tela", "gzip",
       [](Zahtev&, Odgovor& o) {
         o.status = 304;
         o.Postavi("Content-Type", "text/css");
       },
       true},
      {"fajl sa diska", "gzip",
       [](Zahtev&, Odgovor& o) {
         o.Postavi("Content-Type", "text/plain");
         o.fajl = TeloIzFajla{"/tmp/nema", false};
       },
       true},
  };
  for (const auto& s : slucajevi) {
    Odgovor pre;
    Zahtev z0;
    s.h(z0, pre);
    Ishod i = Prodji(s.ae, s.h);
    EXPECT_EQ(i.poziva, 1) << s.opis;
    EXPECT_EQ(i.o.telo, pre.telo) << s.opis;
    EXPECT_EQ(i.o.Zaglavlje("Content-Encoding"), pre.Zaglavlje("Content-Encoding")) << s.opis;
    EXPECT_EQ(i.o.Zaglavlje("Vary") == "Accept-Encoding", s.vary) << s.opis;
  }
}

// The handler's Vary already names accept-encoding in another case, so no second Vary header is
// added while the body is still compressed.
TEST(Kompresija, VarySeNeDuplira) {
  Ishod i = Prodji("gzip", [](Zahtev&, Odgovor& o) {
    o.JSON(200, "{\"a\":1}\n");
    o.Dodaj("Vary", "Cookie, accept-encoding");
  });
  EXPECT_EQ(i.o.zaglavlja.count("Vary"), 1u);
  EXPECT_EQ(i.o.Zaglavlje("Content-Encoding"), "gzip");
  EXPECT_EQ(Raspakuj(i.o.telo, true), "{\"a\":1}\n");
}

// Parameters are ignored and the type is compared without regard to case, but it must match a
// listed type exactly. So text/htmlx fails, and text/xml is not on the list.
TEST(Kompresija, TipoviSaListe) {
  for (const char* t : {"text/html; charset=utf-8", "TEXT/CSS", "text/plain", "text/javascript; charset=utf-8",
                        "application/javascript", "application/x-javascript", "application/json",
                        "application/atom+xml", "application/rss+xml", "image/svg+xml"}) {
    EXPECT_TRUE(TipZaKompresiju(t)) << t;
  }
  for (const char* t : {"", "image/png", "text/xml", "application/octet-stream", "text/htmlx", "multipart/form-data"}) {
    EXPECT_FALSE(TipZaKompresiju(t)) << t;
  }
}

}  // namespace
}  // namespace kalmo::http
