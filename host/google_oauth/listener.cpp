#include "host/google_oauth/listener.hpp"

#ifdef _WIN32
#include <winsock2.h>
// after winsock2.h
#include <windows.h>
#else
#include <fcntl.h>
#endif

// Boost 1.74 with g++ 12 in C++20 needs <utility> before Asio.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace quorvia::google_oauth {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Holds the socket released from a Session's stream, so a Request keeps the connection after its
// Session is gone; Request copies share it through shared_ptr.
struct LoopbackListener::Request::Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)) {}
  tcp::socket socket;
};

// Handlers capture a plain State*: close() joins the accept thread before State goes away,
// and no handler runs after that.
struct LoopbackListener::State {
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::string expected_host;
  std::thread thread;

  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Request> queue;
  std::optional<std::string> failure;
  // Set only by close(); it lets wait() return at once instead of sleeping until its limit.
  bool closed = false;

  void accept();
  void deliver(Request r) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(r));
    }
    ready.notify_all();
  }
};

namespace {

// Asio opens sockets without close-on-exec (on Windows: inheritable): a program started
// meanwhile would keep them open.
#ifdef _WIN32
void close_on_exec(SOCKET s) {
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
}
#else
void close_on_exec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC); }
#endif

// A browser may open a connection and send nothing for a while (speculative preconnect);
// such a connection neither blocks others nor keeps the run alive.
constexpr auto kReadLimit = std::chrono::seconds(30);

// Handlers capture shared_from_this, so a Session lives while a read or write is pending and is
// freed once on_read starts nothing more.
struct Session : std::enable_shared_from_this<Session> {
  Session(tcp::socket s, LoopbackListener::State* st) : stream(std::move(s)), state(st) {}
  beast::tcp_stream stream;
  LoopbackListener::State* state;
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  // A member, because async_write needs the response to stay alive until it completes.
  http::response<http::string_body> refusal;

  void start() {
    // When the limit passes, the read is cancelled and on_read sees an error, which drops the
    // connection.
    stream.expires_after(kReadLimit);
    http::async_read(
        stream, buffer, request,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec) return;  // not a request: dropped, the run keeps waiting
    if (request[http::field::host] != state->expected_host) {
      // 421, as HTTP/1.1, after which the socket is shut down.
      refusal = http::response<http::string_body>(http::status::misdirected_request, 11);
      refusal.set(http::field::content_type, "text/plain; charset=utf-8");
      refusal.set(http::field::connection, "close");
      refusal.body() = "Misdirected request";
      refusal.prepare_payload();
      http::async_write(stream, refusal, [self = shared_from_this()](beast::error_code, size_t) {
        beast::error_code ignored;
        self->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
      });
      return;
    }
    // The timer is disarmed before the socket is released, so it cannot cancel anything on a
    // socket the caller now owns.
    stream.expires_never();
    LoopbackListener::Request r;
    r.target = std::string(request.target());
    r.connection = std::make_shared<LoopbackListener::Request::Connection>(stream.release_socket());
    state->deliver(std::move(r));
  }
};

}  // namespace

void LoopbackListener::State::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    // This is what close() causes by closing the acceptor; it is not recorded as a failure.
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      {
        std::lock_guard lock(mutex);
        // Any other error stops accepting: no new accept is started, and wait() reports the
        // message.
        failure = ec.message();
      }
      ready.notify_all();
      return;
    }
    close_on_exec(socket.native_handle());
    std::make_shared<Session>(std::move(socket), this)->start();
    // Arms the next accept, so several connections, such as browser preconnects, are served side
    // by side.
    accept();
  });
}

LoopbackListener::LoopbackListener() : state_(std::make_unique<State>()) {
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  beast::error_code ec;
  state_->acceptor.open(endpoint.protocol(), ec);
  if (!ec) close_on_exec(state_->acceptor.native_handle());
  if (!ec) state_->acceptor.bind(endpoint, ec);
  if (!ec) state_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throw std::system_error(ec);
  port_ = state_->acceptor.local_endpoint().port();
  state_->expected_host = "127.0.0.1:" + std::to_string(port_);
  state_->accept();
  // Started after the first accept is queued, so run() has pending work and does not return at
  // once.
  state_->thread = std::thread([s = state_.get()] { s->ioc.run(); });
}

LoopbackListener::~LoopbackListener() { close(); }

std::variant<LoopbackListener::Request, LoopbackListener::TimedOut, LoopbackListener::Failed>
LoopbackListener::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  bool got = state_->ready.wait_for(lock, limit, [&] {
    return !state_->queue.empty() || state_->failure.has_value() || state_->closed;
  });
  // The queue is checked first, so a request delivered before a failure or close still wins.
  if (!state_->queue.empty()) {
    Request r = std::move(state_->queue.front());
    state_->queue.pop_front();
    return r;
  }
  if (state_->failure) return Failed{*state_->failure};
  if (!got) return TimedOut{};
  return Failed{"the listener was closed"};
}

void LoopbackListener::respond(Request& request, int status, std::string_view content_type,
                               std::string_view body) {
  // The connection is reset at the end, so only the first respond() for a Request writes anything.
  if (!request.connection) return;
  http::response<http::string_body> res(static_cast<http::status>(status), 11);
  if (!content_type.empty()) res.set(http::field::content_type, std::string(content_type));
  res.set(http::field::connection, "close");
  res.body() = std::string(body);
  res.prepare_payload();
  beast::error_code ec;
  // Synchronous, on the caller's thread; the io thread no longer touches this socket once it is
  // released.
  http::write(request.connection->socket, res, ec);  // the browser may be gone: ignored
  request.connection->socket.shutdown(tcp::socket::shutdown_both, ec);
  request.connection->socket.close(ec);
  request.connection.reset();
}

void LoopbackListener::close() {
  // After the first call the thread is no longer joinable, so the destructor's call returns at
  // once.
  if (!state_ || !state_->thread.joinable()) return;
  // Runs on the io thread, so the acceptor is not touched from two threads; stop() makes run()
  // return and the thread end.
  asio::post(state_->ioc, [s = state_.get()] {
    beast::error_code ec;
    s->acceptor.close(ec);
    s->ioc.stop();
  });
  state_->thread.join();
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  state_->queue.clear();  // requests after the first are never answered
}

}  // namespace quorvia::google_oauth
