/*
 * Tests the HTTP pipeline that start-up builds: routes, global middleware and error middleware,
 * served by a real server on a loopback port and probed with raw HTTP requests. The Pipeline
 * fixture makes a temporary folder per test holding a static CSS file, an uploaded SVG and a file
 * in an uploads subfolder. Each test must call Pokreni before any request; it chooses disk or
 * compiled-in static files from the mode and starts the server. Get then sends GET requests. The
 * tests check security headers on every kind of response, caching and gzip by mode, ranges, and
 * the compiled-in JavaScript files.
 */
#include "kalmo/rute.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "http/klijent.h"
#include "http/ruter.h"
#include "http/server.h"

namespace kalmo::app {
namespace {

namespace fs = std::filesystem;

// The application's pipeline as start-up builds it, served on a free port.
class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the process id and the test name, so parallel test processes and
    // tests in one run never share a folder; remove_all then clears what a crashed earlier run
    // left behind.
    folder_ = fs::temp_directory_path() / ("kalmo_rute_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "static" / "css");
    fs::create_directories(folder_ / "uploads" / "pozadine");
    std::string css;
    // A hundred lines of about 30 bytes give a body of roughly 3 KB. That is small enough for the
    // 100000-byte inflate buffer below, and its first ten bytes, ".klasa-0 {", are what the range
    // request expects.
    for (int i = 0; i < 100; ++i) css += ".klasa-" + std::to_string(i) + " { color: #123456; }\n";
    std::ofstream(folder_ / "static" / "css" / "main.css") << css;
    // An SVG with an inline onload handler, served from uploads, is the case that must carry
    // kPolitikaOtpremljenih rather than the global policy.
    std::ofstream(folder_ / "uploads" / "logo.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\"/>";
    // Puts a file in the pozadine subfolder, so a request for the folder itself meets a real,
    // non-empty directory and must still get 404.
    std::ofstream(folder_ / "uploads" / "pozadine" / "a.png") << "\x89PNG\r\n\x1a\n";
  }
  void Pokreni(Rezim rezim) {
    OkruzenjeRuta o;
    o.rezim = rezim;
    // Development reads from the temporary static folder on disk. Production uses the compiled-in
    // tree, where the test's main.css does not exist.
    o.staticki = rezim == Rezim::Razvoj ? res::Disk(folder_ / "static") : Ugradjeni();
    o.otpremljeni = folder_ / "uploads";
    // Routes must be on ruter_ before the handler is taken from it with KaoObrada on the next
    // lines.
    RegistrujRute(ruter_, o);
    http::OpcijeServera op;
    // Error middlewares go in the server options so that responses the server makes itself, such
    // as 413 and 400 before routing, still get the security headers that
    // ZaglavljaNaSvakojVrstiOdgovora checks.
    op.posrednici_gresaka = PosredniciGresaka(o);
    server_ = std::make_unique<http::Server>(http::Ulancaj(GlobalniPosrednici(o), ruter_.KaoObrada()), op);
    // Port 0 lets the operating system choose a free port; Port() reads it back for the requests.
    server_->Slusaj("127.0.0.1:0");
    server_->Pokreni();
  }
  // The compiled-in tree seen from web/static, as start-up chooses it outside development.
  static std::shared_ptr<const res::FajlSistem> Ugradjeni() { return IzaberiIzvore(Rezim::Produkcija).staticki; }

  void TearDown() override {
    // The server stops before the folder is deleted, so it is no longer serving files from it.
    server_.reset();
    fs::remove_all(folder_);
  }
  test::HttpOdgovor Get(const std::string& putanja, const std::string& dodatno = "") {
    // dodatno must hold complete header lines, each ending in \r\n; the final \r\n closes the
    // header block of a request with no body.
    return test::Zatrazi(server_->Port(), "GET " + putanja + " HTTP/1.1\r\nHost: x\r\n" + dodatno + "\r\n");
  }

  fs::path folder_;
  http::Ruter ruter_;
  std::unique_ptr<http::Server> server_;
};

// opis is streamed into every expectation, so a failure names the case it came from.
void ImaBezbednosnaZaglavlja(const test::HttpOdgovor& o, const std::string& csp, const std::string& opis) {
  EXPECT_EQ(o.Zaglavlje("x-frame-options"), "DENY") << opis;
  EXPECT_EQ(o.Zaglavlje("x-content-type-options"), "nosniff") << opis;
  EXPECT_EQ(o.Zaglavlje("x-xss-protection"), "1; mode=block") << opis;
  EXPECT_EQ(o.Zaglavlje("referrer-policy"), "strict-origin-when-cross-origin") << opis;
  EXPECT_EQ(o.Zaglavlje("content-security-policy"), csp) << opis;
}

const std::string kGlobalna =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "connect-src 'self'";

TEST_F(Pipeline, ZaglavljaNaSvakojVrstiOdgovora) {
  Pokreni(Rezim::Razvoj);
  const std::uint16_t port = server_->Port();
  struct Slucaj {
    std::string opis, zahtev;
    int status;
    std::string csp;
  };
  // 2^20 + 1 = 1048577 bytes, a body the pipeline must refuse with 413.
  const std::string velika = std::string((1 << 20) + 1, 'a');
  // The %2e%2e case is an encoded ".." that would reach uploads/logo.svg from outside the static
  // folder, and it must give 404. Paths under /static/uploads get the uploads policy even when the
  // answer is a 404 for a directory. A multipart body of "abc" that never contains boundary x
  // gives 400.
  const Slucaj slucajevi[] = {
      {"statički fajl", "GET /static/css/main.css HTTP/1.1\r\nHost: x\r\n\r\n", 200, kGlobalna},
      {"304", "GET /static/css/main.css HTTP/1.1\r\nHost: x\r\nIf-None-Match: *\r\n\r\n", 304, kGlobalna},
      {"nepoznata putanja", "GET /nema HTTP/1.1\r\nHost: x\r\n\r\n", 404, kGlobalna},
      {"prolazak van foldera", "GET /static/%2e%2e/uploads/logo.svg HTTP/1.1\r\nHost: x\r\n\r\n", 404, kGlobalna},
      {"otpremljen SVG", "GET /static/uploads/logo.svg HTTP/1.1\r\nHost: x\r\n\r\n", 200, kPolitikaOtpremljenih},
      {"folder otpremljenih", "GET /static/uploads/pozadine/ HTTP/1.1\r\nHost: x\r\n\r\n", 404, kPolitikaOtpremljenih},
      {"prevelik zahtev",
       "POST /nema HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(velika.size()) + "\r\n\r\n" +
           velika,
       413, kGlobalna},
      {"neispravan multipart",
       "POST /nema HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=x\r\nContent-Length: 3\r\n\r\nabc", 400,
       kGlobalna},
  };
  for (const auto& s : slucajevi) {
    test::HttpOdgovor o = test::Zatrazi(port, s.zahtev);
    EXPECT_EQ(o.status, s.status) << s.opis;
    ImaBezbednosnaZaglavlja(o, s.csp, s.opis);
  }
}

TEST_F(Pipeline, StatickiFajloviPoRezimu) {
  Pokreni(Rezim::Razvoj);
  // Accept-Encoding asks for gzip, so the body arrives compressed and is inflated below.
  test::HttpOdgovor css = Get("/static/css/main.css", "Accept-Encoding: gzip\r\n");
  // Development sends no-cache for files from disk, unlike the long caching of uploads at the end
  // of this test.
  EXPECT_EQ(css.Zaglavlje("cache-control"), "no-cache");
  EXPECT_EQ(css.Zaglavlje("content-type"), "text/css; charset=utf-8");
  EXPECT_EQ(css.Zaglavlje("content-encoding"), "gzip");
  EXPECT_EQ(css.Zaglavlje("vary"), "Accept-Encoding");
  // The body decodes back to the file.
  z_stream z{};
  // Adding 16 to windowBits 15 tells zlib to expect a gzip wrapper instead of a zlib header.
  inflateInit2(&z, 16 + 15);
  std::string izlaz(100000, '\0');
  z.next_in = reinterpret_cast<Bytef*>(css.telo.data());
  z.avail_in = static_cast<uInt>(css.telo.size());
  z.next_out = reinterpret_cast<Bytef*>(izlaz.data());
  z.avail_out = static_cast<uInt>(izlaz.size());
  // Z_FINISH in a single call works only because the output buffer is larger than the whole
  // decoded file.
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  // avail_out is the unused space left in the buffer, so subtracting it keeps only the decoded
  // bytes.
  izlaz.resize(izlaz.size() - z.avail_out);
  inflateEnd(&z);
  std::ifstream in(folder_ / "static" / "css" / "main.css");
  EXPECT_EQ(izlaz, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));

  // A range is never compressed.
  test::HttpOdgovor deo = Get("/static/css/main.css", "Accept-Encoding: gzip\r\nRange: bytes=0-9\r\n");
  // bytes=0-9 covers both ends, so the 206 body is exactly ten bytes.
  EXPECT_EQ(deo.status, 206);
  EXPECT_EQ(deo.Zaglavlje("content-encoding"), "");
  EXPECT_EQ(deo.telo, ".klasa-0 {");

  test::HttpOdgovor slika = Get("/static/uploads/logo.svg");
  // Uploads get a year of immutable caching even in development, where main.css gets no-cache.
  EXPECT_EQ(slika.Zaglavlje("cache-control"), "public, max-age=31536000, immutable");
}

TEST_F(Pipeline, UgradjeniStatickiFajlovi) {
  Pokreni(Rezim::Produkcija);
  // In production these three library files come from the compiled-in tree, not from the test
  // folder.
  for (const char* p : {"/static/js/htmx.min.js", "/static/js/alpine.csp.min.js", "/static/js/chart.umd.min.js"}) {
    test::HttpOdgovor o = Get(p);
    EXPECT_EQ(o.status, 200) << p;
    EXPECT_EQ(o.Zaglavlje("content-type"), "text/javascript; charset=utf-8") << p;
    EXPECT_EQ(o.Zaglavlje("cache-control"), "public, max-age=31536000, immutable") << p;
    // The 1000-byte floor shows the real library content is served, not an empty entry.
    EXPECT_GT(o.telo.size(), 1000u) << p;
  }
  test::HttpOdgovor head = test::Zatrazi(server_->Port(), "HEAD /static/js/htmx.min.js HTTP/1.1\r\nHost: x\r\n\r\n", true);
  EXPECT_EQ(head.status, 200);
  // A HEAD answer has no body, so its content-length is compared with the size of the body of a
  // GET for the same file.
  EXPECT_EQ(head.Zaglavlje("content-length"), std::to_string(Get("/static/js/htmx.min.js").telo.size()));
}

}  // namespace
}  // namespace kalmo::app
