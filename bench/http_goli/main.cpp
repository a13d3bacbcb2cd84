// The yardstick: a bare Beast server that answers "hello" to everything, with as many I/O
// threads as Kalmo's server and nothing else. Usage: bench_http_goli PORT
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <iostream>
#include <memory>
#include <thread>
#include <vector>

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// The session's handlers each hold a shared_ptr to it, so it lives while a read or write is
// pending; Citaj and Odgovori call each other in turn as long as the connection stays keep-alive.
class Sesija : public std::enable_shared_from_this<Sesija> {
 public:
  explicit Sesija(tcp::socket s) : stream_(std::move(s)) {}
  void Citaj() {
    // The request is cleared so the previous one's headers and body do not carry over; bafer_ is
    // kept, as it may already hold bytes of the next request.
    req_ = {};
    http::async_read(stream_, bafer_, req_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->Odgovori();
    });
  }

 private:
  void Odgovori() {
    res_ = {};
    res_.result(http::status::ok);
    res_.version(req_.version());
    res_.set(http::field::content_type, "text/plain");
    res_.body() = "hello";
    res_.keep_alive(req_.keep_alive());
    res_.prepare_payload();
    http::async_write(stream_, res_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      // On an error or a connection without keep-alive no new read starts; the last shared_ptr
      // goes away and the socket closes.
      if (ec || !self->res_.keep_alive()) return;
      self->Citaj();
    });
  }
  beast::tcp_stream stream_;
  beast::flat_buffer bafer_;
  http::request<http::string_body> req_;
  http::response<http::string_body> res_;
};

// Each socket gets its own strand, so one session's handlers never run at once on the two threads.
// The accept is re-armed even after an error, and the lambda holds ioc and a by reference, both
// living in main until run() returns.
void Prihvataj(net::io_context& ioc, tcp::acceptor& a) {
  a.async_accept(net::make_strand(ioc), [&](beast::error_code ec, tcp::socket s) {
    if (!ec) std::make_shared<Sesija>(std::move(s))->Citaj();
    Prihvataj(ioc, a);
  });
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "upotreba: bench_http_goli PORT\n";
    return 2;
  }
  net::io_context ioc;
  // atoi gives 0 for a non-number, which lets the system pick a port; the line below prints the
  // one actually bound.
  tcp::acceptor a(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::atoi(argv[1]))));
  Prihvataj(ioc, a);
  std::cout << "spreman " << a.local_endpoint().port() << std::endl;
  std::vector<std::thread> niti;
  // Two threads run the same io_context.
  for (int i = 0; i < 2; ++i) niti.emplace_back([&] { ioc.run(); });
  for (auto& t : niti) t.join();
}
