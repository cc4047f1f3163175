/*
 * Implements the fake server and client. Impl owns an io_context whose acceptor listens on a free
 * loopback port, and the io_context runs on its own thread. Each accepted connection is read once
 * on that thread, recorded under the mutex, answered with the handler's status and JSON body, and
 * closed. http_get is a blocking client that writes its request by hand, and closed_port binds a
 * port and then lets it go.
 */
#include "fake_http.hpp"

// Boost 1.74 with g++ 12 in C++20 needs <utility> before Asio.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <thread>

namespace quorvia::fakes {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct FakeHttpServer::Impl {
  asio::io_context ioc;
  // Port 0 lets the system choose a free port. port() reads the chosen one back.
  tcp::acceptor acceptor{ioc, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)};
  Handler handler;
  mutable std::mutex mutex;
  std::vector<Seen> seen;
  std::thread thread;

  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      // serve runs synchronously on the io thread, so connections are handled one at a time and a
      // slow handler delays the next accept.
      serve(std::move(socket));  // one request per connection; tests are sequential enough
      accept();
    });
  }

  void serve(tcp::socket socket) {
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    beast::error_code ec;
    http::read(socket, buffer, req, ec);
    if (ec) return;
    Seen s{std::string(req.method_string()), std::string(req.target()),
           std::string(req[http::field::content_type]), req.body()};
    {
      std::lock_guard lock(mutex);
      seen.push_back(s);
    }
    auto [status, body] = handler(s);
    // 11 is Beast's version number for HTTP/1.1. The handler's int is used directly as the status.
    http::response<http::string_body> res(static_cast<http::status>(status), 11);
    res.set(http::field::content_type, "application/json");
    res.set(http::field::connection, "close");
    res.body() = body;
    res.prepare_payload();
    http::write(socket, res, ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }
};

FakeHttpServer::FakeHttpServer(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->accept();
  // accept() is queued before run() starts, so the io_context has work and run() does not return
  // at once.
  impl_->thread = std::thread([i = impl_.get()] { i->ioc.run(); });
}

FakeHttpServer::~FakeHttpServer() {
  // Closing and stopping are posted to the io thread so the acceptor is never touched from two
  // threads. stop() makes run() return, which lets join() finish.
  asio::post(impl_->ioc, [i = impl_.get()] {
    beast::error_code ec;
    i->acceptor.close(ec);
    i->ioc.stop();
  });
  impl_->thread.join();
}

uint16_t FakeHttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string FakeHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + path;
}

std::vector<FakeHttpServer::Seen> FakeHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

// Any failure to connect, write or read gives ok false with the error text. This separates a
// refused or reset connection from a real status such as 500.
HttpResult http_get(uint16_t port, const std::string& target, const std::string& host) {
  HttpResult r;
  asio::io_context ioc;
  tcp::socket socket(ioc);
  beast::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), ec);
  if (ec) {
    r.error = ec.message();
    return r;
  }
  // Written by hand so that any target, even an invalid one, goes out as given.
  std::string raw = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                    "\r\nUser-Agent: fake-browser\r\nConnection: close\r\n\r\n";
  asio::write(socket, asio::buffer(raw), ec);
  if (ec) {
    r.error = ec.message();
    return r;
  }
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(socket, buffer, res, ec);
  if (ec) {
    r.error = ec.message();
    return r;
  }
  r.ok = true;
  r.status = static_cast<int>(res.result_int());
  r.content_type = std::string(res[http::field::content_type]);
  r.body = res.body();
  return r;
}

// The acceptor is destroyed on return, which frees the port. Nothing keeps another program from
// taking it later.
uint16_t closed_port() {
  asio::io_context ioc;
  tcp::acceptor a(ioc, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

}  // namespace quorvia::fakes
