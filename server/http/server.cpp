#include <utility>  // Boost 1.74 with g++ 12 in C++20 needs this before asio.

#include "http/server.hpp"

#include <sys/resource.h>
#include <algorithm>

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "common/time.hpp"
#include "http/target.hpp"

namespace quorvia::server {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

size_t raise_open_file_limit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
  if (lim.rlim_cur < lim.rlim_max) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  return lim.rlim_cur == RLIM_INFINITY ? size_t{1} << 20 : static_cast<size_t>(lim.rlim_cur);
}

size_t default_max_connections(size_t open_file_limit, size_t reserved) {
  if (open_file_limit > 2 * reserved) return open_file_limit - reserved;
  return std::max<size_t>(1, open_file_limit / 2);
}

namespace {

constexpr size_t kHeaderLimit = 16 * 1024;

// "64 KiB", "16 MiB": how the too-large answer names a limit.
std::string size_text(size_t bytes) {
  if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
    return std::to_string(bytes / (1024 * 1024)) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

Response json_message(int status, const std::string& message) {
  Response r;
  r.status = status;
  r.body = nlohmann::json{{"message", message}}.dump();
  return r;
}

std::mutex log_mutex;

void log_line(const nlohmann::json& line) {
  std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::lock_guard lock(log_mutex);
  std::fprintf(stderr, "%s\n", text.c_str());
}

void log_request(const Request& req, int status, double ms) {
  // Method, path without query, status and duration only: never tokens, passwords or bodies.
  // A calendar feed's path is its secret.
  std::string_view path = req.path;
  if (path.starts_with("/feeds/")) path = "/feeds/…";
  log_line({{"time", format_iso8601(quorvia::now())},
            {"method", req.method},
            {"path", path},
            {"status", status},
            {"ms", std::round(ms * 100) / 100}});
}

// The codings of every Transfer-Encoding field, in order, lower-cased.
std::vector<std::string> transfer_codings(const http::fields& fields) {
  std::vector<std::string> out;
  auto [first, last] = fields.equal_range(http::field::transfer_encoding);
  for (auto f = first; f != last; ++f) {
    size_t before = out.size();
    for (auto coding : http::token_list(f->value())) {
      std::string c(coding);
      for (auto& ch : c) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      out.push_back(std::move(c));
    }
    // A field of only commas and spaces still announces a transfer coding.
    if (out.size() == before) out.emplace_back();
  }
  return out;
}

// Errors that mean "out of descriptors or memory for now": accepting again at once would fail
// the same way, so the loop waits before trying again.
bool resource_exhausted(const beast::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec.value() == ENFILE;
}

}  // namespace

struct HttpServer::Impl {
  HttpOptions options;
  const Router& api;
  Cors cors;
  std::optional<StaticFiles> web_root;
  std::vector<std::pair<std::string, std::function<Response(const Request&)>>> mounts;
  std::atomic<std::chrono::steady_clock::rep> last_request{
      std::chrono::steady_clock::now().time_since_epoch().count()};
  // Declared before the I/O context: sessions it still holds touch these when it is destroyed.
  std::atomic<size_t> connections{0};
  std::atomic<bool> accept_paused{false};
  std::atomic<int> in_flight{0};
  std::atomic<bool> stopping{false};
  std::atomic<int> large_bodies_reading{0};
  std::atomic<int> queued{0};  // requests waiting for a request worker
  asio::io_context ioc;
  asio::strand<asio::io_context::executor_type> accept_strand{ioc.get_executor()};
  tcp::acceptor acceptor{accept_strand};
  asio::steady_timer accept_retry{accept_strand};
  std::chrono::milliseconds accept_backoff{0};
  bool accepting = false;
  asio::thread_pool workers;
  asio::thread_pool slow_workers;
  asio::thread_pool probe_worker{1};

  HostAllowList hosts;

  Impl(HttpOptions o, const Router& r, Cors c, std::optional<StaticFiles> w)
      : options(std::move(o)),
        api(r),
        cors(std::move(c)),
        web_root(std::move(w)),
        ioc(std::max(1, options.network_threads)),
        workers(static_cast<size_t>(std::max(1, options.threads))),
        slow_workers(static_cast<size_t>(std::max(1, options.slow_threads))),
        hosts(options.host) {
    for (const auto& origin : options.public_origins)
      if (!hosts.add_origin(origin))
        throw std::invalid_argument("not an http(s) origin: " + origin);
  }

  // RFC 9112 3.2: an HTTP/1.1 request names exactly one valid Host; an absolute-form target's
  // authority stands in for it. A host name we were not configured for is refused with 421, so
  // a page on another site cannot reach a loopback service through a DNS name of its own.
  std::optional<Response> refuse_by_host(const http::request_header<>& msg) const {
    auto target = split_target(std::string_view(msg.target().data(), msg.target().size()));
    if (!target) return json_message(400, "The request target could not be read.");
    auto [first, last] = msg.equal_range(http::field::host);
    auto fields = std::distance(first, last);
    if (fields > 1 || (fields == 0 && msg.version() >= 11))
      return json_message(400, "The request needs exactly one Host field.");
    std::optional<HostPort> host;
    if (fields == 1) {
      host = parse_host(std::string_view(first->value().data(), first->value().size()));
      if (!host) return json_message(400, "The request's Host field isn't valid.");
    }
    if (target->absolute) {
      host = parse_host(target->authority);
      if (!host) return json_message(400, "The request target could not be read.");
    }
    if (host && !hosts.allows(*host))
      return json_message(421, "This service doesn't answer for that host name.");
    return std::nullopt;
  }

  // Sessions may still be destroyed with the I/O context below; they must not resume accepting.
  ~Impl() { stopping = true; }

  static std::optional<Response> guarded_refusal(
      const std::function<std::optional<Response>(const Request&)>& admit, const Request& req) {
    try {
      return admit(req);
    } catch (const std::exception& e) {
      log_line({{"error", e.what()}});
      return json_message(500, "Something went wrong on the server. Try again.");
    }
  }

  static Response guarded(const std::function<Response()>& run) {
    try {
      return run();
    } catch (const std::exception& e) {
      log_line({{"error", e.what()}});
      return json_message(500, "Something went wrong on the server. Try again.");
    }
  }

  // What answers a request: either an answer made at once on the network thread (preflight,
  // routing errors, handlers that never block), or work for the pool.
  struct Plan {
    std::optional<Response> answer;
    const Handler* handler = nullptr;  // else a mount, else the web root
    const std::function<Response(const Request&)>* mount = nullptr;
    Router::Runs runs = Router::Runs::on_worker;
  };

  Plan plan(Request& req) {
    if (cors.is_preflight(req)) return {cors.preflight(req)};
    std::string_view path = req.path;
    if (path == "/api" || path.rfind("/api/", 0) == 0) {
      auto m = api.match(req.method, path.substr(4));
      if (m.outcome == Router::Outcome::no_method) return {method_not_allowed(m.allow)};
      if (m.outcome == Router::Outcome::no_path) return {json_message(404, "Not found.")};
      req.params = std::move(m.params);
      req.task_uid = std::move(m.task_uid);
      req.task_uid_at = m.task_uid_at;
      if (m.runs == Router::Runs::on_network_thread)
        return {guarded([&] { return (*m.handler)(req); })};
      return {std::nullopt, m.handler, nullptr, m.runs};
    }
    bool get = req.method == "GET" || req.method == "HEAD";
    for (const auto& [prefix, serve] : mounts)
      if (get && path.rfind(prefix, 0) == 0) return {std::nullopt, nullptr, &serve};
    if (web_root && get) return {};
    if (web_root) return {method_not_allowed("GET, HEAD")};
    return {json_message(404, "Not found.")};
  }

  static Response method_not_allowed(std::string allow) {
    Response r = json_message(405, "This request method isn't supported here.");
    r.headers.emplace_back("Allow", std::move(allow));
    return r;
  }

  Response run(Request& req, const Handler* handler,
               const std::function<Response(const Request&)>* mount) {
    if (handler) return guarded([&] { return (*handler)(req); });
    if (mount) return guarded([&] { return (*mount)(req); });
    return web_root->serve(req);
  }

  static size_t buffer_limit(size_t body_limit) { return kHeaderLimit + body_limit + 8 * 1024; }

  const LargeBodyRoute* large_body_route(std::string_view path) const {
    for (const auto& r : options.large_bodies)
      if (path == r.path) return &r;
    return nullptr;
  }

  class Session : public std::enable_shared_from_this<Session> {
   public:
    Session(Impl& impl, tcp::socket socket)
        : impl_(impl),
          stream_(std::move(socket)),
          // Headers, the body and room for the next pipelined request's start: a chunk line or
          // trailer that would need more is refused instead of growing without end.
          buffer_(buffer_limit(impl.options.body_limit)) {}

    ~Session() {
      release_large_slot();
      impl_.connection_closed();
    }

    void start() {
      beast::error_code ec;
      auto ep = stream_.socket().remote_endpoint(ec);
      if (!ec) peer_ = ep.address().to_string();
      stream_.socket().set_option(tcp::no_delay(true), ec);
      read();
    }

   private:
    void read() {
      parser_.emplace();
      // Back to the ordinary limit; on_header widens it for the few large-body routes. A buffer
      // a large body grew gives its memory back.
      buffer_.max_size(std::max(buffer_limit(impl_.options.body_limit), buffer_.size()));
      if (buffer_.capacity() > buffer_limit(impl_.options.body_limit)) buffer_.shrink_to_fit();
      // on_header sets the route's limit, once the path is known.
      parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
      body_limit_ = impl_.options.body_limit;
      parser_->header_limit(kHeaderLimit);
      stream_.expires_after(std::chrono::seconds(60));
      http::async_read_header(
          stream_, buffer_, *parser_,
          [self = shared_from_this()](beast::error_code ec, size_t) { self->on_header(ec); });
    }

    void on_header(beast::error_code ec) {
      if (ec) return on_error(ec);
      // A body is framed by Content-Length or by chunked coding as the last and only coding;
      // anything else could be framed differently by a proxy in front of us (request smuggling),
      // so such a request ends the connection.
      auto& msg = parser_->get();
      auto codings = transfer_codings(msg.base());
      if (!codings.empty() && (codings.size() != 1 || codings[0] != "chunked" ||
                               msg.count(http::field::content_length) != 0)) {
        Request req = request();
        return write(req, json_message(400, "The request's body framing isn't supported."), false,
                     std::chrono::steady_clock::now());
      }
      if (auto refusal = impl_.refuse_by_host(msg)) {
        Request req = request();
        return write(req, std::move(*refusal), false, std::chrono::steady_clock::now());
      }
      // A few routes carry a whole collection in one request; they alone get a larger limit.
      const LargeBodyRoute* large = impl_.large_body_route(target_path());
      if (large) body_limit_ = large->limit;
      auto length = parser_->content_length();
      if (length && *length > body_limit_) return on_error(http::error::body_limit);
      parser_->body_limit(body_limit_);
      if (parser_->is_done()) return on_read({});
      if (large) return admit_large_body();
      continue_or_read();
    }

    void continue_or_read() {
      if (expects_continue()) return send_continue();
      read_body();
    }

    void read_body() {
      http::async_read(
          stream_, buffer_, *parser_,
          [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
    }

    // A large body is read only for a caller the service admits (signed in), and only a few at
    // once: a client without a token must not make us hold megabytes for it.
    void admit_large_body() {
      if (!take_large_slot()) {
        Request req = request();
        Response busy =
            json_message(503, "The server is busy receiving other uploads. Try again in a moment.");
        busy.headers.emplace_back("Retry-After", "2");
        return answer(req, std::move(busy), false, std::chrono::steady_clock::now());
      }
      if (!impl_.options.admit_large_body) return widen_and_read();
      auto req = std::make_shared<Request>(request());
      asio::post(impl_.workers, [self = shared_from_this(), req] {
        auto refusal = Impl::guarded_refusal(self->impl_.options.admit_large_body, *req);
        asio::post(
            self->stream_.get_executor(), [self, req, refusal = std::move(refusal)]() mutable {
              if (!refusal) return self->widen_and_read();
              self->release_large_slot();
              self->answer(*req, std::move(*refusal), false, std::chrono::steady_clock::now());
            });
      });
    }

    void widen_and_read() {
      buffer_.max_size(buffer_limit(body_limit_));
      continue_or_read();
    }

    bool take_large_slot() {
      if (++impl_.large_bodies_reading > impl_.options.large_bodies_at_once) {
        --impl_.large_bodies_reading;
        return false;
      }
      holds_large_slot_ = true;
      return true;
    }
    void release_large_slot() {
      if (holds_large_slot_) --impl_.large_bodies_reading;
      holds_large_slot_ = false;
    }

    // A client that sent "Expect: 100-continue" waits for this before sending the body (some
    // for ever, some for a second). It is sent only once the header passed every check.
    bool expects_continue() {
      const auto& msg = parser_->get();
      return msg.version() >= 11 && beast::iequals(msg[http::field::expect], "100-continue");
    }
    void send_continue() {
      auto interim =
          std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
      http::async_write(stream_, *interim,
                        [self = shared_from_this(), interim](beast::error_code ec, size_t) {
                          if (ec) return self->close();
                          self->read_body();
                        });
    }

    // The path of the request target, in origin or absolute form (the rest of the target is
    // checked in on_header before anything reads it).
    std::string_view target_path() {
      std::string_view raw(parser_->get().target().data(), parser_->get().target().size());
      auto target = split_target(raw);
      return target ? target->path : raw.substr(0, raw.find('?'));
    }

    void on_error(beast::error_code ec) {
      release_large_slot();
      if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
          ec == asio::error::operation_aborted ||
          ec.category() != beast::error_code(http::error::bad_method).category())
        return close();
      // Too large a body, chunk line or trailer: 413; anything else the parser refused: 400.
      bool too_large = ec == http::error::body_limit || ec == http::error::buffer_overflow;
      Request req = too_large ? request() : Request{};
      Response res = too_large ? json_message(413, "The request is too large (at most " +
                                                       size_text(body_limit_) + ").")
                               : json_message(400, "The request could not be read.");
      if (too_large) impl_.cors.decorate(req, res);
      write(req, std::move(res), false, std::chrono::steady_clock::now());
    }

    void on_read(beast::error_code ec) {
      if (ec) return on_error(ec);
      auto started = std::chrono::steady_clock::now();
      impl_.in_flight++;
      counted_ = true;
      impl_.last_request = started.time_since_epoch().count();
      auto req = std::make_shared<Request>(request());
      req->body = std::move(parser_->get().body());
      bool keep = parser_->get().keep_alive();
      bool chunked = parser_->get().version() >= 11;
      auto plan = impl_.plan(*req);
      if (plan.answer) return answer(*req, std::move(*plan.answer), keep, started);
      // Only the request workers' queue counts towards saturation (readiness).
      bool queued = plan.runs == Router::Runs::on_worker;
      auto& pool = plan.runs == Router::Runs::on_slow_pool      ? impl_.slow_workers
                   : plan.runs == Router::Runs::on_probe_thread ? impl_.probe_worker
                                                                : impl_.workers;
      if (queued) impl_.queued++;
      asio::post(pool, [self = shared_from_this(), req, handler = plan.handler, mount = plan.mount,
                        keep, started, queued, chunked] {
        if (queued) self->impl_.queued--;
        Response res = self->impl_.run(*req, handler, mount);
        if (res.stream && req->method != "HEAD")
          return self->stream_answer(*req, std::move(res), keep, chunked, started);
        asio::post(self->stream_.get_executor(),
                   [self, req, res = std::move(res), keep, started]() mutable {
                     self->answer(*req, std::move(res), keep, started);
                   });
      });
    }

    void answer(const Request& req, Response res, bool keep,
                std::chrono::steady_clock::time_point started) {
      if (!impl_.cors.is_preflight(req)) impl_.cors.decorate(req, res);
      write(req, std::move(res), keep && !impl_.stopping, started);
    }

    // Runs on the handler's thread. Each piece is written by the session's executor while this
    // thread waits for it, so a client that reads slowly slows the producer down instead of
    // making us hold the body, and the stream's timeout ends one that stops reading.
    void stream_answer(const Request& req, Response res, bool keep, bool chunked,
                       std::chrono::steady_clock::time_point started) {
      auto self = shared_from_this();
      bool head_sent = false, broken = false;
      std::string pending;
      // Starts one write on the session's executor and waits for it to finish.
      auto send = [&](std::function<void(std::function<void(beast::error_code)>)> start) {
        auto finished = std::make_shared<std::promise<beast::error_code>>();
        auto result = finished->get_future();
        asio::post(stream_.get_executor(), [this, self, start = std::move(start), finished] {
          stream_.expires_after(std::chrono::seconds(60));
          start([finished](beast::error_code ec) { finished->set_value(ec); });
        });
        return !result.get();
      };
      auto send_head = [&] {
        // Like every other answer: the desktop window reads it from its own origin.
        impl_.cors.decorate(req, res);
        auto head = std::make_shared<http::response<http::empty_body>>();
        fill_head(req, res, *head);
        // Without chunked coding (an HTTP/1.0 client) the end of the body is the end of the
        // connection.
        if (!chunked) keep = false;
        head->keep_alive(keep);
        if (chunked) head->chunked(true);
        auto sr = std::make_shared<http::response_serializer<http::empty_body>>(*head);
        return send([this, head, sr](auto done) {
          http::async_write_header(stream_, *sr,
                                   [done, head, sr](beast::error_code ec, size_t) { done(ec); });
        });
      };
      auto flush = [&] {
        if (broken) return false;
        if (!head_sent) {
          head_sent = true;
          if (!send_head()) return !(broken = true);
        }
        if (pending.empty()) return true;
        auto data = std::make_shared<std::string>(std::move(pending));
        pending.clear();
        broken = !send([this, data, chunked](auto done) {
          auto on_written = [done, data](beast::error_code ec, size_t) { done(ec); };
          if (chunked)
            asio::async_write(stream_, http::make_chunk(asio::buffer(*data)), on_written);
          else
            asio::async_write(stream_, asio::buffer(*data), on_written);
        });
        return !broken;
      };
      BodyWriter writer = [&](std::string_view piece) {
        if (broken) return false;
        pending.append(piece);
        return pending.size() < 64 * 1024 || flush();
      };
      Response ended = Impl::guarded([&] { return res.stream(writer); });
      // What the producer holds (a per-person turn, say) is let go before the client can see
      // the end, so a request sent right after it never finds the turn still taken.
      res.stream = nullptr;
      bool complete = ended.status >= 200 && ended.status < 300;
      if (!head_sent && !complete) {
        // Nothing went out yet: the refusal is the answer.
        return asio::post(stream_.get_executor(),
                          [self, req, ended = std::move(ended), keep, started]() mutable {
                            self->answer(req, std::move(ended), keep, started);
                          });
      }
      if (complete && flush() && chunked)
        broken = !send([this](auto done) {
          auto last = std::make_shared<http::chunk_last<http::chunk_crlf>>(http::make_chunk_last());
          asio::async_write(stream_, *last,
                            [done, last](beast::error_code ec, size_t) { done(ec); });
        });
      if (!complete || broken)
        log_line({{"event", "stream_cut"}, {"path", req.path}, {"client_gone", broken}});
      if (impl_.options.log_requests)
        log_request(
            req, res.status,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count());
      asio::post(stream_.get_executor(), [self, keep, ok = complete && !broken] {
        self->done();
        if (!ok) return self->close();
        if (!keep) return self->linger();
        self->read();
      });
    }

    Request request() {
      Request req;
      auto& msg = parser_->get();
      req.method = std::string(msg.method_string());
      std::string_view raw(msg.target().data(), msg.target().size());
      if (auto target = split_target(raw)) {
        req.path = std::string(target->path);
        req.query = std::string(target->query);
      } else {
        req.path = std::string(raw.substr(0, raw.find('?')));
      }
      std::vector<std::string> forwarded_for;
      for (const auto& f : msg) {
        req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        if (beast::iequals(f.name_string(), "X-Forwarded-For"))
          forwarded_for.emplace_back(f.value());
      }
      req.client_address = client_address(peer_, forwarded_for, impl_.options.trusted_proxies);
      return req;
    }

    void write(const Request& req, Response res, bool keep_alive,
               std::chrono::steady_clock::time_point started) {
      auto out = std::make_shared<http::response<http::string_body>>();
      fill_head(req, res, *out);
      bool head = req.method == "HEAD";
      size_t length = res.body.size();
      if (!head) out->body() = std::move(res.body);
      out->keep_alive(keep_alive);
      // A streamed body's length is not known ahead (HEAD of such a route): none is named.
      if (res.status != 204 && res.status != 304 && !res.stream) out->content_length(length);
      if (impl_.options.log_requests && !req.method.empty()) {
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count();
        log_request(req, res.status, ms);
      }
      http::async_write(stream_, *out,
                        [self = shared_from_this(), out, keep_alive](beast::error_code ec, size_t) {
                          self->done();
                          if (ec) return self->close();
                          if (!keep_alive) return self->linger();
                          self->read();
                        });
    }

    // The head of every answer, written whole or streamed. Every answer is read as the type it
    // declares. An answer to a signed-in call is that person's data: no cache on the way may
    // keep it.
    template <class Body>
    static void fill_head(const Request& req, const Response& res, http::response<Body>& out) {
      out.version(11);
      out.result(static_cast<unsigned>(res.status));
      out.set(http::field::server, "quorvia");
      if (!res.content_type.empty()) out.set(http::field::content_type, res.content_type);
      for (const auto& [k, v] : res.headers) out.insert(k, v);
      out.set("X-Content-Type-Options", "nosniff");
      bool api = req.path == "/api" || req.path.rfind("/api/", 0) == 0;
      if (api && !req.header("Authorization").empty() &&
          out.find(http::field::cache_control) == out.end())
        out.set(http::field::cache_control, "no-store");
    }

    // A request counts as under way until its answer is written, so a graceful stop sends it.
    void done() {
      release_large_slot();  // held until answered: handling a large body costs memory too
      if (counted_) impl_.in_flight--;
      counted_ = false;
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
    std::string peer_;
    bool counted_ = false;
    size_t body_limit_ = 0;  // of the request being read
    bool holds_large_slot_ = false;
    std::shared_ptr<std::array<char, 16384>> drop_;
    size_t dropped_ = 0;
  };

  // Waits for requests under way, then ends run().
  void drain(std::shared_ptr<asio::steady_timer> timer,
             std::chrono::steady_clock::time_point deadline) {
    if (in_flight == 0 || std::chrono::steady_clock::now() >= deadline) {
      ioc.stop();
      return;
    }
    timer->expires_after(std::chrono::milliseconds(20));
    timer->async_wait([this, timer, deadline](beast::error_code) { drain(timer, deadline); });
  }

  // Runs on accept_strand. At the connection cap the loop pauses, leaving further clients in the
  // listen queue, until a connection closes.
  void accept() {
    if (stopping || accepting || !acceptor.is_open()) return;
    if (connections >= options.max_connections) {
      accept_paused = true;
      // A connection may have closed between the check and the flag; it would not resume us.
      if (connections >= options.max_connections) return;
      accept_paused = false;
    }
    accepting = true;
    acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      accepting = false;
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (resource_exhausted(ec)) return back_off(ec);
        return accept();
      }
      accept_backoff = std::chrono::milliseconds(0);
      connections++;
      std::make_shared<Session>(*this, std::move(socket))->start();
      accept();
    });
  }

  void back_off(const beast::error_code& ec) {
    if (accept_backoff.count() == 0)
      log_line({{"event", "accept_failed"}, {"error", ec.message()}});
    accept_backoff = std::clamp(accept_backoff * 2, std::chrono::milliseconds(10),
                                std::chrono::milliseconds(1000));
    accept_retry.expires_after(accept_backoff);
    accept_retry.async_wait([this](beast::error_code e) {
      if (!e) accept();
    });
  }

  void connection_closed() {
    connections--;
    if (accept_paused && !stopping)
      asio::post(accept_strand, [this] {
        if (accept_paused.exchange(false)) accept();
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
void HttpServer::mount(std::string prefix, std::function<Response(const Request&)> handler) {
  impl_->mounts.emplace_back(std::move(prefix), std::move(handler));
}
std::chrono::steady_clock::time_point HttpServer::last_request() const {
  return std::chrono::steady_clock::time_point(
      std::chrono::steady_clock::duration(impl_->last_request.load()));
}

bool HttpServer::saturated() const {
  // A few requests per worker wait a few milliseconds; many more mean seconds.
  return impl_->queued >= std::max(8, 4 * impl_->options.threads);
}

void HttpServer::run(bool handle_signals) {
  std::optional<asio::signal_set> signals;
  if (handle_signals) {
    signals.emplace(impl_->ioc, SIGINT, SIGTERM);
    signals->async_wait([this](beast::error_code ec, int) {
      if (!ec) stop();
    });
  }
  asio::post(impl_->accept_strand, [this] { impl_->accept(); });
  std::vector<std::thread> extra;
  for (int i = 1; i < impl_->options.network_threads; ++i)
    extra.emplace_back([this] { impl_->ioc.run(); });
  impl_->ioc.run();
  for (auto& t : extra) t.join();
  // Handlers still running past the stop's grace period finish before the server goes away.
  impl_->workers.join();
  impl_->slow_workers.join();
  impl_->probe_worker.join();
}

void HttpServer::stop() {
  // Runs on the acceptor's strand so that the acceptor is only touched from there.
  asio::post(impl_->accept_strand, [this] {
    if (impl_->stopping.exchange(true)) return;
    beast::error_code ec;
    impl_->acceptor.close(ec);
    impl_->accept_retry.cancel();
    impl_->drain(std::make_shared<asio::steady_timer>(impl_->ioc),
                 std::chrono::steady_clock::now() + std::chrono::seconds(5));
  });
}

}  // namespace quorvia::server
