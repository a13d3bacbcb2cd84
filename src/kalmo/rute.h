#pragma once
// The request pipeline: the global middlewares in their order and the route table.

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "http/http.h"
#include "kalmo/start.h"
#include "res/fs.h"

namespace kalmo::http {
class Ruter;
}
namespace kalmo::handler {
class Handler;
}

namespace kalmo::app {

// What the pipeline and the routes are built from.
struct OkruzenjeRuta {
  Rezim rezim = Rezim::Razvoj;
  std::shared_ptr<const res::FajlSistem> staticki;                    // rooted at web/static
  std::filesystem::path otpremljeni = "web/static/uploads";           // uploaded images, on disk
  // The application's handlers; without it only the static routes exist (tests of the pipeline).
  handler::Handler* handler = nullptr;
};

// The policy for uploaded files: shown as images in Kalmo's pages, never run as a document.
inline constexpr const char* kPolitikaOtpremljenih = "default-src 'none'; style-src 'unsafe-inline'; sandbox";

// The global middlewares, outermost first; each wraps everything after it, static files
// included.
std::vector<http::Posrednik> GlobalniPosrednici(const OkruzenjeRuta& o);
// What wraps the server's own answers (400, 413, 500), so that they carry the same headers.
std::vector<http::Posrednik> PosredniciGresaka(const OkruzenjeRuta& o);
// Targets served straight on the I/O threads: static files only ever read memory or a small
// file, so they need not wait for a worker.
bool BezCekanja(std::string_view cilj);
// Every route: the static ones, and the application's when there is a handler.
void RegistrujRute(http::Ruter& ruter, const OkruzenjeRuta& o);
// The public routes and the signed-in group.
void RegistrujRuteAplikacije(http::Ruter& ruter, handler::Handler& h);

}  // namespace kalmo::app
