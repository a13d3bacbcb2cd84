#pragma once
// Start-up preparation of access control: the permission rows and the key for second-factor
// secrets, with the secrets still stored in clear enciphered under it.

#include <optional>
#include <string>

#include "db/sqlite/baza.h"

namespace kalmo::app {

// Fills the default permission rows on an empty table and drops rows of actions that no
// longer exist (both only logged when they fail), loads or creates the TOTP key, and
// enciphers the secrets still in clear (logged when it fails). Returns the 32-byte key, or
// nullopt after logging "Greška pri učitavanju ključa za TOTP" when the key cannot be had:
// start-up then ends with status 1.
std::optional<std::string> PripremiPristup(sqlite::Baza& baza, const std::string& putanja_env);

}  // namespace kalmo::app
