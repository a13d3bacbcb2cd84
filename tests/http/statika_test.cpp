/*
 * Exercises the Staticki handler on a temporary tree. SetUp writes files under a root named per
 * process and per test, plus one file just above it, and builds two handlers. One serves the whole
 * tree under "/static/" with folder listings; the other serves the uploads folder with long
 * caching, no listings and a Content-Security-Policy. Trazi builds a Zahtev as the server would,
 * decoding only the path part of the raw target, and calls a handler directly. The cases cover
 * content types, validators and conditional requests, byte ranges, paths that try to leave the
 * root, folders, and the compiled-in tree.
 */
#include "http/statika.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kalmo::http {
namespace {

namespace fs = std::filesystem;

class Statika : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and test name keep parallel runs and separate tests from sharing a directory.
    koren_ = fs::temp_directory_path() / ("kalmo_statika_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left behind by an earlier run that stopped before TearDown.
    fs::remove_all(koren_);
    fs::create_directories(koren_ / "css");
    fs::create_directories(koren_ / "uploads" / "pozadine");
    Pisi("css/main.css", "body{color:red}");
    Pisi("kalmo.js", "console.log(1)");
    Pisi("favicon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    Pisi("0123456789.txt", "0123456789");
    Pisi("bez_ekstenzije", "\x89PNG\r\n\x1a\nostatak");
    Pisi("a b.txt", "razmak");
    Pisi("uploads/logo.svg", "<svg onload=\"alert(1)\"/>");
    Pisi("uploads/pozadine/p.png", "\x89PNG\r\n\x1a\n");
    // Outside both roots: what traversal attempts would like to read.
    Pisi("../tajna_" + std::to_string(::getpid()), "tajna");
    // The bool is true here and false for uploads; the folder tests show it allows listings. An
    // empty last field adds no Content-Security-Policy.
    staticki_ = Staticki(res::Disk(koren_), {"/static/", "no-cache", true, ""});
    otpremljeni_ = Staticki(res::Disk(koren_ / "uploads"),
                            {"/static/uploads/", "public, max-age=31536000, immutable", false,
                             "default-src 'none'; style-src 'unsafe-inline'; sandbox"});
  }
  void TearDown() override {
    fs::remove_all(koren_);
    fs::remove(koren_.parent_path() / ("tajna_" + std::to_string(::getpid())));
  }
  void Pisi(const std::string& rel, const std::string& sadrzaj) { std::ofstream(koren_ / rel, std::ios::binary) << sadrzaj; }

  Odgovor Trazi(const Obrada& h, const std::string& sirovo, std::map<std::string, std::string> zaglavlja = {},
                std::string metod = "GET") {
    Zahtev z;
    z.metod = metod;
    z.sirova_putanja = sirovo;
    // Only the part before '?' is decoded, so "/static/kalmo.js?v=abc" still finds the file.
    z.putanja = DekodirajURL(sirovo.substr(0, sirovo.find('?')), false);
    for (auto& [k, v] : zaglavlja) z.zaglavlja.emplace(k, v);
    Odgovor o;
    h(z, o);
    return o;
  }

  fs::path koren_;
  Obrada staticki_, otpremljeni_;
};

TEST_F(Statika, FajlSaZaglavljimaITipom) {
  struct Slucaj {
    std::string putanja, tip, telo;
  };
  const Slucaj slucajevi[] = {
      {"/static/css/main.css", "text/css; charset=utf-8", "body{color:red}"},
      {"/static/kalmo.js?v=abc", "text/javascript; charset=utf-8", "console.log(1)"},
      {"/static/favicon.svg", "image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
      {"/static/bez_ekstenzije", "image/png", "\x89PNG\r\n\x1a\nostatak"},  // sniffed
      {"/static/a%20b.txt", "text/plain; charset=utf-8", "razmak"},
  };
  for (const auto& s : slucajevi) {
    Odgovor o = Trazi(staticki_, s.putanja);
    EXPECT_EQ(o.status, 200) << s.putanja;
    EXPECT_EQ(o.Zaglavlje("Content-Type"), s.tip) << s.putanja;
    EXPECT_EQ(o.telo, s.telo) << s.putanja;
    EXPECT_EQ(o.Zaglavlje("Cache-Control"), "no-cache");
    EXPECT_EQ(o.Zaglavlje("Accept-Ranges"), "bytes");
    EXPECT_FALSE(o.Zaglavlje("Last-Modified").empty());
    // The ETag value depends on the file, so only its length, 18 characters, is checked.
    EXPECT_EQ(o.Zaglavlje("ETag").size(), 18u) << o.Zaglavlje("ETag");
  }
  // HEAD and other methods get the same answer (the server drops the body of HEAD).
  EXPECT_EQ(Trazi(staticki_, "/static/kalmo.js", {}, "HEAD").telo, "console.log(1)");
  // The handler ignores the method and answers HEAD with a body; the server drops it.
  EXPECT_EQ(Trazi(staticki_, "/static/kalmo.js", {}, "POST").status, 200);
}

TEST_F(Statika, UslovniZahtevi) {
  Odgovor prvi = Trazi(staticki_, "/static/css/main.css");
  const std::string etag = prvi.Zaglavlje("ETag");
  const std::string izmenjen = prvi.Zaglavlje("Last-Modified");
  struct Slucaj {
    std::map<std::string, std::string> zaglavlja;
    std::string metod;
    int status;
  };
  // A matching ETag in a list, a weak W/ prefix and "*" all give 304, but POST gives 412 instead.
  // If-Modified-Since equal to Last-Modified gives 304, while an older or unparsable date gives
  // the full file.
  const Slucaj slucajevi[] = {
      {{{"If-None-Match", etag}}, "GET", 304},
      {{{"If-None-Match", "\"drugi\", " + etag}}, "GET", 304},
      {{{"If-None-Match", "W/" + etag}}, "HEAD", 304},  // weak comparison
      {{{"If-None-Match", "*"}}, "GET", 304},
      {{{"If-None-Match", "\"drugi\""}}, "GET", 200},
      {{{"If-None-Match", etag}}, "POST", 412},
      {{{"If-Modified-Since", izmenjen}}, "GET", 304},
      {{{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}}, "GET", 200},
      {{{"If-Modified-Since", "juče"}}, "GET", 200},
      // An ETag that does not match wins over a date that would.
      {{{"If-None-Match", "\"drugi\""}, {"If-Modified-Since", izmenjen}}, "GET", 200},
  };
  for (const auto& s : slucajevi) {
    Odgovor o = Trazi(staticki_, "/static/css/main.css", s.zaglavlja, s.metod);
    EXPECT_EQ(o.status, s.status) << s.zaglavlja.begin()->first << ": " << s.zaglavlja.begin()->second;
    // A 304 has no body and no Content-Type but repeats the same ETag.
    if (o.status == 304) {
      EXPECT_TRUE(o.telo.empty());
      EXPECT_EQ(o.Zaglavlje("ETag"), etag);
      EXPECT_EQ(o.Zaglavlje("Content-Type"), "");
    }
  }
}

TEST_F(Statika, Opsezi) {
  const std::string etag = Trazi(staticki_, "/static/0123456789.txt").Zaglavlje("ETag");
  struct Slucaj {
    std::map<std::string, std::string> zaglavlja;
    int status;
    std::string telo, content_range;
  };
  const Slucaj slucajevi[] = {
      {{{"Range", "bytes=2-4"}}, 206, "234", "bytes 2-4/10"},
      {{{"Range", "bytes=7-"}}, 206, "789", "bytes 7-9/10"},
      {{{"Range", "bytes=-3"}}, 206, "789", "bytes 7-9/10"},
      {{{"Range", "bytes=-30"}}, 206, "0123456789", "bytes 0-9/10"},
      {{{"Range", "bytes=5-100"}}, 206, "56789", "bytes 5-9/10"},
      {{{"Range", "bytes=10-"}}, 416, "416 opseg nije zadovoljiv\n", "bytes */10"},
      {{{"Range", "bytes=-0"}}, 416, "416 opseg nije zadovoljiv\n", "bytes */10"},
      {{{"Range", "bytes=0-1,4-5"}}, 200, "0123456789", ""},  // several ranges: the whole file
      {{{"Range", "bytes=4-2"}}, 200, "0123456789", ""},
      {{{"Range", "items=0-1"}}, 200, "0123456789", ""},
      {{{"Range", "bytes=0-1"}, {"If-Range", etag}}, 206, "01", "bytes 0-1/10"},
      {{{"Range", "bytes=0-1"}, {"If-Range", "\"staro\""}}, 200, "0123456789", ""},
  };
  for (const auto& s : slucajevi) {
    Odgovor o = Trazi(staticki_, "/static/0123456789.txt", s.zaglavlja);
    // Every row sets Range, so at() cannot throw here.
    EXPECT_EQ(o.status, s.status) << s.zaglavlja.at("Range");
    EXPECT_EQ(o.telo, s.telo) << s.zaglavlja.at("Range");
    EXPECT_EQ(o.Zaglavlje("Content-Range"), s.content_range) << s.zaglavlja.at("Range");
  }
}

TEST_F(Statika, PutanjaNeIzlaziIzFoldera) {
  const std::string tajna = "tajna_" + std::to_string(::getpid());
  // Each path must end in 404 without leaking the file above the root.
  // "/static/uploads/../kalmo.js" and "/static/./css/main.css" stay inside the tree yet still
  // fail, so any "." or ".." segment, decoded or not, is refused outright.
  const std::string pokusaji[] = {
      "/static/../" + tajna,
      "/static/css/../../" + tajna,
      "/static/%2e%2e/" + tajna,
      "/static/%2E%2E/" + tajna,
      "/static/..%2f" + tajna,
      "/static/..%2F" + tajna,
      "/static/css%2fmain.css",
      "/static/..%5c" + tajna,
      "/static/..\\" + tajna,
      "/static/css/main.css%00.png",
      "/static//etc/passwd",
      "/static/./css/main.css",
      "/static/nema.css",
      "/static/css/main.css/",
      "/staticcss/main.css",
      "/static/uploads/../kalmo.js",
  };
  for (const auto& p : pokusaji) {
    Odgovor o = Trazi(staticki_, p);
    EXPECT_EQ(o.status, 404) << p;
    EXPECT_EQ(o.telo.find("tajna"), std::string::npos) << p;
  }
  // The uploads handler refuses the same tricks relative to its own root.
  for (const std::string& p : {"/static/uploads/../" + tajna, std::string("/static/uploads/%2e%2e/kalmo.js"),
                                std::string("/static/uploads/..%2fkalmo.js")}) {
    EXPECT_EQ(Trazi(otpremljeni_, p).status, 404) << p;
  }
}

TEST_F(Statika, FolderiIOtpremljeniFajlovi) {
  // The static tree lists a folder; a folder path without its slash is redirected first.
  Odgovor lista = Trazi(staticki_, "/static/css/");
  // The listing links entries by bare name, relative to the folder URL, which needs the trailing
  // slash that the 301 below adds.
  EXPECT_EQ(lista.status, 200);
  EXPECT_NE(lista.telo.find("<a href=\"main.css\">main.css</a>"), std::string::npos) << lista.telo;
  Odgovor bez_crte = Trazi(staticki_, "/static/css");
  EXPECT_EQ(bez_crte.status, 301);
  EXPECT_EQ(bez_crte.Zaglavlje("Location"), "/static/css/");

  // Uploads never list their folders, and their answers carry the sandboxing policy.
  for (const char* p : {"/static/uploads/", "/static/uploads/pozadine/", "/static/uploads/pozadine", "/static/uploads/nema.png"}) {
    // Even 404 answers from the uploads handler carry its policy, and no listing leaks "p.png".
    Odgovor o = Trazi(otpremljeni_, p);
    EXPECT_EQ(o.status, 404) << p;
    EXPECT_EQ(o.telo.find("p.png"), std::string::npos) << p;
    EXPECT_EQ(o.Zaglavlje("Content-Security-Policy"), "default-src 'none'; style-src 'unsafe-inline'; sandbox") << p;
  }
  Odgovor svg = Trazi(otpremljeni_, "/static/uploads/logo.svg");
  EXPECT_EQ(svg.status, 200);
  EXPECT_EQ(svg.Zaglavlje("Content-Type"), "image/svg+xml");
  EXPECT_EQ(svg.Zaglavlje("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(svg.Zaglavlje("Content-Security-Policy"), "default-src 'none'; style-src 'unsafe-inline'; sandbox");
}

TEST_F(Statika, UgradjeniFajlovi) {
  // The compiled-in tree has no dates: validators come from the contents alone.
  auto ugradjeni = res::Ugradjeni();
  // The prefix "/" maps each URL path directly onto a resource path in the compiled-in tree.
  Obrada h = Staticki(ugradjeni, {"/", "public, max-age=31536000, immutable", true, ""});
  Odgovor o = Trazi(h, "/web/static/js/htmx.min.js");
  ASSERT_EQ(o.status, 200);
  EXPECT_EQ(o.Zaglavlje("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(o.Zaglavlje("Last-Modified"), "");
  // Without a date, the ETag alone makes the request conditional.
  EXPECT_EQ(Trazi(h, "/web/static/js/htmx.min.js", {{"If-None-Match", o.Zaglavlje("ETag")}}).status, 304);
}

TEST(TipPoEkstenziji, Tabela) {
  // The extension is matched without regard to case, a dot in a folder name does not count, and an
  // unknown extension yields an empty string.
  EXPECT_EQ(TipPoEkstenziji("a.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(TipPoEkstenziji("teme/tamna.css"), "text/css; charset=utf-8");
  EXPECT_EQ(TipPoEkstenziji("x.webp"), "image/webp");
  EXPECT_EQ(TipPoEkstenziji("x.jpeg"), "image/jpeg");
  EXPECT_EQ(TipPoEkstenziji("folder.d/bez"), "");
  EXPECT_EQ(TipPoEkstenziji("x.nepoznato"), "");
}

}  // namespace
}  // namespace kalmo::http
