/*
 * Runs a real Server on a loopback port and drives it with raw HTTP text through the test client:
 * Zatrazi for one request, Veza for a connection kept open. ServerTest::Pokreni starts it with a
 * handler that echoes what the parsed Zahtev holds, plus an error middleware that sets X-Lanac, so
 * an answer shows whether it went through that chain. Slow handlers block on a shared future until
 * Pusti, and CekajUObradi polls a counter, which lets tests keep workers busy on purpose. The
 * cases cover parsing, keep-alive and pipelining, forms and uploads, size limits, errors, file
 * bodies, busy workers, timeouts and shutdown.
 */
#include "http/server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "http/klijent.h"

namespace kalmo::http {
namespace {

namespace fs = std::filesystem;
using test::HttpOdgovor;
using test::Veza;
using test::Zatrazi;
using namespace std::chrono_literals;

// Builds a two-part body: a text field naziv=Logo and a file field logo named l.png. Every
// delimiter uses CRLF and the last ends with "--"; the malformed cases change these one at a time.
std::string Multipart(const std::string& granica, const std::string& sadrzaj_fajla) {
  return "--" + granica + "\r\nContent-Disposition: form-data; name=\"naziv\"\r\n\r\nLogo\r\n--" + granica +
         "\r\nContent-Disposition: form-data; name=\"logo\"; filename=\"l.png\"\r\nContent-Type: image/png\r\n\r\n" +
         sadrzaj_fajla + "\r\n--" + granica + "--\r\n";
}

// Content-Length comes from the real body size. dodatno must carry its own CRLF, since it sits
// between the last header and the blank line.
std::string Post(const std::string& putanja, const std::string& tip, const std::string& telo, const std::string& dodatno = "") {
  return "POST " + putanja + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + tip + "\r\nContent-Length: " +
         std::to_string(telo.size()) + "\r\n" + dodatno + "\r\n" + telo;
}

class ServerTest : public ::testing::Test {
 protected:
  void Pokreni(OpcijeServera op = {}) {
    // Replaces any posrednici_gresaka the caller set. Answers the server builds without calling
    // the handler (400, 413, 431) are checked for X-Lanac, which only this middleware can add
    // there.
    op.posrednici_gresaka = {[](Zahtev& z, Odgovor& o, const Obrada& sledeci) {
      o.Postavi("X-Lanac", "da");
      sledeci(z, o);
    }};
    server_ = std::make_unique<Server>([this](Zahtev& z, Odgovor& o) { Obradi(z, o); }, op);
    // Port 0 lets the system pick a free port and Port() reads it back, so tests never depend on a
    // fixed port.
    server_->Slusaj("127.0.0.1:0");
    server_->Pokreni();
    port_ = server_->Port();
  }

  // poziva_ counts every handler call, letting tests prove a rejected or timed-out request never
  // reached it.
  void Obradi(Zahtev& z, Odgovor& o) {
    ++poziva_;
    o.Postavi("X-Lanac", "da");
    // u_obradi_ is raised before blocking so CekajUObradi sees the handler waiting; the answer is
    // written only after Pusti.
    if (z.putanja == "/spor") {
      ++u_obradi_;
      pusti_.wait();
      o.Tekst(200, "spor");
    } else if (z.putanja == "/baci") {
      throw std::runtime_error("kvar");
    } else if (z.putanja == "/fajl") {
      o.Postavi("Content-Type", "application/octet-stream");
      // The second field set to true asks for the file to be removed once sent, as
      // TeloIzFajlaSeSaljeIBrise checks.
      o.fajl = TeloIzFajla{fajl_.string(), true};
    } else if (z.putanja == "/nema-fajla") {
      // A file body that cannot be opened is expected to give 500, see GreskaUObradiDaje500.
      o.fajl = TeloIzFajla{"/nema/takvog/fajla", false};
    } else if (z.putanja == "/bez-tipa") {
      // No Content-Type is set, so the server must sniff one from the body.
      o.telo = "<!DOCTYPE html><p>x";
    } else {
      // Fields are joined with "|" in a fixed order that every expected string in these tests
      // relies on; the remote address comes last because its port varies.
      std::string t = z.metod + "|" + z.putanja + "|" + z.sirova_putanja + "|" + z.upit + "|" + z.Upit("a") + "|" +
                      z.Forma("naziv") + "|" + z.Zaglavlje("X-Test") + "|" + z.udaljena_adresa;
      for (const auto& f : z.fajlovi) t += "|" + f.polje + ":" + f.ime_fajla + ":" + f.tip + ":" + std::to_string(f.sadrzaj.size());
      o.Tekst(200, t);
    }
  }

  // Releases a still-held slow handler before the server is destroyed, so no worker is left
  // blocked on pusti_.
  void TearDown() override {
    if (pusti_p_) pusti_p_->set_value();
    server_.reset();
    if (!fajl_.empty()) fs::remove(fajl_);
  }

  // pusti_ holds no shared state until this runs, so it must come before any /spor request is
  // sent.
  void Zadrzi() {
    pusti_p_.emplace();
    pusti_ = pusti_p_->get_future().share();
  }
  // Resets the optional after set_value so TearDown does not set the same promise again, which
  // would throw.
  void Pusti() {
    pusti_p_->set_value();
    pusti_p_.reset();
  }
  // Waits (bounded) until n requests sit in the slow handler.
  bool CekajUObradi(int n) {
    // At most 1000 sleeps of 10 ms, about 10 s, before reporting failure.
    for (int i = 0; i < 1000 && u_obradi_ < n; ++i) std::this_thread::sleep_for(10ms);
    return u_obradi_ >= n;
  }

  std::unique_ptr<Server> server_;
  std::uint16_t port_ = 0;
  std::atomic<int> poziva_{0};
  std::atomic<int> u_obradi_{0};
  std::optional<std::promise<void>> pusti_p_;
  std::shared_future<void> pusti_;
  fs::path fajl_;
};

TEST_F(ServerTest, ZahtevSePopunjava) {
  Pokreni();
  HttpOdgovor o = Zatrazi(port_, "GET /eho/%C5%A1ifra%2Fx?a=1+2&b=%20 HTTP/1.1\r\nHost: x\r\nX-Test: t\r\n\r\n");
  EXPECT_EQ(o.status, 200);
  std::string ocekivano = "GET|/eho/šifra/x|/eho/%C5%A1ifra%2Fx?a=1+2&b=%20|a=1+2&b=%20|1 2||t|127.0.0.1:";
  EXPECT_EQ(o.telo.substr(0, ocekivano.size()), ocekivano) << o.telo;
  EXPECT_FALSE(o.Zaglavlje("date").empty());
  EXPECT_EQ(o.Zaglavlje("content-type"), "text/plain; charset=utf-8");

  // The absolute form of the target, and a target that is not a path.
  EXPECT_EQ(Zatrazi(port_, "GET http://kalmo:8080/eho?a=5 HTTP/1.1\r\nHost: x\r\n\r\n").telo.substr(0, 21), "GET|/eho|/eho?a=5|a=5");
  // "*" is not a path, so the target is rejected with 400 before any handler runs, yet the error
  // chain still adds X-Lanac.
  HttpOdgovor los = Zatrazi(port_, "OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(los.status, 400);
  EXPECT_EQ(los.Zaglavlje("x-lanac"), "da");
  // A body without a type gets one by sniffing.
  EXPECT_EQ(Zatrazi(port_, "GET /bez-tipa HTTP/1.1\r\nHost: x\r\n\r\n").Zaglavlje("content-type"), "text/html; charset=utf-8");
}

TEST_F(ServerTest, KeepAliveIHead) {
  Pokreni();
  Veza v(port_);
  v.Posalji("GET /eho HTTP/1.1\r\nHost: x\r\n\r\n");
  HttpOdgovor get = v.Citaj();
  ASSERT_EQ(get.status, 200);
  v.Posalji("HEAD /eho HTTP/1.1\r\nHost: x\r\n\r\n");
  // true tells the reader a HEAD answer has no body to wait for, even though Content-Length is
  // set.
  HttpOdgovor head = v.Citaj(true);
  EXPECT_EQ(head.status, 200);
  // Same length as GET (the method differs by one letter... and so does the echo: "HEAD" vs "GET").
  EXPECT_EQ(std::stoul(head.Zaglavlje("content-length")), get.telo.size() + 1);
  // Pipelined: both answers arrive in order on the same connection, and no stray HEAD body.
  v.Posalji("GET /eho?a=1 HTTP/1.1\r\nHost: x\r\n\r\nGET /eho?a=2 HTTP/1.1\r\nHost: x\r\n\r\n");
  // Two requests in one write: the answers come back in order, and the connection stays open
  // afterwards.
  EXPECT_EQ(v.Citaj().telo.substr(0, 14), "GET|/eho|/eho?");
  EXPECT_NE(v.Citaj().telo.find("|a=2|2|"), std::string::npos);
  EXPECT_FALSE(v.Zatvorena(100ms));

  // HTTP/1.0 without keep-alive, and "Connection: close", end the connection.
  for (const char* z : {"GET /eho HTTP/1.0\r\n\r\n", "GET /eho HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"}) {
    // Each request in the loop uses a new connection, since the server closes it after the answer.
    Veza w(port_);
    w.Posalji(z);
    EXPECT_EQ(w.Citaj().status, 200);
    EXPECT_TRUE(w.Zatvorena());
  }
}

TEST_F(ServerTest, FormeIOtpremanja) {
  Pokreni();
  // The body wins over the query for Forma: "Iz tela" is echoed although the query also has naziv.
  HttpOdgovor f = Zatrazi(port_, Post("/eho?naziv=iz_upita", "application/x-www-form-urlencoded", "naziv=Iz+tela"));
  EXPECT_NE(f.telo.find("|Iz tela|"), std::string::npos) << f.telo;
  // 3 << 20 is 3145728 bytes, the size expected below, above the 1 MiB form limit of the next test
  // but below its 6 MiB multipart limit.
  HttpOdgovor m = Zatrazi(port_, Post("/eho", "multipart/form-data; boundary=GR", Multipart("GR", std::string(3 << 20, 'x'))));
  EXPECT_EQ(m.status, 200);
  EXPECT_NE(m.telo.find("|Logo|"), std::string::npos) << m.telo.substr(0, 200);
  EXPECT_NE(m.telo.find("|logo:l.png:image/png:3145728"), std::string::npos) << m.telo.substr(0, 200);
  // Expect: 100-continue gets its interim answer, then the real one.
  Veza v(port_);
  // Content-Length 8 matches "naziv=ok", which is sent only after the interim 100 answer has been
  // read.
  v.Posalji("POST /eho HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 8\r\n"
            "Expect: 100-continue\r\n\r\n");
  EXPECT_EQ(v.Citaj().status, 100);
  v.Posalji("naziv=ok");
  EXPECT_NE(v.Citaj().telo.find("|ok|"), std::string::npos);
}

TEST_F(ServerTest, PrevelikaINeispravnaTelaSeOdbijajuPreObrade) {
  Pokreni();
  // (1 << 20) - 5 letters plus the six bytes of "naziv=" make 1048577 bytes, one over 1 MiB.
  const std::string velika_forma = "naziv=" + std::string((1 << 20) - 5, 'a');  // 1 MiB + 1
  // A 6 MiB file alone already fills the limit; the framing around it pushes the body over.
  const std::string velik_multipart = Multipart("GR", std::string(6 << 20, 'x'));
  std::string chunked = "POST /eho HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The chunk size "10000" is hex, 65536 bytes; 17 chunks give 1114112 bytes, over 1 MiB although
  // no single chunk is.
  for (int i = 0; i < 17; ++i) chunked += "10000\r\n" + std::string(0x10000, 'c') + "\r\n";
  chunked += "0\r\n\r\n";
  struct Slucaj {
    const char* opis;
    std::string zahtev;
    int status;
  };
  const Slucaj slucajevi[] = {
      {"forma preko 1 MiB", Post("/eho", "application/x-www-form-urlencoded", velika_forma), 413},
      {"JSON preko 1 MiB", Post("/eho", "application/json", std::string((1 << 20) + 1, ' ')), 413},
      {"multipart preko 6 MiB", Post("/eho", "multipart/form-data; boundary=GR", velik_multipart), 413},
      {"chunked preko 1 MiB", chunked, 413},
      {"multipart bez granice", Post("/eho", "multipart/form-data", Multipart("GR", "x")), 400},
      {"multipart bez završne granice",
       Post("/eho", "multipart/form-data; boundary=GR", "--GR\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n"), 400},
      {"multipart druga granica", Post("/eho", "multipart/form-data; boundary=DRUGA", Multipart("GR", "x")), 400},
      {"multipart CRLF pa LF",
       Post("/eho", "multipart/form-data; boundary=GR", "--GR\r\nContent-Disposition: form-data; name=\"a\"\n\nx\n--GR--\n"), 400},
      {"multipart bez praznog reda", Post("/eho", "multipart/form-data; boundary=GR", "--GR\r\nContent-Disposition: x"), 400},
      {"pokvaren chunked", "POST /eho HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"pokvaren red zahteva", "GET\r\n\r\n", 400},
  };
  // Every rejection must also carry Connection: close and really close the connection, since the
  // rest of the stream can no longer be trusted to be framed.
  for (const auto& s : slucajevi) {
    Veza v(port_);
    v.Posalji(s.zahtev);
    HttpOdgovor o = v.Citaj();
    EXPECT_EQ(o.status, s.status) << s.opis;
    EXPECT_EQ(o.Zaglavlje("x-lanac"), "da") << s.opis;
    EXPECT_EQ(o.Zaglavlje("connection"), "close") << s.opis;
    EXPECT_TRUE(v.Zatvorena()) << s.opis;
  }
  // None of the rejected requests reached the handler.
  EXPECT_EQ(poziva_, 0);

  // Headers too large for the limit.
  OpcijeServera op;
  // A default OpcijeServera reads the limit the server from Pokreni() uses; the value alone is
  // that long, so with the header name and request line the headers exceed it, giving 431.
  EXPECT_EQ(Zatrazi(port_, "GET /eho HTTP/1.1\r\nHost: x\r\nX-Velik: " + std::string(op.max_zaglavlje, 'h') + "\r\n\r\n").status, 431);
  // The server is still fine afterwards.
  EXPECT_EQ(Zatrazi(port_, "GET /eho HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
}

TEST_F(ServerTest, GreskaUObradiDaje500) {
  Pokreni();
  HttpOdgovor o = Zatrazi(port_, "GET /baci HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(o.status, 500);
  EXPECT_EQ(o.telo, "Interna greška servera\n");
  EXPECT_EQ(o.Zaglavlje("x-lanac"), "da");
  // A file body that cannot be opened is reported as 500, just like an exception from the handler.
  EXPECT_EQ(Zatrazi(port_, "GET /nema-fajla HTTP/1.1\r\nHost: x\r\n\r\n").status, 500);
}

TEST_F(ServerTest, TeloIzFajlaSeSaljeIBrise) {
  Pokreni();
  std::string sadrzaj;
  for (int i = 0; i < 300000; ++i) sadrzaj += static_cast<char>('a' + i % 26);
  for (bool head : {false, true}) {
    // The pid and a per-method suffix keep file names apart between concurrent runs and the two
    // passes.
    fajl_ = fs::temp_directory_path() / ("kalmo_server_fajl_" + std::to_string(::getpid()) + (head ? "_h" : "_g"));
    std::ofstream(fajl_, std::ios::binary) << sadrzaj;
    Veza v(port_);
    v.Posalji(std::string(head ? "HEAD" : "GET") + " /fajl HTTP/1.1\r\nHost: x\r\n\r\n");
    // HEAD still reports the file's full Content-Length, 300000, without sending its bytes.
    HttpOdgovor o = v.Citaj(head);
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.Zaglavlje("content-length"), std::to_string(sadrzaj.size()));
    if (!head) EXPECT_EQ(o.telo, sadrzaj);
    // Removed once sent; the connection stays usable.
    v.Posalji("GET /eho HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(v.Citaj().status, 200);
    // Checked only after the next answer arrives, by which point the previous file body has been
    // fully sent and removed.
    EXPECT_FALSE(fs::exists(fajl_));
  }
}

TEST_F(ServerTest, SporaObradaNeZadrzavaDruge) {
  OpcijeServera op;
  // Four workers with three held leaves one free for the /eho request.
  op.radne_niti = 4;
  Pokreni(op);
  Zadrzi();
  std::vector<std::unique_ptr<Veza>> spore;
  for (int i = 0; i < 3; ++i) {
    spore.push_back(std::make_unique<Veza>(port_));
    spore.back()->Posalji("GET /spor HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  ASSERT_TRUE(CekajUObradi(3));
  // Three handlers are blocked; another request is still answered while they wait.
  EXPECT_EQ(Zatrazi(port_, "GET /eho HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
  Pusti();
  for (auto& v : spore) EXPECT_EQ(v->Citaj().telo, "spor\n");
}

TEST_F(ServerTest, BezCekanjaProlaziIKadSuSviRadniciZauzeti) {
  OpcijeServera op;
  op.radne_niti = 1;
  // The predicate sees the raw target, query included, so "/eho?a=1" qualifies while plain "/eho"
  // would not.
  op.bez_cekanja = [](std::string_view cilj) { return cilj.substr(0, 5) == "/eho?"; };
  Pokreni(op);
  Zadrzi();
  Veza spora(port_);
  spora.Posalji("GET /spor HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(CekajUObradi(1));
  // The only worker is blocked; a request the predicate accepts is answered on the I/O thread.
  EXPECT_EQ(Zatrazi(port_, "GET /eho?a=1 HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
  Pusti();
  EXPECT_EQ(spora.Citaj().telo, "spor\n");
}

TEST_F(ServerTest, RokoviZatvarajuZaglavljeneVeze) {
  OpcijeServera op;
  // All three timeouts are short so every stalled connection closes well within the 5 s waits
  // below.
  op.rok_zaglavlja = 300ms;
  op.rok_mirovanja = 300ms;
  op.rok_tela = 300ms;
  Pokreni(op);
  Veza pola_zaglavlja(port_);
  pola_zaglavlja.Posalji("GET /eho HTTP/1.1\r\nHost: x\r\n");
  Veza pola_tela(port_);
  // Content-Length promises 100 bytes but only six are sent, leaving the body unfinished.
  pola_tela.Posalji("POST /eho HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nnaziv=");
  Veza mirna(port_);
  mirna.Posalji("GET /eho HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(mirna.Citaj().status, 200);
  EXPECT_TRUE(pola_zaglavlja.Zatvorena(5s));
  EXPECT_TRUE(pola_tela.Zatvorena(5s));
  EXPECT_TRUE(mirna.Zatvorena(5s));
  // Only the complete request reached the handler; the two stalled ones were closed without a
  // call.
  EXPECT_EQ(poziva_, 1);
}

TEST_F(ServerTest, ZaustavljanjeZavrsavaOtvoreneZahteve) {
  Pokreni();
  Zadrzi();
  Veza spora(port_);
  spora.Posalji("GET /spor HTTP/1.1\r\nHost: x\r\n\r\n");
  Veza mirna(port_);
  mirna.Posalji("GET /eho HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(mirna.Citaj().status, 200);
  ASSERT_TRUE(CekajUObradi(1));

  server_->Zaustavi();
  std::thread cekac([&] { server_->Cekaj(); });
  EXPECT_TRUE(mirna.Zatvorena(5s));  // idle: closed at once
  EXPECT_FALSE(spora.Zatvorena(200ms));  // busy: still waiting for its answer
  Pusti();
  HttpOdgovor o = spora.Citaj();
  EXPECT_EQ(o.telo, "spor\n");
  EXPECT_EQ(o.Zaglavlje("connection"), "close");
  cekac.join();
  // Once Cekaj has returned the listening socket is gone, so connecting fails and Veza throws.
  EXPECT_THROW(Veza{port_}, std::runtime_error);
}

TEST(Server, Slusanje) {
  Server s([](Zahtev&, Odgovor& o) { o.Tekst(200, "ok"); });
  // Each string is rejected by Slusaj: missing port, non-numeric or out-of-range port, trailing
  // junk, and a malformed host part.
  for (const char* losa : {"abc", ":", ":abc", ":70000", ":-1", ":8080x", "nije.adresa:80"}) {
    EXPECT_THROW(s.Slusaj(losa), GreskaSlusanja) << losa;
  }
  s.Slusaj(":0");  // every interface
  ASSERT_NE(s.Port(), 0);
  Server drugi([](Zahtev&, Odgovor&) {});
  // A second server cannot bind a port already in use, whether the host is given or left empty.
  EXPECT_THROW(drugi.Slusaj(":" + std::to_string(s.Port())), GreskaSlusanja);
  EXPECT_THROW(drugi.Slusaj("127.0.0.1:" + std::to_string(s.Port())), GreskaSlusanja);
  s.Pokreni();
  EXPECT_EQ(test::Zatrazi(s.Port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n").telo, "ok\n");
}

}  // namespace
}  // namespace kalmo::http
