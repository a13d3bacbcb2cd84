/*
 * Decides whether and how to compress a response body, and does it. The Kompresija middleware lets
 * the rest of the chain answer first, then checks the answer's Content-Type against a fixed list,
 * chooses gzip or deflate from the request's Accept-Encoding, compresses the body in memory with
 * zlib and corrects the headers the change invalidates. IzaberiKodiranje relies on QVrednost to
 * read each element's weight.
 */
#include "http/kompresija.h"

#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "http/forma.h"
#include "http/tekst.h"

namespace kalmo::http {

using tekst::JednakoBezVelicine;
using tekst::Malim;
using tekst::Obrezi;

namespace {

// The q-value of one Accept-Encoding element ("gzip;q=0.5"); 1 without one, 0 when malformed.
double QVrednost(std::string_view parametri) {
  // Parameters other than q are ignored; the first q parameter decides.
  while (!parametri.empty()) {
    std::size_t tz = parametri.find(';');
    std::string_view p = Obrezi(parametri.substr(0, tz));
    parametri = tz == std::string_view::npos ? std::string_view() : parametri.substr(tz + 1);
    if (p.size() >= 2 && (p[0] == 'q' || p[0] == 'Q') && p[1] == '=') {
      std::string broj(Obrezi(p.substr(2)));
      // A q longer than five characters ("0.001" is the longest allowed) or with anything but
      // digits and dots counts as a refusal. Example: "q=0.5" gives 0.5, "q=abc" gives 0, "q=7" is
      // capped to 1.
      if (broj.empty() || broj.size() > 5) return 0;
      for (char c : broj) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return 0;
      }
      double q = std::strtod(broj.c_str(), nullptr);
      return q < 0 ? 0 : (q > 1 ? 1 : q);
    }
  }
  return 1;
}

}  // namespace

std::optional<Kodiranje> IzaberiKodiranje(std::string_view ae) {
  // -1 marks an encoding the header never named, apart from an explicit q=0 refusal.
  double gzip = -1, deflate = -1, zvezda = -1;
  while (!ae.empty()) {
    std::size_t zarez = ae.find(',');
    std::string_view element = Obrezi(ae.substr(0, zarez));
    ae = zarez == std::string_view::npos ? std::string_view() : ae.substr(zarez + 1);
    std::size_t tz = element.find(';');
    std::string_view ime = Obrezi(element.substr(0, tz));
    double q = QVrednost(tz == std::string_view::npos ? std::string_view() : element.substr(tz + 1));
    // x-gzip counts as gzip; a name listed twice keeps its highest weight.
    if (JednakoBezVelicine(ime, "gzip") || JednakoBezVelicine(ime, "x-gzip")) {
      gzip = std::max(gzip, q);
    } else if (JednakoBezVelicine(ime, "deflate")) {
      deflate = std::max(deflate, q);
    } else if (ime == "*") {
      zvezda = std::max(zvezda, q);
    }
  }
  // Only unnamed encodings fall back to "*". Examples: "gzip;q=0.5, deflate" gives deflate;
  // "*;q=0.3" gives gzip, since a tie prefers gzip; "gzip;q=0" or an empty header gives nullopt.
  if (gzip < 0) gzip = zvezda;
  if (deflate < 0) deflate = zvezda;
  if (gzip > 0 && gzip >= deflate) return Kodiranje::Gzip;
  if (deflate > 0) return Kodiranje::Deflate;
  return std::nullopt;
}

std::string Sazmi(std::string_view podaci, Kodiranje k, int nivo) {
  z_stream z{};
  // 15 window bits give the zlib wrapper; 16 more ask for the gzip one.
  int prozor = k == Kodiranje::Gzip ? 15 + 16 : 15;
  if (deflateInit2(&z, nivo, Z_DEFLATED, prozor, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("kompresija: deflateInit2");
  }
  std::string izlaz;
  // deflateBound plus a margin sizes the buffer so one Z_FINISH call can write the whole stream;
  // if it cannot, the result is not Z_STREAM_END and the call throws.
  izlaz.resize(deflateBound(&z, static_cast<uLong>(podaci.size())) + 32);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(podaci.data()));
  z.avail_in = static_cast<uInt>(podaci.size());
  z.next_out = reinterpret_cast<Bytef*>(izlaz.data());
  z.avail_out = static_cast<uInt>(izlaz.size());
  int r = deflate(&z, Z_FINISH);
  std::size_t napisano = izlaz.size() - z.avail_out;
  // The stream is released before the result is checked, so the throw below leaks nothing.
  deflateEnd(&z);
  if (r != Z_STREAM_END) throw std::runtime_error("kompresija: deflate");
  izlaz.resize(napisano);
  return izlaz;
}

bool TipZaKompresiju(std::string_view ct) {
  static const char* const kTipovi[] = {"text/html",
                                        "text/css",
                                        "text/plain",
                                        "text/javascript",
                                        "application/javascript",
                                        "application/x-javascript",
                                        "application/json",
                                        "application/atom+xml",
                                        "application/rss+xml",
                                        "image/svg+xml"};
  // Parameters and case are dropped first, so "Text/HTML; charset=utf-8" matches "text/html".
  std::string tip = MedijskiTip(ct);
  for (const char* t : kTipovi) {
    if (tip == t) return true;
  }
  return false;
}

namespace {

// Searches every Vary header and each comma-separated name in it, so Accept-Encoding is never
// listed twice.
void DodajVary(Odgovor& o) {
  auto [od, do_] = o.zaglavlja.equal_range(std::string_view("Vary"));
  for (auto it = od; it != do_; ++it) {
    std::string_view v = it->second;
    while (!v.empty()) {
      std::size_t zarez = v.find(',');
      if (JednakoBezVelicine(Obrezi(v.substr(0, zarez)), "Accept-Encoding")) return;
      v = zarez == std::string_view::npos ? std::string_view() : v.substr(zarez + 1);
    }
  }
  o.Dodaj("Vary", "Accept-Encoding");
}

}  // namespace

Posrednik Kompresija(int nivo) {
  return [nivo](Zahtev& z, Odgovor& o, const Obrada& sledeci) {
    // The rest of the chain runs first; everything below only inspects and rewrites its answer.
    sledeci(z, o);
    if (!TipZaKompresiju(o.Zaglavlje("Content-Type"))) return;
    // Vary is added before the body checks, so caches key any answer of a compressible type on
    // Accept-Encoding, even one that goes out plain.
    DodajVary(o);
    // Skips streamed files, empty bodies, partial content, 204, 304 and 1xx answers.
    if (o.fajl || o.telo.empty() || o.status == 206 || o.status == 204 || o.status == 304 || o.status < 200) return;
    if (!o.Zaglavlje("Content-Encoding").empty()) return;  // the handler encoded it already
    std::optional<Kodiranje> k = IzaberiKodiranje(z.Zaglavlje("Accept-Encoding"));
    if (!k) return;
    o.telo = Sazmi(o.telo, *k, nivo);
    o.Postavi("Content-Encoding", *k == Kodiranje::Gzip ? "gzip" : "deflate");
    // The old length describes the plain body, so it is dropped.
    o.Ukloni("Content-Length");
    // The encoded bytes differ from the plain ones, so a strong validator would lie.
    std::string etag = o.Zaglavlje("ETag");
    if (!etag.empty() && etag.rfind("W/", 0) != 0) o.Postavi("ETag", "W/" + etag);
  };
}

}  // namespace kalmo::http
