#include <utility>  // Boost 1.74 with g++ 12 in C++20 needs this before asio.

#include "http/server.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "common/time.hpp"

namespace quorvia::server {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

Response json_message(int status, const std::string& message) {
  Response r;
  r.status = status;
  r.body = nlohmann::json{{"message", message}}.dump();
  return r;
}

std::mutex log_mutex;

void log_request(const Request& req, int status, double ms) {
  // Method, path without query, status and duration only: never tokens, passwords or bodies.
  nlohmann::json line = {{"time", format_iso8601(quorvia::now())},
                         {"method", req.method},
                         {"path", req.path},
                         {"status", status},
                         {"ms", std::round(ms * 100) / 100}};
  std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::lock_guard lock(log_mutex);
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

struct HttpServer::Impl {
  HttpOptions options;
  const Router& api;
  Cors cors;
  std::optional<StaticFiles> web_root;
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::atomic<int> in_flight{0};
  std::atomic<bool> stopping{false};

  Impl(HttpOptions o, const Router& r, Cors c, std::optional<StaticFiles> w)
      : options(std::move(o)),
        api(r),
        cors(std::move(c)),
        web_root(std::move(w)),
        ioc(options.threads) {}

  Response dispatch(Request& req) {
    if (cors.is_preflight(req)) return cors.preflight(req);
    Response res;
    std::string_view path = req.path;
    if (path == "/api" || path.rfind("/api/", 0) == 0) {
      auto m = api.match(req.method, path.substr(4));
      if (m.outcome == Router::Outcome::found) {
        req.params = std::move(m.params);
        try {
          res = (*m.handler)(req);
        } catch (const std::exception& e) {
          std::lock_guard lock(log_mutex);
          std::fprintf(stderr, "{\"error\":%s}\n",
                       nlohmann::json(e.what())
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                           .c_str());
          res = json_message(500, "Something went wrong on the server. Try again.");
        }
      } else if (m.outcome == Router::Outcome::no_method) {
        res = json_message(405, "This request method isn't supported here.");
      } else {
        res = json_message(404, "Not found.");
      }
    } else if (web_root && (req.method == "GET" || req.method == "HEAD")) {
      res = web_root->serve(path);
    } else {
      res = json_message(404, "Not found.");
    }
    cors.decorate(req, res);
    return res;
  }

  class Session : public std::enable_shared_from_this<Session> {
   public:
    Session(Impl& impl, tcp::socket socket) : impl_(impl), stream_(std::move(socket)) {}

    void start() {
      beast::error_code ec;
      auto ep = stream_.socket().remote_endpoint(ec);
      if (!ec) address_ = ep.address().to_string();
      stream_.socket().set_option(tcp::no_delay(true), ec);
      read();
    }

   private:
    void read() {
      parser_.emplace();
      // The header is checked against the larger limit; on_header narrows it for other paths.
      parser_->body_limit(std::max(impl_.options.body_limit, impl_.options.large_body_limit));
      parser_->header_limit(16 * 1024);
      stream_.expires_after(std::chrono::seconds(60));
      http::async_read_header(
          stream_, buffer_, *parser_,
          [self = shared_from_this()](beast::error_code ec, size_t) { self->on_header(ec); });
    }

    // A few routes carry a whole collection in one request; they alone get the larger limit.
    void on_header(beast::error_code ec) {
      if (ec) return on_read(ec);
      const auto& target = parser_->get().target();
      std::string_view path(target.data(), target.size());
      path = path.substr(0, path.find('?'));
      bool large = false;
      for (const auto& p : impl_.options.large_body_paths) large = large || path == p;
      if (!large) {
        auto length = parser_->content_length();
        if (length && *length > impl_.options.body_limit) return on_read(http::error::body_limit);
        parser_->body_limit(impl_.options.body_limit);
      }
      http::async_read(
          stream_, buffer_, *parser_,
          [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
      if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
          ec == asio::error::operation_aborted) {
        return close();
      }
      if (ec == http::error::body_limit) {
        Request req = partial_request();
        Response res = json_message(413, "The request is too large (at most 64 KiB).");
        impl_.cors.decorate(req, res);
        return write(req, std::move(res), false, std::chrono::steady_clock::now());
      }
      if (ec) {
        // Anything the parser refused (bad syntax, headers too large) gets a plain 400.
        if (ec.category() == beast::error_code(http::error::bad_method).category()) {
          Request req;
          return write(req, json_message(400, "The request could not be read."), false,
                       std::chrono::steady_clock::now());
        }
        return close();
      }
      auto started = std::chrono::steady_clock::now();
      impl_.in_flight++;
      auto& msg = parser_->get();
      Request req = partial_request();
      req.body = std::move(msg.body());
      Response res = impl_.dispatch(req);
      bool keep = msg.keep_alive() && !impl_.stopping;
      impl_.in_flight--;
      write(req, std::move(res), keep, started);
    }

    Request partial_request() {
      Request req;
      auto& msg = parser_->get();
      req.method = std::string(msg.method_string());
      std::string_view target(msg.target().data(), msg.target().size());
      auto q = target.find('?');
      req.path = std::string(target.substr(0, q));
      if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
      for (const auto& f : msg)
        req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
      req.client_address = address_;
      return req;
    }

    void write(const Request& req, Response res, bool keep_alive,
               std::chrono::steady_clock::time_point started) {
      auto out = std::make_shared<http::response<http::string_body>>();
      out->version(11);
      out->result(static_cast<unsigned>(res.status));
      out->set(http::field::server, "quorvia");
      if (!res.content_type.empty()) out->set(http::field::content_type, res.content_type);
      for (auto& [k, v] : res.headers) out->insert(k, v);
      bool head = req.method == "HEAD";
      size_t length = res.body.size();
      if (!head) out->body() = std::move(res.body);
      out->keep_alive(keep_alive);
      if (res.status != 204 && res.status != 304) out->content_length(length);
      if (impl_.options.log_requests && !req.method.empty()) {
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count();
        log_request(req, res.status, ms);
      }
      http::async_write(stream_, *out,
                        [self = shared_from_this(), out, keep_alive](beast::error_code ec, size_t) {
                          if (ec) return self->close();
                          if (!keep_alive) return self->linger();
                          self->read();
                        });
    }

    // Closing with unread request bytes makes the kernel reset the connection, which can destroy
    // the answer before the client reads it (a 413 for example); so read and drop what is left
    // first.
    void linger() {
      beast::error_code ec;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      stream_.expires_after(std::chrono::seconds(2));
      drop_ = std::make_shared<std::array<char, 16384>>();
      drain_input();
    }
    void drain_input() {
      stream_.async_read_some(asio::buffer(*drop_),
                              [self = shared_from_this()](beast::error_code ec, size_t n) {
                                self->dropped_ += n;
                                if (ec || self->dropped_ > (8u << 20)) return self->close();
                                self->drain_input();
                              });
    }

    void close() {
      beast::error_code ec;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      stream_.socket().close(ec);
    }

    Impl& impl_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string address_;
    std::shared_ptr<std::array<char, 16384>> drop_;
    size_t dropped_ = 0;
  };

  // Waits for handlers under way, then ends run().
  void drain(std::shared_ptr<asio::steady_timer> timer,
             std::chrono::steady_clock::time_point deadline) {
    if (in_flight == 0 || std::chrono::steady_clock::now() >= deadline) {
      ioc.stop();
      return;
    }
    timer->expires_after(std::chrono::milliseconds(20));
    timer->async_wait([this, timer, deadline](beast::error_code) { drain(timer, deadline); });
  }

  void accept() {
    acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      } else {
        std::make_shared<Session>(*this, std::move(socket))->start();
      }
      accept();
    });
  }
};

HttpServer::HttpServer(HttpOptions options, const Router& api, Cors cors,
                       std::optional<StaticFiles> web_root)
    : impl_(std::make_unique<Impl>(std::move(options), api, std::move(cors), std::move(web_root))) {
  auto& a = impl_->acceptor;
  tcp::endpoint ep(asio::ip::make_address(impl_->options.host), impl_->options.port);
  a.open(ep.protocol());
  a.set_option(asio::socket_base::reuse_address(true));
  a.bind(ep);
  a.listen(asio::socket_base::max_listen_connections);
}

HttpServer::~HttpServer() = default;

uint16_t HttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }
Cors& HttpServer::cors() { return impl_->cors; }

void HttpServer::run(bool handle_signals) {
  std::optional<asio::signal_set> signals;
  if (handle_signals) {
    signals.emplace(impl_->ioc, SIGINT, SIGTERM);
    signals->async_wait([this](beast::error_code ec, int) {
      if (!ec) stop();
    });
  }
  impl_->accept();
  std::vector<std::thread> extra;
  for (int i = 1; i < impl_->options.threads; ++i) extra.emplace_back([this] { impl_->ioc.run(); });
  impl_->ioc.run();
  for (auto& t : extra) t.join();
}

void HttpServer::stop() {
  // Runs on the I/O context so that the acceptor is only touched from there.
  asio::post(impl_->ioc, [this] {
    if (impl_->stopping.exchange(true)) return;
    beast::error_code ec;
    impl_->acceptor.close(ec);
    impl_->drain(std::make_shared<asio::steady_timer>(impl_->ioc),
                 std::chrono::steady_clock::now() + std::chrono::seconds(5));
  });
}

}  // namespace quorvia::server
