#include <utility>  // before asio (Boost 1.74 + g++ 12)

#include "fake_http.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace quorvia::server::testing {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Header names match without regard to case and the first match wins. A missing header gives "",
// the same as a header that is present but empty.
std::string FakeRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return "";
}

// The port stays 0 until the constructor has bound the acceptor. `stopping` is read without the
// mutex by the delay loops and the accept callback.
struct FakeHttp::Impl {
  asio::io_context ioc;
  asio::ip::tcp::acceptor acceptor{ioc};
  std::thread thread;
  std::vector<std::thread> connections;
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex;
  Handler handler;
  std::vector<FakeRequest> seen;
  uint16_t port = 0;
};

FakeHttp::FakeHttp(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  auto& a = impl_->acceptor;
  // Port 0 lets the system choose a free port, and the chosen one is read back after bind.
  asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  a.open(ep.protocol());
  a.set_option(asio::socket_base::reuse_address(true));
  a.bind(ep);
  a.listen();
  impl_->port = a.local_endpoint().port();

  // A request that fails to read is dropped: it is neither recorded nor counted. The handler is
  // copied under the lock and then run outside it, so a slow handler does not block set_handler or
  // seen().
  auto serve = [this](asio::ip::tcp::socket socket) {
    Impl& im = *impl_;
    beast::error_code ec;
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    http::read(socket, buffer, req, ec);
    if (ec) return;
    FakeRequest fr{std::string(req.method_string()), std::string(req.target()), {}, req.body()};
    for (const auto& f : req) fr.headers.emplace_back(f.name_string(), f.value());
    Handler h;
    {
      std::lock_guard lock(im.mutex);
      im.seen.push_back(fr);
      h = im.handler;
    }
    ++count_;
    FakeAnswer ans = h(fr);
    auto until = std::chrono::steady_clock::now() + ans.delay;
    // The delay is polled in 10 ms steps so that the destructor can end it early through
    // `stopping`.
    while (!im.stopping && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // 11 means HTTP/1.1. keep_alive(false) limits each connection to a single request.
    http::response<http::string_body> res(static_cast<http::status>(ans.status), 11);
    res.set(http::field::content_type, "application/json");
    for (const auto& [k, v] : ans.headers) res.set(k, v);
    res.keep_alive(false);
    res.body() = ans.body;
    res.prepare_payload();
    http::write(socket, res, ec);
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  };
  impl_->thread = std::thread([this, serve] {
    Impl& im = *impl_;
    std::function<void()> next;
    // `next` re-arms the accept after each connection. When the acceptor is closed or stopping is
    // set, it stops re-arming, so ioc.run() runs out of work and returns.
    next = [&] {
      im.acceptor.async_accept([&](beast::error_code ec, asio::ip::tcp::socket s) {
        if (ec || im.stopping) return;
        std::lock_guard lock(im.mutex);
        im.connections.emplace_back(serve, std::move(s));
        next();
      });
    };
    next();
    im.ioc.run();
  });
}

FakeHttp::~FakeHttp() {
  impl_->stopping = true;
  // The close is posted so that only the io thread touches the acceptor. The pending accept then
  // fails with an error and the loop ends.
  asio::post(impl_->ioc, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
  });
  impl_->thread.join();
  // The connection threads are joined only after the accept thread has finished, so no new thread
  // can be added while this loop runs.
  for (auto& t : impl_->connections) t.join();
}

std::string FakeHttp::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

std::vector<FakeRequest> FakeHttp::seen() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

void FakeHttp::set_handler(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

}  // namespace quorvia::server::testing
