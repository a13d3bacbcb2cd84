#include <nlohmann/json.hpp>

#include "handler/handler.h"
#include "log/log.h"

namespace kalmo::handler {

void Handler::Dashboard(http::Zahtev& z, http::Odgovor& o) {
  std::map<std::string, std::string> pod;
  try {
    pod = Podesavanja();
  } catch (const std::exception& e) {
    log::Error("dashboard: greška pri čitanju podešavanja", {{"error", e.what()}});
  }
  PodaciStranice p;
  popuniPodaciStranice(z, pod, p);
  p.Stranica = "dashboard";
  p.NaslovStranice = "Dashboard";
  nlohmann::json podaci = p;
  // A refusal of a page or a module on the way here, carried by the one-minute cookie.
  podaci["Greska"] = middleware::ProcitajFlashGresku(z, o, SigurniKolacici(z)).value_or("");
  // The dashboard's counts, revenue, critical stock and recent repairs and sales come from the
  // report queries, which are built together with the reports pages.
  renderujTemplate(o, "dashboard", podaci);
}

}  // namespace kalmo::handler
