// The transport under hostile or heavy use: body framing, read limits, busy handlers, client
// addresses. Raw sockets where a well-behaved client could not send the request.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "http/client_address.hpp"
#include "service_process.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

using namespace std::chrono_literals;

// A loopback connection that sends bytes as given and reads whatever comes back.
class Raw {
 public:
  explicit Raw(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("connect failed");
  }
  ~Raw() { close(fd_); }

  // False once the peer has closed or reset the connection.
  bool send_all(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Reads what arrives within `wait`; stops early at end of stream.
  std::string receive(std::chrono::milliseconds wait) { return receive_until({}, wait); }

  // The same, stopping early too once `mark` has arrived: an answer on a connection that stays
  // open would otherwise hold the test for the whole wait.
  std::string receive_until(std::string_view mark, std::chrono::milliseconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (!closed_ && (mark.empty() || got_.find(mark) == std::string::npos)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left <= 0ms || !receive_some(left)) break;
    }
    return std::exchange(got_, {});
  }

  // True when something arrived (or the stream ended) within `wait`.
  bool receive_some(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) closed_ = true;
    if (n > 0) got_.append(buf, static_cast<size_t>(n));
    return true;
  }

  bool closed() const { return closed_; }
  const std::string& got() const { return got_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
  std::string got_;
};

int count_answers(const std::string& text) {
  int n = 0;
  for (size_t at = text.find("HTTP/1.1 "); at != std::string::npos;
       at = text.find("HTTP/1.1 ", at + 1))
    ++n;
  return n;
}

// A server with routes of the test's own, to hold handlers busy or look at what they receive.
struct RouterServer {
  Router router;
  std::unique_ptr<HttpServer> http;
  std::thread thread;

  explicit RouterServer(std::function<void(Router&)> routes, HttpOptions options = {}) {
    routes(router);
    options.port = 0;
    options.log_requests = false;
    http = std::make_unique<HttpServer>(std::move(options), router, Cors({}), std::nullopt);
    thread = std::thread([this] { http->run(false); });
  }
  ~RouterServer() {
    http->stop();
    thread.join();
  }
  uint16_t port() const { return http->port(); }
};

Response text(std::string body) {
  Response r;
  r.body = std::move(body);
  r.content_type = "text/plain";
  return r;
}

TEST(HttpTransport, ChunkLinesAndTrailersCannotGrowTheReadBufferWithoutEnd) {
  TestServer s;
  const std::pair<const char*, std::string> cases[] = {
      {"chunk extension", "1;ext="},
      {"trailer", "1\r\na\r\n0\r\nX-Trailer: "},
  };
  for (const auto& [name, start] : cases) {
    Raw c(s.port());
    ASSERT_TRUE(
        c.send_all("POST /api/auth/login-password HTTP/1.1\r\nHost: "
                   "127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                   start));
    // Up to 32 MiB of one endless line, stopping as soon as the server answers or hangs up.
    std::string filler(64 * 1024, 'a');
    size_t sent = 0;
    bool still_open = true;
    while (sent < (32u << 20) && still_open && c.got().empty() && !c.closed()) {
      still_open = c.send_all(filler);
      sent += filler.size();
      c.receive_some(0ms);
    }
    std::string answer = c.got() + c.receive(5s);
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << name << ": " << answer.substr(0, 80);
    EXPECT_LT(sent, 16u << 20) << name << ": the server kept reading";
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << name;
  }
}

TEST(HttpTransport, LargeBodiesAreReadOnlyAfterSignInAndOnlyAFewAtOnce) {
  TestServer s;
  std::string ada = s.new_user("ada@example.org");
  auto start = [&](const std::string& authorization, size_t length,
                   const std::string& path = "/api/vault/rekey") {
    auto c = std::make_unique<Raw>(s.port());
    c->send_all("POST " + path +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                authorization + "Content-Length: " + std::to_string(length) + "\r\n\r\n{");
    return c;
  };
  // Without a valid sign-in the answer comes at once, before any of the body is awaited.
  for (const std::string& auth : {std::string(), std::string("Authorization: Bearer nope\r\n")}) {
    auto c = start(auth, 16u << 20);
    std::string answer = c->receive(3s);
    EXPECT_EQ(answer.rfind("HTTP/1.1 401", 0), 0u) << auth << answer.substr(0, 80);
  }
  // Two signed-in uploads under way; a third waits for neither, it is told to come back.
  std::string bearer = "Authorization: Bearer " + ada + "\r\n";
  auto first = start(bearer, 8u << 20);
  auto second = start(bearer, 8u << 20);
  std::string third;
  for (int i = 0; i < 10 && third.empty(); ++i) {  // until both are admitted
    std::this_thread::sleep_for(50ms);
    third = start(bearer, 8u << 20)->receive(500ms);
    if (third.rfind("HTTP/1.1 503", 0) != 0) third.clear();
  }
  EXPECT_EQ(third.rfind("HTTP/1.1 503", 0), 0u) << third.substr(0, 80);
  EXPECT_NE(third.find("Retry-After: "), std::string::npos);
  EXPECT_EQ(first->receive(0ms), "");
  // The refusal names the limit of the path it was sent to.
  const std::pair<const char*, const char*> limits[] = {{"/api/vault/rekey", "16 MiB"},
                                                        {"/api/tasks", "64 KiB"}};
  for (const auto& [path, limit] : limits) {
    std::string answer = start(bearer, 17u << 20, path)->receive(3s);
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << path << answer.substr(0, 80);
    EXPECT_NE(answer.find(std::string("at most ") + limit), std::string::npos) << answer;
  }
}

TEST(HttpTransport, AmbiguousBodyFramingIsRefusedAndEndsTheConnection) {
  TestServer s;
  // Each request carries a second one where its body would be if the framing were read another
  // way; that second request must never run.
  const std::string smuggled = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string chunked_smuggled =
      std::to_string(smuggled.size()) + "\r\n" + smuggled + "\r\n0\r\n\r\n";
  const std::pair<std::string, std::string> cases[] = {
      {"Transfer-Encoding: xchunked\r\n", smuggled},
      {"Transfer-Encoding: chunked, identity\r\n", smuggled},
      {"Transfer-Encoding: gzip\r\n", smuggled},
      {"Transfer-Encoding: gzip, chunked\r\n", chunked_smuggled},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n", smuggled},
      {"Transfer-Encoding: chunked, chunked\r\n", chunked_smuggled},
      {"Transfer-Encoding: ,\r\n", smuggled},
      {"Content-Length: " + std::to_string(chunked_smuggled.size()) +
           "\r\nTransfer-Encoding: chunked\r\n",
       chunked_smuggled},
      {"Transfer-Encoding: chunked\r\nContent-Length: " + std::to_string(chunked_smuggled.size()) +
           "\r\n",
       chunked_smuggled},
      {"Transfer-Encoding: xchunked\r\nContent-Length: " + std::to_string(smuggled.size()) + "\r\n",
       smuggled},
  };
  for (const auto& [headers, body] : cases) {
    Raw c(s.port());
    c.send_all("POST /api/auth/login-password HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n" +
               body);
    std::string answer = c.receive(5s);
    EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << headers << answer.substr(0, 80);
    EXPECT_EQ(count_answers(answer), 1) << headers << answer;
    EXPECT_TRUE(c.closed()) << headers;
  }

  // Plain chunked framing still works, and the connection stays open for the next request.
  Raw c(s.port());
  std::string json = R"({"email":"nobody@example.com","password":"whatever"})";
  std::ostringstream hex;
  hex << std::hex << json.size();
  c.send_all(
      "POST /api/auth/login-password HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: Chunked\r\n"
      "Content-Type: application/json\r\n\r\n" +
      hex.str() + "\r\n" + json + "\r\n0\r\n\r\n" + smuggled);
  std::string answers;
  for (int i = 0; i < 50 && count_answers(answers) < 2; ++i) answers += c.receive(100ms);
  EXPECT_EQ(count_answers(answers), 2) << answers;
  // The sign-in ran.
  EXPECT_NE(answers.find("Wrong email or password"), std::string::npos) << answers;
  EXPECT_NE(answers.find(R"({"status":"ok"})"), std::string::npos) << answers;
}

TEST(HttpTransport, BusyHandlersDoNotStopHealthOrOrderOfAnswers) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> entered{0};
  RouterServer s(
      [&](Router& r) {
        r.add("GET", "/block", [&](Request&) {
          entered++;
          released.wait();
          return text("blocked");
        });
        r.add("GET", "/echo", [](Request& req) { return text("echo " + req.query); });
        r.add(
            "GET", "/health", [](Request&) { return text("ok"); }, Router::Runs::on_network_thread);
      },
      HttpOptions{.threads = 2});

  // More slow requests than there are threads of either kind.
  std::vector<std::future<HttpResult>> slow;
  for (int i = 0; i < 4; ++i)
    slow.push_back(std::async(std::launch::async,
                              [&] { return http_request(s.port(), "GET", "/api/block", ""); }));
  for (int i = 0; i < 500 && entered < 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(entered, 2);

  // Health answers meanwhile; so does a pipelined connection, in order, once its turn comes.
  Raw health(s.port());
  health.send_all("GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  std::string got;
  for (int i = 0; i < 50 && got.find("\r\n\r\nok") == std::string::npos; ++i)
    got += health.receive(100ms);
  EXPECT_NE(got.find("\r\n\r\nok"), std::string::npos) << got;

  Raw pipelined(s.port());
  pipelined.send_all(
      "GET /api/echo?1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "GET /api/echo?3 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  release.set_value();
  for (auto& f : slow) EXPECT_EQ(f.get().body, "blocked");
  got.clear();
  for (int i = 0; i < 50 && count_answers(got) < 3; ++i) got += pipelined.receive(100ms);
  auto one = got.find("echo 1"), two = got.find("\r\n\r\nok"), three = got.find("echo 3");
  ASSERT_NE(three, std::string::npos) << got;
  EXPECT_LT(one, two);
  EXPECT_LT(two, three);
}

TEST(HttpTransport, StopLetsRunningHandlersAnswer) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> entered{false};
  auto s = std::make_unique<RouterServer>([&](Router& r) {
    r.add("POST", "/slow", [&](Request&) {
      entered = true;
      released.wait();
      return text("finished");
    });
  });
  auto answer = std::async(std::launch::async,
                           [&] { return http_request(s->port(), "POST", "/api/slow", "x"); });
  for (int i = 0; i < 500 && !entered; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(entered);
  s->http->stop();
  std::this_thread::sleep_for(100ms);
  release.set_value();
  auto r = answer.get();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "finished");
  EXPECT_EQ(r.header("Connection"), "close");
  s.reset();  // run() has returned
}

// One request written as given on a fresh connection; the status code of the answer (0: none).
int raw_status(uint16_t port, const std::string& request) {
  Raw c(port);
  c.send_all(request);
  std::string answer = c.receive_until("\r\n\r\n", 5s);
  if (answer.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return std::stoi(answer.substr(9, 3));
}

TEST(HttpTransport, HostFieldIsRequiredValidAndOneOfOurs) {
  ServerOptions options;
  options.public_origins = {"https://Board.Example.org"};
  TestServer s(options);
  std::string port = std::to_string(s.port());
  struct Case {
    const char* name;
    std::string head;  // request line and fields, without the blank line
    int status;
  };
  const Case cases[] = {
      {"loopback address", "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + port, 200},
      {"localhost", "GET /api/health HTTP/1.1\r\nHost: LOCALHOST", 200},
      {"other loopback", "GET /api/health HTTP/1.1\r\nHost: 127.8.9.10:1", 200},
      {"IPv6 loopback", "GET /api/health HTTP/1.1\r\nHost: [::1]:" + port, 200},
      {"public origin", "GET /api/health HTTP/1.1\r\nHost: board.example.org", 200},
      {"HTTP/1.0 may leave it out", "GET /api/health HTTP/1.0", 200},
      {"missing", "GET /api/health HTTP/1.1", 400},
      {"two", "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1", 400},
      {"empty", "GET /api/health HTTP/1.1\r\nHost: ", 421},
      {"not a host", "GET /api/health HTTP/1.1\r\nHost: a/b", 400},
      {"bad port", "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:80x", 400},
      {"user info", "GET /api/health HTTP/1.1\r\nHost: me@127.0.0.1", 400},
      // A name we were not given reaches a loopback service only through DNS rebinding.
      {"someone else's name", "GET /api/health HTTP/1.1\r\nHost: evil.example", 421},
      {"name ending like ours", "GET /api/health HTTP/1.1\r\nHost: board.example.org.evil", 421},
      {"another address", "GET /api/health HTTP/1.1\r\nHost: 10.0.0.1", 421},
      {"name starting like loopback", "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1.evil.example",
       421},
      {"name starting like localhost", "GET /api/health HTTP/1.1\r\nHost: localhost.evil.example",
       421},
      // The absolute form: routed by its path, its authority stands for the host.
      {"absolute form", "GET http://127.0.0.1:" + port + "/api/health HTTP/1.1\r\nHost: 127.0.0.1",
       200},
      {"absolute form, scheme in capitals",
       "GET HTTP://localhost/api/health?x=1 HTTP/1.1\r\nHost: localhost", 200},
      {"absolute form, other host",
       "GET http://evil.example/api/health HTTP/1.1\r\nHost: localhost", 421},
      {"absolute form, no authority", "GET http:///api/health HTTP/1.1\r\nHost: localhost", 400},
      {"neither form", "GET api/health HTTP/1.1\r\nHost: localhost", 400},
  };
  for (const auto& c : cases)
    EXPECT_EQ(raw_status(s.port(), c.head + "\r\n\r\n"), c.status) << c.name;

  // A refused host never reaches a handler: a sign-in through a rebound name does nothing.
  s.new_user("ada@example.com");
  std::string body = R"({"email":"ada@example.com","password":"correct horse"})";
  EXPECT_EQ(raw_status(s.port(),
                       "POST /api/auth/login-password HTTP/1.1\r\nHost: evil.example\r\n"
                       "Content-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body),
            421);
}

TEST(HttpTransport, ExpectContinueGetsTheInterimAnswerBeforeTheBody) {
  TestServer s;
  s.new_user("ada@example.com");
  std::string body = R"({"email":"ada@example.com","password":"correct horse"})";
  std::string head =
      "POST /api/auth/login-password HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: application/json\r\nExpect: 100-continue\r\n";
  Raw c(s.port());
  ASSERT_TRUE(c.send_all(head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
  // Well before curl's one-second wait runs out.
  std::string interim = c.receive(500ms);
  EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(c.send_all(body));
  std::string answer = c.receive(2s);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 80);

  // A body that would be refused is never asked for: the final answer comes at once.
  Raw big(s.port());
  ASSERT_TRUE(big.send_all(head + "Content-Length: 10000000\r\n\r\n"));
  answer = big.receive(2s);
  EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer.substr(0, 80);
}

TEST(HttpTransport, ClientAddressComesFromTrustedProxiesOnly) {
  auto whoami = [](Router& r) {
    r.add("GET", "/whoami", [](Request& req) { return text(req.client_address); });
  };
  RouterServer direct(whoami);
  RouterServer proxied(whoami, HttpOptions{.trusted_proxies = {*parse_ip_range("127.0.0.0/8")}});
  struct Case {
    RouterServer& server;
    Headers headers;
    const char* client;
  };
  const Case cases[] = {
      {direct, {}, "127.0.0.1"},
      {direct, {{"X-Forwarded-For", "203.0.113.7"}}, "127.0.0.1"},
      {proxied, {}, "127.0.0.1"},
      {proxied, {{"X-Forwarded-For", "203.0.113.7"}}, "203.0.113.7"},
      // The client may send its own header; the hop the proxy appended is the one believed.
      {proxied, {{"X-Forwarded-For", "198.51.100.1, 203.0.113.7"}}, "203.0.113.7"},
      {proxied, {{"X-Forwarded-For", "2001:db8::1"}}, "2001:db8::1"},
  };
  for (const auto& c : cases) {
    auto r = http_request(c.server.port(), "GET", "/api/whoami", "", c.headers);
    EXPECT_EQ(r.body, c.client) << (c.headers.empty() ? "" : c.headers[0].second);
  }
}

// User and system CPU time a process has used so far.
std::chrono::milliseconds cpu_time(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string skip;
  long utime = 0, stime = 0;
  for (int i = 3; i < 14; ++i) fields >> skip;  // fields 3 to 13
  fields >> utime >> stime;
  return std::chrono::milliseconds((utime + stime) * 1000 / sysconf(_SC_CLK_TCK));
}

std::string open_file_limit(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Max open files", 0) == 0) return line;
  return "";
}

// 100 idle connections against a soft limit of 48 (hard 64): the server must neither spin nor
// stop answering once they are gone.
void expect_waits_at_the_open_file_limit(const std::vector<std::string>& flags) {
  TempDir dir;
  std::vector<std::string> options = {"--quiet", "--vapid-key-file",
                                      (dir.path / "vapid.key").string()};
  options.insert(options.end(), flags.begin(), flags.end());
  ServiceProcess server("sqlite:" + (dir.path / "child.db").string(), options,
                        {"prlimit", "--nofile=48:64", "--"});
  const auto limit = open_file_limit(server.pid());
  EXPECT_NE(limit.find(" 64 "), std::string::npos)
      << "the soft limit is raised to the hard one: " << limit;
  {
    std::vector<std::unique_ptr<Raw>> idle;
    for (int i = 0; i < 100; ++i) idle.push_back(std::make_unique<Raw>(server.port));
    std::this_thread::sleep_for(300ms);
    auto before = cpu_time(server.pid());
    std::this_thread::sleep_for(3s);
    // A spinning accept loop burns what CPU it can get (on a busy machine still several tenths
    // of a second here); a waiting one next to nothing.
    EXPECT_LT(cpu_time(server.pid()) - before, 150ms);
  }
  EXPECT_EQ(http_request(server.port, "GET", "/api/health", "").status, 200);
}

TEST(HttpTransport, AtTheOpenFileLimitTheDerivedCapLeavesFurtherClientsWaiting) {
  expect_waits_at_the_open_file_limit({});
}

// Past the cap's protection: accepting fails for want of descriptors and must back off.
TEST(HttpTransport, PastTheOpenFileLimitAcceptingBacksOffInsteadOfSpinning) {
  expect_waits_at_the_open_file_limit({"--max-connections", "1000"});
}

TEST(ClientAddress, ReadsForwardedForFromTheRightUpToTheFirstUntrustedHop) {
  std::vector<IpRange> trusted = {*parse_ip_range("10.0.0.0/8"), *parse_ip_range("fd00::/8")};
  struct Case {
    const char* peer;
    std::vector<std::string> forwarded;
    const char* client;
  };
  const Case cases[] = {
      {"192.0.2.1", {"203.0.113.7"}, "192.0.2.1"},          // peer not a proxy: header ignored
      {"10.1.1.1", {}, "10.1.1.1"},                         // proxy without a header
      {"10.1.1.1", {"203.0.113.7"}, "203.0.113.7"},         //
      {"::ffff:10.1.1.1", {"203.0.113.7"}, "203.0.113.7"},  // dual-stack socket
      {"::ffff:192.0.2.1", {}, "192.0.2.1"},                // mapped form is shown as IPv4
      {"10.1.1.1", {"6.6.6.6, 203.0.113.7, 10.2.2.2"}, "203.0.113.7"},  // chain of proxies
      {"10.1.1.1", {"6.6.6.6", "203.0.113.7"}, "203.0.113.7"},          // several fields
      {"fd00::5", {"[2001:db8::9]:443"}, "2001:db8::9"},
      {"10.1.1.1", {"10.2.2.2, 10.3.3.3"}, "10.2.2.2"},  // every hop trusted: the farthest
      {"10.1.1.1", {"6.6.6.6, not-an-address"}, "10.1.1.1"},
      {"10.1.1.1", {"203.0.113.7:8080"}, "203.0.113.7"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(client_address(c.peer, c.forwarded, trusted), c.client)
        << c.peer << " / " << (c.forwarded.empty() ? "" : c.forwarded.back());
}

TEST(ClientAddress, ParsesRanges) {
  auto r = parse_ip_range("10.1.2.3/8");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->contains(*parse_ip("10.200.0.1")));
  EXPECT_FALSE(r->contains(*parse_ip("11.0.0.1")));
  EXPECT_FALSE(r->contains(*parse_ip("::a01:203")));  // IPv4-compatible, not mapped
  EXPECT_TRUE(parse_ip_range("0.0.0.0/0")->contains(*parse_ip("192.0.2.1")));
  EXPECT_TRUE(parse_ip_range("2001:db8::/32")->contains(*parse_ip("2001:db8:ffff::1")));
  EXPECT_FALSE(parse_ip_range("2001:db8::/32")->contains(*parse_ip("2001:db9::1")));
  EXPECT_TRUE(parse_ip_range("::1")->contains(*parse_ip("::1")));
  EXPECT_FALSE(parse_ip_range("192.0.2.1")->contains(*parse_ip("192.0.2.2")));
  for (const char* bad : {"", "10.0.0.0/33", "10.0.0.0/", "10.0.0.0/x", "::/129", "10.0.0.1:80",
                          "[::1]", "example.com", "10.0.0.0/8/8", "300.0.0.1"})
    EXPECT_FALSE(parse_ip_range(bad)) << bad;
}

}  // namespace
}  // namespace quorvia::server::testing

namespace quorvia::server::testing {
namespace {

// A route whose body is written as it is made: the test sees the first part arrive while the
// producer still waits, and the end only once it is released.
TEST(HttpTransport, StreamedBodiesGoOutAsTheyAreMadeAndEndCleanlyOrVisiblyBroken) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> gave_up{false};
  const std::string part(100 * 1024, 'a');  // more than the writer keeps before sending
  RouterServer s([&](Router& r) {
    auto streamed = [&](std::function<Response(const BodyWriter&)> produce) {
      return [produce](Request&) {
        Response res = text("");
        res.stream = produce;
        return res;
      };
    };
    r.add("GET", "/held", streamed([&](const BodyWriter& out) {
            out(part);
            released.wait();
            out("end");
            return text("");
          }));
    r.add("GET", "/refused", streamed([](const BodyWriter&) {
            Response busy = text("busy");
            busy.status = 503;
            return busy;
          }));
    r.add("GET", "/breaks", streamed([&](const BodyWriter& out) -> Response {
            out(part);
            throw std::runtime_error("lost the database");
          }));
    r.add("GET", "/endless", streamed([&](const BodyWriter& out) {
            // Bounded: a client that left makes the writer say so long before this ends.
            for (int i = 0; i < 20000; ++i)
              if (!out(part)) {
                gave_up = true;
                break;
              }
            return text("");
          }));
    r.add("GET", "/plain", [](Request&) { return text("plain"); });
  });

  Raw c(s.port());
  c.send_all("GET /api/held HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  std::string got;
  for (int i = 0; i < 100 && got.size() < part.size(); ++i) got += c.receive(50ms);
  EXPECT_NE(got.find("Transfer-Encoding: chunked"), std::string::npos) << got.substr(0, 300);
  EXPECT_GE(got.size(), part.size()) << "the first part waited for the whole body";
  EXPECT_EQ(got.find("end"), std::string::npos);
  release.set_value();
  for (int i = 0; i < 50 && got.find("0\r\n\r\n", got.size() - 5) == std::string::npos; ++i)
    got += c.receive(50ms);
  EXPECT_NE(got.find("\r\nend\r\n0\r\n\r\n"), std::string::npos) << "no clean end";
  // The connection stays usable after a streamed answer.
  c.send_all("GET /api/plain HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  std::string next;
  for (int i = 0; i < 50 && next.find("plain") == std::string::npos; ++i) next += c.receive(50ms);
  EXPECT_EQ(next.rfind("HTTP/1.1 200", 0), 0u) << next;

  // HTTP/1.0 has no chunks: the end of the connection ends the body.
  Raw old(s.port());
  old.send_all("GET /api/held HTTP/1.0\r\n\r\n");
  std::string whole;
  for (int i = 0; i < 100 && !old.closed(); ++i) whole += old.receive(50ms);
  EXPECT_TRUE(old.closed());
  EXPECT_EQ(whole.find("chunked"), std::string::npos);
  EXPECT_EQ(whole.substr(whole.size() - 3), "end");

  // Refused before anything was written: that answer, as usual.
  auto refused = http_request(s.port(), "GET", "/api/refused", "");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body, "busy");

  // Broken after the first part: cut off without the last chunk, never a short "complete" body.
  Raw broken(s.port());
  broken.send_all("GET /api/breaks HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  std::string cut;
  for (int i = 0; i < 100 && !broken.closed(); ++i) cut += broken.receive(50ms);
  EXPECT_TRUE(broken.closed());
  EXPECT_EQ(cut.rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(cut.find("\r\n0\r\n\r\n"), std::string::npos) << "a broken body ended as if whole";

  // A client that leaves stops the producer.
  {
    Raw gone(s.port());
    gone.send_all("GET /api/endless HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    gone.receive_some(1000ms);
  }
  for (int i = 0; i < 500 && !gave_up; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(gave_up) << "still producing for a client that left";
}

}  // namespace
}  // namespace quorvia::server::testing
