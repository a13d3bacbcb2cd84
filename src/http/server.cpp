#include "http/server.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "http/forma.h"
#include "http/sniff.h"
#include "http/tekst.h"
#include "log/log.h"

namespace kalmo::http {

using tekst::JednakoBezVelicine;
using tekst::Malim;
using tekst::Obrezi;

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

using ZahtevBeast = bhttp::request<bhttp::string_body>;

struct Greska {
  int status;
  std::string tekst;
};

std::string Adresa(const tcp::endpoint& e) {
  net::ip::address a = e.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6());
  std::string ip = a.to_string();
  if (a.is_v6()) ip = "[" + ip + "]";
  return ip + ":" + std::to_string(e.port());
}

// The part of the target after "http://host" in the rare absolute form.
std::string_view PutanjaCilja(std::string_view cilj) {
  for (std::string_view sema : {"http://", "https://"}) {
    if (cilj.size() >= sema.size() && JednakoBezVelicine(cilj.substr(0, sema.size()), sema)) {
      std::size_t crta = cilj.find('/', sema.size());
      std::size_t upitnik = cilj.find('?', sema.size());
      if (crta == std::string_view::npos || (upitnik != std::string_view::npos && upitnik < crta)) return "/";
      return cilj.substr(crta);
    }
  }
  return cilj;
}

// Fills the request from what Beast read; false when the target is not a path.
bool PopuniZahtev(Zahtev& z, ZahtevBeast& req, const std::string& adresa) {
  z.metod = std::string(req.method_string());
  z.udaljena_adresa = adresa;
  for (const auto& f : req) z.zaglavlja.emplace(std::string(f.name_string()), std::string(f.value()));
  std::string_view cilj = PutanjaCilja(std::string_view(req.target().data(), req.target().size()));
  if (cilj.empty() || cilj.front() != '/') return false;
  z.sirova_putanja = std::string(cilj);
  std::size_t upitnik = cilj.find('?');
  z.putanja = DekodirajURL(cilj.substr(0, upitnik), false);
  if (upitnik != std::string_view::npos) {
    z.upit = std::string(cilj.substr(upitnik + 1));
    z.upit_vrednosti = ParsirajUpit(z.upit);
  }
  z.telo = std::move(req.body());
  return true;
}

std::string SadaHttpDatum() {
  return HttpDatum(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Everything the writer needs: one of three message kinds, and what to do afterwards.
struct Poruka {
  std::variant<bhttp::response<bhttp::string_body>, bhttp::response<bhttp::file_body>, bhttp::response<bhttp::empty_body>>
      poruka;
  std::optional<std::string> obrisi;  // a temporary file to remove once sent
  bool iz_fajla = false;
  bool zatvori = false;
};

template <class Body>
void PrepisiZaglavlja(bhttp::response<Body>& r, const Odgovor& o, unsigned verzija, bool zatvori) {
  r.version(verzija);
  int status = o.status < 100 || o.status > 599 ? 500 : o.status;
  r.result(static_cast<unsigned>(status));
  for (const auto& [k, v] : o.zaglavlja) {
    if (JednakoBezVelicine(k, "Content-Length") || JednakoBezVelicine(k, "Transfer-Encoding") ||
        JednakoBezVelicine(k, "Connection")) {
      continue;
    }
    r.insert(k, v);
  }
  for (const auto& k : o.kolacici) r.insert(bhttp::field::set_cookie, k.SetCookie());
  if (r.find(bhttp::field::date) == r.end()) r.set(bhttp::field::date, SadaHttpDatum());
  r.keep_alive(!zatvori);
}

// A request that breaks HTTP's syntax (as opposed to a connection that ended or timed out).
bool NeispravnaPoruka(const beast::error_code& ec) {
  static const auto& kategorija = bhttp::make_error_code(bhttp::error::bad_method).category();
  return ec.category() == kategorija && ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
}

bool BezTela(int status) { return status < 200 || status == 204 || status == 304; }

}  // namespace

struct Server::Impl {
  Obrada obrada;
  OpcijeServera op;
  Obrada greske;

  std::mutex mu;
  std::condition_variable cv;
  std::map<Sesija*, std::weak_ptr<Sesija>> sesije;
  bool pokrenut = false;
  bool zavrsen = false;
  bool prihvatanje_zavrseno = false;
  std::atomic<bool> zaustavlja{false};

  net::io_context ioc;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> straza;
  tcp::acceptor acceptor{ioc};
  net::steady_timer pauza{ioc};
  net::thread_pool radnici;
  std::vector<std::thread> niti;

  Impl(Obrada o, OpcijeServera opcije)
      : obrada(std::move(o)),
        op(std::move(opcije)),
        radnici(static_cast<std::size_t>(std::max(1, op.radne_niti))) {
    greske = Ulancaj(op.posrednici_gresaka, [](Zahtev& z, Odgovor& o) {
      const Greska* g = z.Dohvati<Greska>("kalmo.http.greska");
      o.Tekst(g != nullptr ? g->status : 500, g != nullptr ? g->tekst : "Interna greška servera");
    });
  }

  void Prihvataj();
  // Runs the chain (or the error chain) and turns the answer into a message for Beast.
  std::shared_ptr<Poruka> Obradi(ZahtevBeast req, const std::string& adresa, std::optional<Greska> greska);
};

class Server::Sesija : public std::enable_shared_from_this<Server::Sesija> {
 public:
  Sesija(Impl& s, tcp::socket socket) : s_(s), stream_(std::move(socket)) {
    boost::system::error_code ec;
    auto ep = stream_.socket().remote_endpoint(ec);
    if (!ec) adresa_ = Adresa(ep);
  }
  ~Sesija() {
    std::lock_guard lk(s_.mu);
    s_.sesije.erase(this);
    s_.cv.notify_all();
  }

  void Pocni() {
    {
      std::lock_guard lk(s_.mu);
      s_.sesije.emplace(this, weak_from_this());
    }
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->Citaj(); });
  }

  // When the server stops: an idle connection ends now, a busy one after its answer.
  void ZatvoriAkoMiruje() {
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      if (self->miruje_) self->Zatvori();
    });
  }

 private:
  void Citaj() {
    if (s_.zaustavlja) return Zatvori();
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(s_.op.max_zaglavlje));
    // The cap depends on the body's type, known only once the header is in.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    miruje_ = true;
    stream_.expires_after(prvi_ ? s_.op.rok_zaglavlja : s_.op.rok_mirovanja);
    bhttp::async_read_header(stream_, bafer_, *parser_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) { self->NaZaglavlju(ec); });
  }

  void NaZaglavlju(beast::error_code ec) {
    miruje_ = false;
    if (ec) {
      if (ec == bhttp::error::header_limit) return Odbij({431, "Zaglavlja zahteva su prevelika"});
      if (ec == bhttp::error::body_limit) return Odbij({413, "Zahtev je prevelik"});
      if (NeispravnaPoruka(ec)) {
        return Odbij({400, "Neispravan zahtev"});
      }
      return Zatvori();
    }
    auto& req = parser_->get();
    std::string tip = MedijskiTip(std::string(req[bhttp::field::content_type]));
    std::size_t granica = tip == "multipart/form-data" ? s_.op.max_multipart : s_.op.max_telo;
    if (auto duzina = parser_->content_length(); duzina && *duzina > granica) {
      return Odbij({413, "Zahtev je prevelik"});
    }
    parser_->body_limit(granica);
    if (parser_->is_done()) return NaTelu({});
    if (JednakoBezVelicine(std::string_view(req[bhttp::field::expect].data(), req[bhttp::field::expect].size()),
                           "100-continue")) {
      nastavi_.emplace(bhttp::status::continue_, req.version());
      stream_.expires_after(s_.op.rok_pisanja);
      return bhttp::async_write(stream_, *nastavi_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->Zatvori();
        self->CitajTelo();
      });
    }
    CitajTelo();
  }

  void CitajTelo() {
    stream_.expires_after(s_.op.rok_tela);
    bhttp::async_read(stream_, bafer_, *parser_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->NaTelu(ec); });
  }

  void NaTelu(beast::error_code ec) {
    if (ec == bhttp::error::body_limit) return Odbij({413, "Zahtev je prevelik"});
    if (ec) {
      if (NeispravnaPoruka(ec)) {
        return Odbij({400, "Neispravan zahtev"});
      }
      return Zatvori();
    }
    stream_.expires_never();
    Posalji(parser_->release(), std::nullopt);
  }

  // An answer made by the server itself; the connection closes after it, since the rest of
  // the request may still be on the wire.
  void Odbij(Greska g) {
    ZahtevBeast req;
    if (parser_) {
      req = parser_->release();
      req.body().clear();
    }
    Posalji(std::move(req), std::move(g));
  }

  void Posalji(ZahtevBeast req, std::optional<Greska> greska) {
    stream_.expires_never();
    if (s_.op.bez_cekanja && s_.op.bez_cekanja(std::string_view(req.target().data(), req.target().size()))) {
      return Pisi(s_.Obradi(std::move(req), adresa_, std::move(greska)));
    }
    net::post(s_.radnici, [self = shared_from_this(), req = std::move(req), greska = std::move(greska)]() mutable {
      auto poruka = self->s_.Obradi(std::move(req), self->adresa_, std::move(greska));
      net::post(self->stream_.get_executor(), [self, poruka] { self->Pisi(poruka); });
    });
  }

  void Pisi(std::shared_ptr<Poruka> p) {
    if (s_.zaustavlja) p->zatvori = true;
    std::visit([&](auto& m) { m.keep_alive(!p->zatvori); }, p->poruka);
    stream_.expires_after(p->iz_fajla ? s_.op.rok_pisanja_fajla : s_.op.rok_pisanja);
    std::visit(
        [&](auto& m) {
          bhttp::async_write(stream_, m, [self = shared_from_this(), p](beast::error_code ec, std::size_t) {
            self->NaPisanju(ec, p);
          });
        },
        p->poruka);
  }

  void NaPisanju(beast::error_code ec, const std::shared_ptr<Poruka>& p) {
    if (p->obrisi) {
      // Close the file before removing it.
      if (auto* f = std::get_if<bhttp::response<bhttp::file_body>>(&p->poruka)) f->body().close();
      std::error_code ec2;
      std::filesystem::remove(*p->obrisi, ec2);
    }
    if (ec) return Zatvori();
    if (p->zatvori) return ZatvoriLagano();
    prvi_ = false;
    Citaj();
  }

  void Zatvori() {
    miruje_ = false;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
  }

  // After an answer that ends the connection: stop sending, then read and drop what the
  // client still sends for a moment, so that closing does not reset the connection before
  // the client has read the answer (a 413 arrives while the body is still on the way).
  void ZatvoriLagano() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return Zatvori();
    stream_.expires_after(std::chrono::seconds(2));
    Odbaci();
  }

  void Odbaci() {
    stream_.async_read_some(net::buffer(odbaceno_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec || ++self->odbacivanja_ > 1024) return self->Zatvori();
      self->Odbaci();
    });
  }

  Impl& s_;
  beast::tcp_stream stream_;
  std::array<char, 4096> odbaceno_;
  int odbacivanja_ = 0;
  beast::flat_buffer bafer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::optional<bhttp::response<bhttp::empty_body>> nastavi_;
  std::string adresa_;
  bool prvi_ = true;
  bool miruje_ = false;
};

std::shared_ptr<Poruka> Server::Impl::Obradi(ZahtevBeast req, const std::string& adresa, std::optional<Greska> greska) {
  const unsigned verzija = req.version() == 10 ? 10 : 11;
  const bool head = req.method() == bhttp::verb::head;
  auto p = std::make_shared<Poruka>();
  p->zatvori = greska.has_value() || !req.keep_alive();

  Zahtev z;
  Odgovor o;
  bool u_redu = !greska && PopuniZahtev(z, req, adresa);
  if (!greska && !u_redu) greska = Greska{400, "Neispravan zahtev"};
  if (u_redu) {
    try {
      ParsirajTelo(z);
    } catch (const GreskaMultiparta& e) {
      greska = Greska{400, "Neispravan zahtev"};
      u_redu = false;
    }
  }
  auto odbij = [&](Greska g) {
    o = Odgovor{};
    z.Postavi("kalmo.http.greska", std::move(g));
    try {
      greske(z, o);
    } catch (const std::exception& e) {
      o = Odgovor{};
      o.Tekst(500, "Interna greška servera");
    }
  };
  if (greska) {
    p->zatvori = true;
    odbij(*greska);
  } else {
    try {
      obrada(z, o);
    } catch (const std::exception& e) {
      log::Error("HTTP obrada nije uspela", {{"error", e.what()}, {"metod", z.metod}, {"putanja", z.putanja}});
      odbij({500, "Interna greška servera"});
    }
  }

  if (!o.telo.empty() && o.Zaglavlje("Content-Type").empty() && !o.fajl) o.Postavi("Content-Type", DetektujTip(o.telo));

  if (o.fajl) {
    p->obrisi = o.fajl->obrisi_posle ? std::optional<std::string>(o.fajl->putanja) : std::nullopt;
    bhttp::file_body::value_type telo;
    beast::error_code ec;
    telo.open(o.fajl->putanja.c_str(), beast::file_mode::scan, ec);
    if (ec) {
      log::Error("HTTP: fajl za slanje se ne može otvoriti", {{"error", ec.message()}, {"putanja", o.fajl->putanja}});
      if (p->obrisi) {
        std::error_code ec2;
        std::filesystem::remove(*p->obrisi, ec2);
        p->obrisi.reset();
      }
      odbij({500, "Interna greška servera"});
    } else if (head) {
      bhttp::response<bhttp::empty_body> r;
      PrepisiZaglavlja(r, o, verzija, p->zatvori);
      r.content_length(telo.size());
      p->poruka = std::move(r);
      return p;  // the temporary file, if any, goes after the header is sent
    } else {
      bhttp::response<bhttp::file_body> r;
      PrepisiZaglavlja(r, o, verzija, p->zatvori);
      r.body() = std::move(telo);
      r.prepare_payload();
      p->iz_fajla = true;
      p->poruka = std::move(r);
      return p;
    }
  }

  if (BezTela(o.status)) o.telo.clear();
  if (head) {
    bhttp::response<bhttp::empty_body> r;
    PrepisiZaglavlja(r, o, verzija, p->zatvori);
    if (!BezTela(o.status)) r.content_length(o.telo.size());
    p->poruka = std::move(r);
  } else {
    bhttp::response<bhttp::string_body> r;
    PrepisiZaglavlja(r, o, verzija, p->zatvori);
    r.body() = std::move(o.telo);
    r.prepare_payload();
    p->poruka = std::move(r);
  }
  return p;
}

void Server::Impl::Prihvataj() {
  acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Usually out of file descriptors: wait a little instead of spinning.
      log::Warn("HTTP: prihvatanje veze nije uspelo", {{"error", ec.message()}});
      pauza.expires_after(std::chrono::milliseconds(100));
      pauza.async_wait([this](beast::error_code ec2) {
        if (!ec2 && !zaustavlja) Prihvataj();
      });
      return;
    }
    auto sesija = std::make_shared<Sesija>(*this, std::move(socket));
    if (zaustavlja) return;  // dropping it closes it
    sesija->Pocni();
    Prihvataj();
  });
}

Server::Server(Obrada obrada, OpcijeServera opcije) : impl_(std::make_shared<Impl>(std::move(obrada), std::move(opcije))) {}

Server::~Server() {
  Impl& s = *impl_;
  s.zaustavlja = true;
  s.ioc.stop();
  for (auto& t : s.niti) {
    if (t.joinable()) t.join();
  }
  s.radnici.stop();
  s.radnici.join();
}

void Server::Slusaj(const std::string& adresa) {
  auto dvotacka = adresa.rfind(':');
  if (dvotacka == std::string::npos) throw GreskaSlusanja("listen tcp " + adresa + ": nedostaje port");
  std::string host = adresa.substr(0, dvotacka);
  std::string port = adresa.substr(dvotacka + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned long broj = 0;
  bool ispravan = !port.empty() && port.size() <= 5;
  for (char c : port) ispravan = ispravan && std::isdigit(static_cast<unsigned char>(c));
  if (ispravan) broj = std::stoul(port);
  if (!ispravan || broj > 65535) throw GreskaSlusanja("listen tcp " + adresa + ": neispravan port");

  Impl& s = *impl_;
  beast::error_code ec;
  auto otvori = [&](const tcp::endpoint& ep, bool dvostruko) {
    ec = {};
    if (s.acceptor.is_open()) s.acceptor.close(ec);
    s.acceptor.open(ep.protocol(), ec);
    if (ec) return;
    if (dvostruko) s.acceptor.set_option(net::ip::v6_only(false), ec);
    s.acceptor.set_option(net::socket_base::reuse_address(true), ec);
    s.acceptor.bind(ep, ec);
    if (ec) return;
    s.acceptor.listen(net::socket_base::max_listen_connections, ec);
  };
  if (host.empty()) {
    // Every interface: one IPv6 socket that also takes IPv4, or IPv4 alone where IPv6 is off.
    otvori(tcp::endpoint(tcp::v6(), static_cast<unsigned short>(broj)), true);
    if (ec == net::error::address_family_not_supported || ec == boost::system::errc::address_not_available) {
      otvori(tcp::endpoint(tcp::v4(), static_cast<unsigned short>(broj)), false);
    }
  } else {
    net::ip::address ip = net::ip::make_address(host, ec);
    if (!ec) otvori(tcp::endpoint(ip, static_cast<unsigned short>(broj)), false);
  }
  if (ec) {
    beast::error_code ignorisi;
    s.acceptor.close(ignorisi);
    throw GreskaSlusanja("listen tcp " + adresa + ": " + ec.message());
  }
}

std::uint16_t Server::Port() const {
  beast::error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

void Server::Pokreni() {
  Impl& s = *impl_;
  {
    std::lock_guard lk(s.mu);
    if (s.pokrenut) return;
    s.pokrenut = true;
  }
  s.straza.emplace(s.ioc.get_executor());
  s.Prihvataj();
  for (int i = 0; i < std::max(1, s.op.io_niti); ++i) s.niti.emplace_back([&s] { s.ioc.run(); });
}

void Server::Zaustavi() {
  Impl& s = *impl_;
  if (s.zaustavlja.exchange(true)) return;
  net::post(s.ioc, [&s] {
    beast::error_code ec;
    s.acceptor.close(ec);
    s.pauza.cancel();
    std::lock_guard lk(s.mu);
    s.prihvatanje_zavrseno = true;
    for (auto& [_, w] : s.sesije) {
      if (auto sesija = w.lock()) {
        sesija->ZatvoriAkoMiruje();
      }
    }
    s.cv.notify_all();
  });
}

void Server::Cekaj() {
  Impl& s = *impl_;
  {
    std::unique_lock lk(s.mu);
    s.cv.wait(lk, [&] { return s.prihvatanje_zavrseno && s.sesije.empty(); });
    if (s.zavrsen) return;
    s.zavrsen = true;
  }
  s.straza.reset();
  s.ioc.stop();
  for (auto& t : s.niti) {
    if (t.joinable()) t.join();
  }
}

}  // namespace kalmo::http
