#pragma once
// The demo account of a demo deployment.

#include <string>

#include "db/korisnici.h"

namespace kalmo::app {

// Creates the admin user "Demo" with the given password, or resets the password of an existing
// one and activates it again, so every start of a demo process restores the demo sign-in.
// Throws Greska "kalmo: postaviDemoKorisnika: …".
void postaviDemoKorisnika(const db::KorisniciRepository& korisnici, const std::string& lozinka);

}  // namespace kalmo::app
