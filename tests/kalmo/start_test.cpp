#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "kalmo/proces.h"
#include "kalmo/start.h"

namespace kalmo {
namespace {

namespace fs = std::filesystem;

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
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
  EXPECT_NE(j["error"].get<std::string>().find("kalmo: OtvoriDB"), std::string::npos);
}

TEST_F(Folder, ProdukcijaSamoIzFajlaIPodfolder) {
  // KALMO_ENV only in the file: step 3 does not apply, but the log follows production.
  fs::create_directories(folder_ / "pod");
  std::ofstream(folder_ / "pod" / "kalmo.env") << "KALMO_ENV=production\nKALMO_SQLITE=ignorisano.db\n";
  fs::create_directories(folder_ / "pod" / "kalmo.db");  // a folder where the file should be
  auto p = test::Proces::Pokreni(KALMO_BINARNI, folder_, {{"KALMO_SQLITE", "pod/kalmo.db"}});
  EXPECT_EQ(p.Zavrsi(), 1);
  EXPECT_NE(p.izlaz.find("{\"time\""), std::string::npos) << p.izlaz;
  EXPECT_NE(p.izlaz.find("Greška pri otvaranju baze"), std::string::npos) << p.izlaz;
  EXPECT_FALSE(fs::exists(folder_ / "ignorisano.db"));
}

TEST_F(Folder, ProdukcijaBezKonfiguracijeJePraviPraznuSaPravima0600) {
  fs::create_directories(folder_ / "d" / "kalmo.db");  // stop right after the file is made
  auto p = test::Proces::Pokreni(KALMO_BINARNI, folder_, {{"KALMO_ENV", "demo"}, {"KALMO_SQLITE", "d/kalmo.db"}});
  EXPECT_EQ(p.Zavrsi(), 1);
  auto env = folder_ / "d" / "kalmo.env";
  ASSERT_TRUE(fs::exists(env));
  struct stat st {};
  ASSERT_EQ(stat(env.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Demo logs text lines.
  EXPECT_NE(p.izlaz.find("level=ERROR msg=\"Greška pri otvaranju baze\""), std::string::npos) << p.izlaz;
}

TEST(Start, VerzijaResursaUOsnovi36) {
  EXPECT_EQ(app::VerzijaResursa(0), "0");
  EXPECT_EQ(app::VerzijaResursa(35), "z");
  EXPECT_EQ(app::VerzijaResursa(36), "10");
  EXPECT_EQ(app::VerzijaResursa(1765880000), "t7cxq8");
}

}  // namespace
}  // namespace kalmo
