// Kalmo's HTTP stack under load: the real server, the global middlewares and the router as
// start-up builds them. Routes: "/static/favicon.svg" (a small compiled-in file), "/zdravo"
// (a trivial handler behind the same chain) and "/spor" (a handler that blocks for 300 ms,
// like a password check). Usage: bench_http_lanac PORT
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "http/ruter.h"
#include "http/server.h"
#include "kalmo/rute.h"
#include "log/log.h"

int main(int argc, char** argv) {
  using namespace kalmo;
  if (argc < 2) {
    std::cerr << "upotreba: bench_http_lanac PORT\n";
    return 2;
  }
  log::Podesi(log::Oblik::Tekst);
  app::OkruzenjeRuta o;
  o.rezim = app::Rezim::Produkcija;
  o.staticki = app::IzaberiIzvore(app::Rezim::Produkcija).staticki;
  http::Ruter ruter;
  app::RegistrujRute(ruter, o);
  ruter.Get("/zdravo", [](http::Zahtev&, http::Odgovor& odg) { odg.Tekst(200, "zdravo"); });
  ruter.Get("/spor", [](http::Zahtev&, http::Odgovor& odg) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    odg.Tekst(200, "spor");
  });
  http::OpcijeServera op;
  op.posrednici_gresaka = app::PosredniciGresaka(o);
  op.bez_cekanja = app::BezCekanja;
  http::Server server(http::Ulancaj(app::GlobalniPosrednici(o), ruter.KaoObrada()), op);
  server.Slusaj("127.0.0.1:" + std::string(argv[1]));
  server.Pokreni();
  std::cout << "spreman " << server.Port() << std::endl;
  server.Cekaj();
}
