/*
 * Runs the built binary KALMO_BINARNI as a child process in a temporary working folder with chosen
 * environment variables, then checks its exit status, its log output and the files it leaves
 * behind. The failing cases make the database path unusable, either a missing folder or a
 * directory where the file should be, so start-up stops at opening the database with status 1. The
 * running cases wait for "Kalmo pokrenut" on a free loopback port, kill the process, and inspect
 * the database, the configuration file and the backups. Production logs JSON lines and demo logs
 * key=value text lines, and the tests rely on each format.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "auth/auth.h"
#include "db/sqlite/baza.h"
#include "kalmo/proces.h"
#include "kalmo/start.h"

namespace kalmo {
namespace {

namespace fs = std::filesystem;

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep folders apart across parallel runs; remove_all clears
    // leftovers before the folder is made again.
    folder_ = fs::temp_directory_path() / ("kalmo_start_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(Folder, NeupotrebljivaBazaZavrsavaStatusom1IPorukom) {
  auto p = test::Proces::Pokreni(KALMO_BINARNI, folder_,
                                 {{"KALMO_ENV", "production"}, {"KALMO_SQLITE", "nema/folder/kalmo.db"}});
  EXPECT_EQ(p.Zavrsi(), 1);
  // Production logs one JSON object per line.
  std::string poslednji = p.izlaz.substr(0, p.izlaz.find_last_not_of('\n') + 1);
  poslednji = poslednji.substr(poslednji.find_last_of('\n') + 1);
  auto j = nlohmann::json::parse(poslednji);
  EXPECT_EQ(j["level"], "ERROR");
  EXPECT_EQ(j["msg"], "Greška pri otvaranju baze");
  // The error value must keep the "kalmo: OtvoriDB" prefix somewhere in its text.
  EXPECT_NE(j["error"].get<std::string>().find("kalmo: OtvoriDB"), std::string::npos);
}

TEST_F(Folder, ProdukcijaSamoIzFajlaIPodfolder) {
  // KALMO_ENV only in the file: step 3 does not apply, but the log follows production.
  fs::create_directories(folder_ / "pod");
  // kalmo.env lies beside the database path given in the environment, in a subfolder. Its
  // KALMO_SQLITE must lose to the process environment, and its KALMO_ENV must still switch the log
  // to JSON.
  std::ofstream(folder_ / "pod" / "kalmo.env") << "KALMO_ENV=production\nKALMO_SQLITE=ignorisano.db\n";
  fs::create_directories(folder_ / "pod" / "kalmo.db");  // a folder where the file should be
  auto p = test::Proces::Pokreni(KALMO_BINARNI, folder_, {{"KALMO_SQLITE", "pod/kalmo.db"}});
  EXPECT_EQ(p.Zavrsi(), 1);
  // A line beginning with {"time" shows the JSON format that production uses.
  EXPECT_NE(p.izlaz.find("{\"time\""), std::string::npos) << p.izlaz;
  EXPECT_NE(p.izlaz.find("Greška pri otvaranju baze"), std::string::npos) << p.izlaz;
  // ignorisano.db must never be created, because the environment's KALMO_SQLITE wins over the
  // file's value.
  EXPECT_FALSE(fs::exists(folder_ / "ignorisano.db"));
}

TEST_F(Folder, ProdukcijaBezKonfiguracijeJePraviPraznuSaPravima0600) {
  fs::create_directories(folder_ / "d" / "kalmo.db");  // stop right after the file is made
  // With KALMO_ENV set to demo and no kalmo.env, start-up creates the configuration file beside
  // the database before opening the database fails.
  auto p = test::Proces::Pokreni(KALMO_BINARNI, folder_, {{"KALMO_ENV", "demo"}, {"KALMO_SQLITE", "d/kalmo.db"}});
  EXPECT_EQ(p.Zavrsi(), 1);
  auto env = folder_ / "d" / "kalmo.env";
  ASSERT_TRUE(fs::exists(env));
  struct stat st {};
  ASSERT_EQ(stat(env.c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits; 0600 means only the owner may read and
  // write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Demo logs text lines.
  EXPECT_NE(p.izlaz.find("level=ERROR msg=\"Greška pri otvaranju baze\""), std::string::npos) << p.izlaz;
}

TEST(Start, VerzijaResursaUOsnovi36) {
  // Digits run 0 to 9 and then a to z, so 35 is the single digit "z" and 36 rolls over to "10".
  EXPECT_EQ(app::VerzijaResursa(0), "0");
  EXPECT_EQ(app::VerzijaResursa(35), "z");
  EXPECT_EQ(app::VerzijaResursa(36), "10");
  EXPECT_EQ(app::VerzijaResursa(1765880000), "t7cxq8");
}


// Binding loopback to port 0 makes the kernel pick a free port. getsockname reads it back, and
// closing the socket frees the port for the child process.
std::string SlobodanPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return std::to_string(ntohs(a.sin_port));
}

TEST_F(Folder, ProdukcijaPravIKljucKesIBackup) {
  const std::string port = SlobodanPort();
  auto p = test::Proces::Pokreni(KALMO_BINARNI, folder_, {{"KALMO_ENV", "production"}, {"KALMO_PORT", port}});
  // Cekaj waits for the start-up message; the collected output is printed if it never comes.
  ASSERT_TRUE(p.Cekaj("Kalmo pokrenut")) << p.izlaz;
  // The process is killed only after start-up has finished, so the key, the template cache and the
  // backup have already been written.
  p.Ubij();
  // The empty configuration file now holds the generated key, still private.
  std::ifstream in(folder_ / "kalmo.env");
  std::string sadrzaj((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(sadrzaj.find("KALMO_TOTP_KEY="), std::string::npos) << sadrzaj;
  struct stat st {};
  ASSERT_EQ(stat((folder_ / "kalmo.env").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The template cache and the backup each log their own JSON message during a production start.
  EXPECT_NE(p.izlaz.find("\"msg\":\"keš šablona kreiran\""), std::string::npos) << p.izlaz;
  EXPECT_NE(p.izlaz.find("\"msg\":\"backup kreiran\""), std::string::npos) << p.izlaz;
  // The uploads folder is created relative to the working folder, which the fixture set to
  // folder_.
  EXPECT_TRUE(fs::exists(folder_ / "web/static/uploads"));
}

TEST_F(Folder, DemoPostavljaIVracaDemoKorisnika) {
  const std::string port = SlobodanPort();
  const std::map<std::string, std::string> env{
      {"KALMO_ENV", "demo"}, {"KALMO_PORT", port}, {"KALMO_DEMO_LOZINKA", "demo1234"}};
  auto prvi = test::Proces::Pokreni(KALMO_BINARNI, folder_, env);
  ASSERT_TRUE(prvi.Cekaj("Kalmo pokrenut")) << prvi.izlaz;
  prvi.Ubij();
  // The demo log is text, so the user attribute appears as korisnik=Demo after the quoted message.
  EXPECT_NE(prvi.izlaz.find("msg=\"demo korisnik kreiran\" korisnik=Demo"), std::string::npos) << prvi.izlaz;
  {
    // The block closes this connection before the second process opens the same database.
    auto baza = sqlite::OtvoriDB((folder_ / "kalmo.db").string());
    // The user is deactivated and its hash broken, so the second start must restore both.
    baza->Pozajmi()->exec("UPDATE korisnici SET aktivan = 0, lozinka_hash = 'x' WHERE korisnicko_ime = 'Demo'");
  }
  auto drugi = test::Proces::Pokreni(KALMO_BINARNI, folder_, env);
  ASSERT_TRUE(drugi.Cekaj("Kalmo pokrenut")) << drugi.izlaz;
  drugi.Ubij();
  EXPECT_NE(drugi.izlaz.find("msg=\"demo korisnik resetovan\""), std::string::npos) << drugi.izlaz;
  auto baza = sqlite::OtvoriDB((folder_ / "kalmo.db").string());
  SQLite::Statement st(*baza->Pozajmi(), "SELECT aktivan, uloga, lozinka_hash FROM korisnici WHERE korisnicko_ime = 'Demo'");
  ASSERT_TRUE(st.executeStep());
  EXPECT_EQ(st.getColumn(0).getInt(), 1);
  EXPECT_EQ(st.getColumn(1).getString(), "admin");
  // The stored hash must verify against KALMO_DEMO_LOZINKA again after the reset.
  EXPECT_TRUE(auth::ProveriLozinku(st.getColumn(2).getString(), "demo1234"));
  // Demo keeps two backups.
  int kopija = 0;
  // Each .db file adds one, since the bool comparison converts to 0 or 1.
  for (const auto& e : fs::directory_iterator(folder_ / "backups")) kopija += e.path().extension() == ".db";
  // Two starts have run, and demo must not keep more than two backups.
  EXPECT_LE(kopija, 2);
}

TEST_F(Folder, DemoBezLozinkeNemaDemoKorisnika) {
  const std::string port = SlobodanPort();
  auto p = test::Proces::Pokreni(KALMO_BINARNI, folder_, {{"KALMO_ENV", "demo"}, {"KALMO_PORT", port}});
  ASSERT_TRUE(p.Cekaj("Kalmo pokrenut")) << p.izlaz;
  p.Ubij();
  // Without KALMO_DEMO_LOZINKA the log names the missing variable, and no user is created.
  EXPECT_NE(p.izlaz.find("KALMO_DEMO_LOZINKA"), std::string::npos) << p.izlaz;
  auto baza = sqlite::OtvoriDB((folder_ / "kalmo.db").string());
  SQLite::Statement st(*baza->Pozajmi(), "SELECT COUNT(*) FROM korisnici");
  st.executeStep();
  EXPECT_EQ(st.getColumn(0).getInt(), 0);
}

TEST_F(Folder, LosKljucZaustavljaStart) {
  // A key of the wrong length in kalmo.env must stop start-up with status 1 and a message giving
  // the required and the actual size.
  std::ofstream(folder_ / "kalmo.env") << "KALMO_TOTP_KEY=" << "MDEyMzQ1Njc4OWFiY2RlZg==" << "\n";
  auto p = test::Proces::Pokreni(KALMO_BINARNI, folder_, {{"KALMO_PORT", SlobodanPort()}});
  EXPECT_EQ(p.Zavrsi(), 1);
  EXPECT_NE(p.izlaz.find("KALMO_TOTP_KEY mora imati 32 bajta (trenutno 16)"), std::string::npos) << p.izlaz;
}

}  // namespace
}  // namespace kalmo
