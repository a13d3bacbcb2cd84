/*
 * Derives the env file's path from the database path and treats the file's absence as a first
 * start.
 */
#include "config/firstrun.h"

#include <filesystem>

namespace kalmo::config {

std::string PutanjaKalmoEnv(const std::string& putanja_baze) {
  std::filesystem::path folder = std::filesystem::path(putanja_baze).parent_path();
  if (folder.empty()) return "kalmo.env";
  return (folder / "kalmo.env").string();
}

bool JelPrvoPokretanje(const std::string& putanja_env) {
  std::error_code ec;
  // A failed existence check counts as not a first start.
  return !std::filesystem::exists(putanja_env, ec) && !ec;
}

}  // namespace kalmo::config
