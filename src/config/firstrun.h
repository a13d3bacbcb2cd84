#pragma once
// Where the configuration file lives, and whether this is the first start.

#include <string>

namespace kalmo::config {

// "kalmo.env" in the folder of the database file ("kalmo.env" for "kalmo.db").
std::string PutanjaKalmoEnv(const std::string& putanja_baze);

// True when the configuration file does not exist yet.
bool JelPrvoPokretanje(const std::string& putanja_env);

}  // namespace kalmo::config
