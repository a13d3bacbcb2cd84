/*
 * Tests first-run setup: port probing, writing kalmo.env, the console banner, and the whole setup
 * server run as a child process. Zauzet holds a listening socket so a port reads as taken. Folder
 * gives each test an empty temporary folder. KandidatiZakljucani adds an exclusive flock on a
 * shared lock file, so tests that bind the fixed ports in kKandidati wait for each other, also
 * across processes. The process test reads the chosen port from the banner, drives the HTTP
 * endpoints, posts a port, and checks that only kalmo.env, with mode 0600, is written.
 */
#include "config/setup.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "http/klijent.h"
#include "kalmo/proces.h"
#include "model/greska.h"

namespace kalmo::config {
namespace {

namespace fs = std::filesystem;

// A listener on every interface, held for the test.
class Zauzet {
 public:
  explicit Zauzet(int port) {
    // With IPV6_V6ONLY off, one IPv6 socket on any address also takes the port for IPv4.
    fd_ = ::socket(AF_INET6, SOCK_STREAM, 0);
    int ne = 0, da = 1;
    ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &ne, sizeof ne);
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &da, sizeof da);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<std::uint16_t>(port));
    a.sin6_addr = in6addr_any;
    // True only if both bind and listen succeed. Port 0 lets the system choose, and getsockname
    // reads the chosen port back.
    uspeo_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 1) == 0;
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin6_port);
  }
  // Closing the socket frees the port when the object goes out of scope.
  ~Zauzet() { ::close(fd_); }
  bool uspeo() const { return uspeo_; }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  bool uspeo_ = false;
  int port_ = 0;
};

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("kalmo_setup_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

// The candidate ports are fixed, so the tests that run the setup server take turns.
class KandidatiZakljucani : public Folder {
 protected:
  void SetUp() override {
    Folder::SetUp();
    // The lock file sits in the shared temp folder, so other test processes see it. flock blocks
    // until the current holder closes its descriptor in TearDown.
    brava_ = ::open((fs::temp_directory_path() / "kalmo_setup_kandidati.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(brava_, 0);
    ASSERT_EQ(::flock(brava_, LOCK_EX), 0);
  }
  void TearDown() override {
    ::close(brava_);
    Folder::TearDown();
  }
  int brava_ = -1;
};

TEST(Setup, ProveraPorta) {
  Zauzet z(0);
  ASSERT_TRUE(z.uspeo());
  // A port that is taken, a negative port and a port above 65535 are not free. Port 0 counts as
  // free.
  EXPECT_FALSE(JelPortSlobodan(z.port()));
  EXPECT_TRUE(JelPortSlobodan(0));
  EXPECT_FALSE(JelPortSlobodan(-1));
  EXPECT_FALSE(JelPortSlobodan(65536));
  auto s = StatusPortova();
  // There are four candidates, from 8080 to 9090.
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].Port, 8080);
  EXPECT_EQ(s[3].Port, 9090);
  EXPECT_EQ(StatusPortovaJSON({{8080, false}, {9090, true}}), "[{\"port\":8080,\"slobodan\":false},{\"port\":9090,\"slobodan\":true}]");
}

TEST_F(Folder, SacuvajEnvPisiNanovoSaPravima0600) {
  const fs::path env = folder_ / "kalmo.env";
  std::ofstream(env) << "KALMO_PORT=1\nKALMO_TOTP_KEY=stari\n";
  fs::permissions(env, fs::perms(0644));
  // The whole file is replaced, so the old TOTP key line is gone and the 0644 mode becomes 0600.
  SacuvajEnv(5000, env.string());
  std::ifstream in(env);
  std::string sadrzaj((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(sadrzaj, "KALMO_PORT=5000\n");
  struct stat st {};
  ASSERT_EQ(::stat(env.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A single entry left in the folder shows that no temporary file remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);  // no leftover temporary
  // A missing folder throws Greska.
  EXPECT_THROW(SacuvajEnv(5000, (folder_ / "nema" / "kalmo.env").string()), Greska);
}

TEST(Setup, Baner) {
  std::string b = Baner(8000, {"192.168.1.10", "10.0.0.5"});
  std::vector<std::string> redovi;
  std::stringstream ss(b);
  for (std::string r; std::getline(ss, r);) redovi.push_back(r);
  // One blank line, nine framed lines, and a closing blank line.
  ASSERT_EQ(redovi.size(), 11u);
  EXPECT_EQ(redovi[0], "");
  EXPECT_EQ(redovi[10], "");
  auto kolone = [](const std::string& s) {
    std::size_t n = 0;
    // Counts code points by skipping UTF-8 continuation bytes, so box-drawing characters and the
    // dash count as one column each.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
  };
  for (std::size_t i = 1; i <= 9; ++i) EXPECT_EQ(kolone(redovi[i]), 48u) << redovi[i];
  EXPECT_NE(redovi[2].find("Kalmo — prvo pokretanje"), std::string::npos);
  EXPECT_NE(redovi[4].find("Otvorite u browseru:"), std::string::npos);
  EXPECT_NE(redovi[5].find("http://localhost:8000/setup"), std::string::npos);
  EXPECT_NE(redovi[6].find("http://192.168.1.10:8000/setup"), std::string::npos);
  EXPECT_NE(redovi[7].find("http://10.0.0.5:8000/setup"), std::string::npos);
  // Loopback addresses are left out.
  for (const auto& a : LokalneIPv4Adrese()) EXPECT_NE(a.rfind("127.", 0), 0u) << a;
}

std::string Json(const std::string& telo) {
  // Builds a raw POST to /setup/potvrdi, with Content-Length taken from the body size.
  return "POST /setup/potvrdi HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(telo.size()) + "\r\n\r\n" + telo;
}

TEST_F(KandidatiZakljucani, PrvoPokretanjeKaoProces) {
  // Take 8080 when we can: the setup server must then pick a later candidate.
  Zauzet z8080(8080);
  bool ima_slobodnog = false;
  for (int k : kKandidati) ima_slobodnog = ima_slobodnog || JelPortSlobodan(k);
  if (!ima_slobodnog) GTEST_SKIP() << "svi kandidati su zauzeti drugim programima";
  fs::create_directories(folder_ / "podaci");
  // A relative database path puts kalmo.env into "podaci".
  auto p = test::Proces::Pokreni(KALMO_BINARNI, folder_, {{"KALMO_SQLITE", "podaci/kalmo.db"}});
  // The bottom corner of the banner and a blank line mark its end. The wait lasts up to 30
  // seconds.
  ASSERT_TRUE(p.Cekaj("╝\n\n", std::chrono::seconds(30))) << p.izlaz;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(p.izlaz, m, std::regex("http://localhost:([0-9]+)/setup"))) << p.izlaz;
  const int port = std::stoi(m[1]);
  EXPECT_NE(port, 8080);
  EXPECT_NE(p.izlaz.find("Kalmo — prvo pokretanje"), std::string::npos);
  EXPECT_NE(p.izlaz.find("╔"), std::string::npos);
  const auto p16 = static_cast<std::uint16_t>(port);

  test::HttpOdgovor strana = test::Zatrazi(p16, "GET /setup HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(strana.status, 200);
  EXPECT_EQ(strana.Zaglavlje("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(strana.telo.find("<title>Kalmo — Konfiguracija</title>"), std::string::npos);
  // The placeholder must have been replaced by the port status data.
  EXPECT_EQ(strana.telo.find("PORT_PODACI"), std::string::npos);
  // The server's own port shows as taken in that data.
  EXPECT_NE(strana.telo.find("{\"port\":" + std::to_string(port) + ",\"slobodan\":false}"), std::string::npos);
  if (z8080.uspeo()) EXPECT_NE(strana.telo.find("{\"port\":8080,\"slobodan\":false}"), std::string::npos);

  struct Provera {
    std::string upit, telo;
  };
  const Provera provere[] = {
      {"abc", "{\"slobodan\":true}\n"},  // not a number: port 0, always free
      {std::to_string(port), "{\"slobodan\":false}\n"},
      {std::to_string(port) + "abc", "{\"slobodan\":false}\n"},
      {"99999", "{\"slobodan\":false}\n"},
  };
  // A number followed by other characters is read as the number. A port out of range is reported
  // as not free.
  for (const auto& pr : provere) {
    test::HttpOdgovor o = test::Zatrazi(p16, "GET /setup/proveriPort?port=" + pr.upit + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(o.Zaglavlje("content-type"), "application/json");
    EXPECT_EQ(o.telo, pr.telo) << pr.upit;
  }

  // Only ports 1024–65535 are written; anything else leaves no file behind.
  for (const char* lose : {"{\"port\":80}", "{\"port\":0}", "{\"port\":70000}", "{\"port\":\"5000\"}", "{\"port\":5000.5}",
                           "nije json", "[5000]", "{}"}) {
    test::HttpOdgovor o = test::Zatrazi(p16, Json(lose));
    EXPECT_EQ(o.status, 400) << lose;
    EXPECT_FALSE(fs::exists(folder_ / "podaci" / "kalmo.env")) << lose;
  }

  // A valid port is saved, and the server exits with status 0.
  test::HttpOdgovor ok = test::Zatrazi(p16, Json("{\"port\":5000}"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.telo, "{\"ok\":true}\n");
  EXPECT_EQ(ok.Zaglavlje("content-type"), "application/json");
  EXPECT_EQ(p.Zavrsi(), 0) << p.izlaz;

  const fs::path env = folder_ / "podaci" / "kalmo.env";
  std::ifstream in(env);
  std::string sadrzaj((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(sadrzaj, "KALMO_PORT=5000\n");
  struct stat st {};
  ASSERT_EQ(::stat(env.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(folder_ / "podaci" / "kalmo.db"));  // the database is not touched
}

TEST_F(KandidatiZakljucani, BezSlobodnogPortaIzlaz1) {
  std::vector<std::unique_ptr<Zauzet>> zauzeti;
  // This process holds every candidate, so the server finds none free.
  for (int p : kKandidati) zauzeti.push_back(std::make_unique<Zauzet>(p));
  for (int p : kKandidati) ASSERT_FALSE(JelPortSlobodan(p)) << p;
  auto proces = test::Proces::Pokreni(KALMO_BINARNI, folder_, {});
  EXPECT_EQ(proces.Zavrsi(), 1);
  EXPECT_NE(proces.izlaz.find("setup: nije pronađen nijedan slobodan port"), std::string::npos) << proces.izlaz;
  // No banner is printed and no file is created.
  EXPECT_EQ(proces.izlaz.find("╔"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder_ / "kalmo.env"));
  EXPECT_FALSE(fs::exists(folder_ / "kalmo.db"));
}

}  // namespace
}  // namespace kalmo::config
