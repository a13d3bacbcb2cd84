#pragma once
// The first-run setup server: on a first start in development mode, before any database
// exists, a small web page lets the operator choose the port Kalmo will listen on; the choice
// is written to kalmo.env and the process ends.

#include <functional>
#include <string>
#include <vector>

#include "res/fs.h"

namespace kalmo::http {
class Ruter;
}

namespace kalmo::config {

struct PortStatus {
  int Port = 0;
  bool Slobodan = false;
};

// The ports offered, in the order they are tried.
inline constexpr int kKandidati[] = {8080, 3000, 8000, 9090};

// True when a TCP listener can be opened on the port on every interface (and is closed again
// at once). Port 0 is always free; a number outside 0–65535 never is.
bool JelPortSlobodan(int port);
// One entry per candidate port, probed now.
std::vector<PortStatus> StatusPortova();
// The JSON array of the statuses: [{"port":8080,"slobodan":true},…].
std::string StatusPortovaJSON(const std::vector<PortStatus>& statusi);

// Writes the env file anew with the single line "KALMO_PORT=<port>\n", readable only by its
// owner. Throws kalmo::Greska when it cannot be written.
void SacuvajEnv(int port, const std::string& putanja_env);

// The IPv4 addresses of this machine's interfaces, loopback left out, in interface order;
// empty when the interfaces cannot be listed.
std::vector<std::string> LokalneIPv4Adrese();
// The framed banner that tells the operator where to open the setup page.
std::string Baner(int port, const std::vector<std::string>& adrese);

// The three routes of the setup server. `potvrdjeno` is called after every successful
// confirmation (the caller keeps only the first).
void RegistrujSetupRute(http::Ruter& ruter, std::shared_ptr<const res::FajlSistem> sabloni, std::string putanja_env,
                        std::function<void()> potvrdjeno);

// Runs the setup server until the operator confirms a port. Returns the exit status for the
// process: 0 after a confirmation, 1 when no candidate port is free or the server cannot run.
int PokreniSetup(std::shared_ptr<const res::FajlSistem> sabloni, const std::string& putanja_env);

}  // namespace kalmo::config
