/*
 * Exercises the form layer: reading parameters from header values, splitting multipart bodies into
 * text fields and uploaded files, rejecting malformed multipart input with GreskaMultiparta, and
 * filling a Zahtev from its body according to Content-Type. The multipart bodies are built by hand
 * with a preamble, an epilogue, LF-only lines, boundary look-alikes and size limits. The tests
 * then check Multipart's polja, which are name/value pairs in body order, and its fajlovi, which
 * hold the field, file name, type and content.
 */
#include "http/forma.h"

#include <gtest/gtest.h>

namespace kalmo::http {
namespace {

// Parameter names match without regard to case and only as whole names, so namex does not match
// name. Quoted values may hold ';', spaces and backslash escapes, and an unterminated quote yields
// the rest of the value. A name without '=' gives nullopt.
TEST(Forma, ParametriZaglavlja) {
  struct Slucaj {
    std::string vrednost, ime;
    std::optional<std::string> ocekivano;
  };
  const Slucaj slucajevi[] = {
      {"multipart/form-data; boundary=abc", "boundary", "abc"},
      {"multipart/form-data; BOUNDARY=\"a;b c\"", "boundary", "a;b c"},
      {"form-data; name=\"polje\"; filename=\"a \\\"b\\\".png\"", "filename", "a \"b\".png"},
      {"form-data; name=\"polje\"; filename=\"\"", "filename", ""},
      {"form-data; filename=\"x\"", "name", std::nullopt},
      {"form-data; namex=1; name=2", "name", "2"},
      {"form-data;name=bez_razmaka", "name", "bez_razmaka"},
      {"form-data; name", "name", std::nullopt},
      {"form-data; name=\"nezatvoren", "name", "nezatvoren"},
  };
  for (const auto& s : slucajevi) {
    EXPECT_EQ(ParametarZaglavlja(s.vrednost, s.ime), s.ocekivano) << s.vrednost;
  }
  // MedijskiTip trims the value and lowercases it, and drops the parameters.
  EXPECT_EQ(MedijskiTip(" Multipart/Form-Data ; boundary=x"), "multipart/form-data");
}

// The preamble and epilogue are ignored. A line that starts with --XyZ but goes on with other
// characters is content, not a boundary. The CRLF before each boundary belongs to the delimiter,
// so the file keeps only the inner "\r\n" of its trailing blank line. Trailing spaces after a
// boundary are allowed.
TEST(Forma, MultipartKakoGaSaljeBrowser) {
  const std::string telo =
      "preambula koju treba preskočiti\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"naziv\"\r\n"
      "\r\n"
      "Laptop \xC5\xA1kola\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"logo\"; filename=\"logo.png\"\r\n"
      "Content-Type: image/png\r\n"
      "\r\n"
      "\x89PNG\r\n--XyZa nije granica\r\n\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"prazan_fajl\"; filename=\"\"\r\n"
      "Content-Type: application/octet-stream\r\n"
      "\r\n"
      "\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; filename=\"bez_imena.txt\"\r\n"
      "\r\n"
      "preskače se\r\n"
      "--XyZ  \r\n"
      "Content-Disposition: form-data; name=\"prazno\"\r\n"
      "\r\n"
      "\r\n"
      "--XyZ--\r\n"
      "epilog";
  Multipart m = ParsirajMultipart(telo, "XyZ");
  // An empty filename makes prazan_fajl a text field rather than a file. The part with no name is
  // dropped, which leaves three fields in body order.
  ASSERT_EQ(m.polja.size(), 3u);
  EXPECT_EQ(m.polja[0], (std::pair<std::string, std::string>{"naziv", "Laptop \xC5\xA1kola"}));
  EXPECT_EQ(m.polja[1], (std::pair<std::string, std::string>{"prazan_fajl", ""}));
  EXPECT_EQ(m.polja[2], (std::pair<std::string, std::string>{"prazno", ""}));
  ASSERT_EQ(m.fajlovi.size(), 1u);
  EXPECT_EQ(m.fajlovi[0].polje, "logo");
  EXPECT_EQ(m.fajlovi[0].ime_fajla, "logo.png");
  EXPECT_EQ(m.fajlovi[0].tip, "image/png");
  EXPECT_EQ(m.fajlovi[0].sadrzaj, "\x89PNG\r\n--XyZa nije granica\r\n");
}

// The first boundary line ends with a bare LF, so LF is the line end for the whole body.
TEST(Forma, MultipartSaSamoLF) {
  const std::string telo =
      "--b\n"
      "Content-Disposition: form-data; name=\"a\"\n"
      "\n"
      "1\r\n"
      "--b\n"
      "Content-Disposition: form-data; name=\"f\"; filename=\"f.txt\"\n"
      "\n"
      "sadržaj\n"
      "--b--";
  Multipart m = ParsirajMultipart(telo, "b");
  ASSERT_EQ(m.polja.size(), 1u);
  EXPECT_EQ(m.polja[0].second, "1\r");  // only LF ends lines in this body
  ASSERT_EQ(m.fajlovi.size(), 1u);
  EXPECT_EQ(m.fajlovi[0].sadrzaj, "sadržaj");
  // A file part with no Content-Type header gets application/octet-stream.
  EXPECT_EQ(m.fajlovi[0].tip, "application/octet-stream");
}

TEST(Forma, PraznaFormaIDelBezZaglavlja) {
  // A body holding only the closing boundary is a valid, empty form.
  EXPECT_TRUE(ParsirajMultipart("--b--\r\n", "b").polja.empty());
  // A part without headers has no name and is skipped.
  Multipart m = ParsirajMultipart("--b\r\n\r\nbez zaglavlja\r\n--b\r\nContent-Disposition: form-data; name=x\r\n\r\n\r\n--b--", "b");
  ASSERT_EQ(m.polja.size(), 1u);
  EXPECT_EQ(m.polja[0], (std::pair<std::string, std::string>{"x", ""}));
}

// Every row must throw. The default boundary "b" applies unless a row gives its own, and the rows
// cover a boundary longer than 70 characters, an empty boundary, and mixed CRLF and LF line ends.
TEST(Forma, NeispravanMultipart) {
  struct Slucaj {
    const char* opis;
    std::string telo;
    std::string granica = "b";
  };
  std::string mnogo_delova;
  // The loop runs from 0 to kMaksDelova inclusive, which builds kMaksDelova + 1 parts, one past
  // the limit.
  for (std::size_t i = 0; i <= kMaksDelova; ++i) mnogo_delova += "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n";
  mnogo_delova += "--b--\r\n";
  const Slucaj slucajevi[] = {
      {"prazno telo", ""},
      {"nema nijedne granice", "Content-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"},
      {"granica samo usred reda", "x--b\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\nx--b--"},
      {"nema završne granice", "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"},
      {"nedovršena zaglavlja", "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n"},
      {"zaglavlje bez dvotačke", "--b\r\nContent-Disposition form-data\r\n\r\n1\r\n--b--"},
      {"red granice sa smećem", "--bx\r\n\r\n1\r\n--b--"},
      {"CRLF pa samo LF", "--b\r\nContent-Disposition: form-data; name=\"a\"\n\n1\n--b--"},
      {"LF pa CRLF u sadržaju nije granica", "--b\nContent-Disposition: form-data; name=\"a\"\n\n1\r\n--bb--"},
      {"granica duža od 70", "--" + std::string(71, 'g') + "\r\n\r\n\r\n--" + std::string(71, 'g') + "--",
       std::string(71, 'g')},
      {"prazna granica", "--\r\n\r\n\r\n----", ""},
      {"zaglavlja veća od granice", "--b\r\nX: " + std::string(kMaksZaglavljaDela + 10, 'a') + "\r\n\r\n1\r\n--b--"},
      {"previše delova", mnogo_delova},
  };
  for (const auto& s : slucajevi) {
    EXPECT_THROW(ParsirajMultipart(s.telo, s.granica), GreskaMultiparta) << s.opis;
  }
}

// A url-encoded body is decoded with + as a space and %XX escapes. Forma prefers the body over the
// query. FormaSve lists the body values in order and then the query values, and a field with an
// empty value still counts as present.
TEST(Forma, TeloPoVrstiSadrzaja) {
  Zahtev z;
  z.metod = "POST";
  z.zaglavlja.emplace("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
  z.telo = "ime=Petar+Petrovi%C4%87&ime=drugi&prazno=&_csrf=abc";
  z.upit_vrednosti = ParsirajUpit("ime=iz_upita&strana=2");
  ParsirajTelo(z);
  EXPECT_EQ(z.Forma("ime"), "Petar Petrović");  // the body wins over the query
  EXPECT_EQ(z.FormaSve("ime"), (std::vector<std::string>{"Petar Petrović", "drugi", "iz_upita"}));
  EXPECT_EQ(z.Forma("strana"), "2");
  EXPECT_TRUE(z.ImaPolje("prazno"));

  Zahtev get;
  get.metod = "GET";
  get.zaglavlja.emplace("Content-Type", "application/x-www-form-urlencoded");
  get.telo = "a=1";
  ParsirajTelo(get);
  // A GET body is not parsed even when its Content-Type is a form type.
  EXPECT_TRUE(get.forma_vrednosti.empty());

  Zahtev bez_granice;
  bez_granice.metod = "POST";
  bez_granice.zaglavlja.emplace("Content-Type", "multipart/form-data");
  bez_granice.telo = "--b\r\n\r\n\r\n--b--";
  // A multipart Content-Type without a boundary parameter throws before the body is read.
  EXPECT_THROW(ParsirajTelo(bez_granice), GreskaMultiparta);

  Zahtev mp;
  mp.metod = "POST";
  mp.zaglavlja.emplace("Content-Type", "multipart/form-data; boundary=\"b\"");
  mp.telo = "--b\r\nContent-Disposition: form-data; name=\"avatar\"; filename=\"a.webp\"\r\n\r\nRIFF\r\n--b--";
  ParsirajTelo(mp);
  ASSERT_NE(mp.FajlPolja("avatar"), nullptr);
  EXPECT_EQ(mp.FajlPolja("avatar")->sadrzaj, "RIFF");
}

}  // namespace
}  // namespace kalmo::http
