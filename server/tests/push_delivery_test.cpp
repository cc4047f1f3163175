// Reminders reach a fake push service on loopback, which checks what a real one would: the
// VAPID signature against the published key, and that the subscriber's key opens the body.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "domain/accounts.hpp"
#include "domain/push.hpp"
#include "domain/tasks.hpp"
#include "push/crypto.hpp"
#include "push/endpoint.hpp"
#include "push/scheduler.hpp"
#include "push/vapid_key_file.hpp"
#include "service_process.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;
using nlohmann::json;

// One POST as the fake saw it: its target path, the Authorization and TTL headers, and the body,
// still encrypted.
struct Received {
  std::string path;
  std::string authorization;
  std::string ttl;
  std::string body;
};

// Answers every POST with the status set for its path (201 by default) and keeps what came.
class FakePushService {
 public:
  // Port 0 lets the system pick a free port, which url() reads back. A single thread serves
  // connections one at a time.
  FakePushService() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  // accept() blocks, so once stopping_ is set, a throwaway connection wakes the loop, which then
  // sees the flag and ends; only then is join safe. The flag must be set first, or the woken loop
  // would wait for another connection.
  ~FakePushService() {
    stopping_ = true;
    beast::error_code ec;
    tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  // fake.url("") is the origin, which open() expects as the token's audience.
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
  }
  // Changes the answer for later requests to that exact path only.
  void answer(const std::string& path, int status) {
    std::lock_guard lock(mutex_);
    statuses_[path] = status;
  }
  // Returns a copy taken under the lock, so a test can look through it while the server thread
  // appends.
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  // Handles one request per connection: keep-alive is off and a read error drops the connection.
  // Each request is recorded before its answer is written, and the answer is 201 unless answer()
  // set a status for the path.
  void serve() {
    while (!stopping_) {
      tcp::socket socket(io_);
      beast::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stopping_) continue;
      beast::flat_buffer buffer;
      http::request<http::string_body> req;
      http::read(socket, buffer, req, ec);
      if (ec) continue;
      int status = 201;
      {
        std::lock_guard lock(mutex_);
        std::string path(req.target());
        received_.push_back({path, std::string(req[http::field::authorization]),
                             std::string(req["TTL"]), req.body()});
        if (auto it = statuses_.find(path); it != statuses_.end()) status = it->second;
      }
      // 11 stands for HTTP/1.1.
      http::response<http::empty_body> res{static_cast<http::status>(status), 11};
      res.keep_alive(false);
      http::write(socket, res, ec);
    }
  }

  // io_ is declared before acceptor_, which is built from it; thread_ starts in the constructor
  // body, after all members exist.
  boost::asio::io_context io_;
  tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::string, int> statuses_;
  std::vector<Received> received_;
  std::thread thread_;
};

// Accepts connections, counts them and never answers: a push service that hangs, or an internal
// address that must never be reached.
class SilentListener {
 public:
  // Each accepted socket is kept in held_, so the connection stays open and the client waits for
  // an answer until the listener is destroyed.
  SilentListener() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] {
      while (!stopping_) {
        tcp::socket socket(io_);
        beast::error_code ec;
        acceptor_.accept(socket, ec);
        if (ec || stopping_) continue;
        // Counted on the listener thread and read by accepted() from the test thread, hence
        // atomic.
        ++accepted_;
        std::lock_guard lock(mutex_);
        held_.push_back(std::move(socket));
      }
    });
  }
  ~SilentListener() {
    // Same wake-up as FakePushService: set the flag first, then connect to unblock accept.
    stopping_ = true;
    beast::error_code ec;
    tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  uint16_t port() const { return acceptor_.local_endpoint().port(); }
  int accepted() const { return accepted_; }

 private:
  boost::asio::io_context io_;
  tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::vector<tcp::socket> held_;
  std::thread thread_;
};

// A browser's side of a subscription.
struct Browser {
  // Each Browser has a fresh key pair and a 16-byte auth secret. Tests that reuse one Browser for
  // several endpoints give them all the same keys.
  push::KeyPair keys = push::generate_key_pair();
  std::string auth = random_bytes(16);
  // The subscribe body, with both keys base64url-encoded.
  json registration(const std::string& endpoint) const {
    return {{"endpoint", endpoint},
            {"p256dh", base64url_encode(keys.public_key)},
            {"auth", base64url_encode(auth)},
            {"user_agent", "tests"}};
  }
};

// One VAPID key for the whole test program: servers publish its public half and schedulers sign
// with it, so open() can check one against the other.
const push::KeyPair kVapid = push::generate_key_pair();

ServerOptions push_options(const std::string& public_key, bool allow_loopback) {
  ServerOptions o;
  o.api.vapid_public_key = public_key;
  o.api.push_allow_loopback = allow_loopback;
  return o;
}

class HttpPushDelivery : public ::testing::Test {
 protected:
  // Loopback endpoints are allowed so that subscriptions may point at the fake on 127.0.0.1.
  TestServer server{push_options(base64url_encode(kVapid.public_key), true)};
  FakePushService fake;
  // Polls only when asked (run_once), so each round is the test's to start.
  push::ReminderScheduler scheduler{
      server.store(),
      [this] { return server.now(); },
      {.sender = {.vapid = kVapid, .subject = "mailto:ops@example.org", .allow_loopback = true},
       .poll = std::chrono::hours(1),
       .attempts = 3,
       .first_retry = std::chrono::minutes(1)}};

  // One round, then its deliveries, which run in the background.
  int round() {
    // run_once returns how many reminders it claimed; wait_idle then waits for the background
    // sends, so fake.received() is complete afterwards.
    int n = scheduler.run_once();
    EXPECT_TRUE(scheduler.wait_idle(std::chrono::seconds(20)));
    return n;
  }

  // Creates a task on 16 December and sets its reminder, expecting 200; returns the id as text for
  // building paths.
  std::string task_with_reminder(const std::string& token, const std::string& title,
                                 const std::string& at) {
    auto t = server.call("POST", "/api/tasks", token, {{"title", title}, {"day", "2026-12-16"}});
    std::string id = std::to_string(t.json["id"].get<int64_t>());
    EXPECT_EQ(
        server.call("POST", "/api/tasks/" + id + "/reminder", token, {{"remind_at", at}}).status,
        200);
    return id;
  }
  // Ada's one subscription answers 503 at `path`, Bob's works; each has a reminder due at 08:00.
  void ada_failing_bob_fine(const std::string& path) {
    // The test clock stands at 08:00, so both reminders are due in the first round.
    server.set_now(*parse_iso8601("2026-12-16T08:00:00Z"));
    std::string ada = server.new_user("ada@example.org");
    std::string bob = server.new_user("bob@example.org");
    // Both subscriptions use one Browser's keys; only their endpoints differ.
    Browser b;
    fake.answer(path, 503);
    server.call("POST", "/api/push/subscribe", ada, b.registration(fake.url(path)));
    server.call("POST", "/api/push/subscribe", bob, b.registration(fake.url("/bob")));
    task_with_reminder(ada, "ada's", "2026-12-16T08:00:00Z");
    task_with_reminder(bob, "bob's", "2026-12-16T08:00:00Z");
  }
  // Counts deliveries whose path equals `path` exactly.
  long sent_to(const std::string& path) {
    auto got = fake.received();
    return std::count_if(got.begin(), got.end(), [&](const Received& r) { return r.path == path; });
  }
  // What a browser with these keys reads from one delivery, after checking its signature.
  json open(const Received& r, const Browser& b) {
    // The header is "vapid t=<token>, k=<key>": the key starts four characters after ", k=", and
    // the token follows the eight characters of "vapid t=".
    auto k = r.authorization.find(", k=");
    EXPECT_EQ(r.authorization.rfind("vapid t=", 0), 0u) << r.authorization;
    // The key sent must equal the one the server publishes.
    EXPECT_EQ(
        r.authorization.substr(k + 4),
        server.call("GET", "/api/push/vapid-public-key", "").json["public_key"].get<std::string>());
    auto published = base64url_decode(r.authorization.substr(k + 4));
    auto claims = push::verify_es256_jwt(r.authorization.substr(8, k - 8), *published);
    EXPECT_TRUE(claims);
    if (!claims) return nullptr;
    json c = json::parse(*claims);
    // The audience is the endpoint's origin, fake.url("").
    EXPECT_EQ(c["aud"], fake.url(""));
    EXPECT_EQ(c["sub"], "mailto:ops@example.org");
    // The token is signed on the wall clock, the one the push service checks it against, not on
    // the board's test clock.
    int64_t now_s = quorvia::now().time_since_epoch().count() / 1000;
    // exp must lie after the current wall-clock second and at most a day ahead.
    EXPECT_GT(c["exp"].get<int64_t>(), now_s);
    EXPECT_LE(c["exp"].get<int64_t>(), now_s + 24 * 3600);
    // Only the subscriber's keys and secret open the body.
    auto plain = push::decrypt_aes128gcm(r.body, b.keys, b.auth);
    EXPECT_TRUE(plain);
    return plain ? json::parse(*plain) : nullptr;
  }
};

// Nothing is due at 08:59. At 09:00:03 the first user's reminder is claimed once and sent to both
// of that user's subscriptions, while the other user's reminder, due at 10:00, stays unclaimed.
TEST_F(HttpPushDelivery, DueReminderArrivesOnceAtEverySubscriptionOfItsOwnerOnly) {
  server.set_now(*parse_iso8601("2026-12-16T08:59:00Z"));
  std::string ada = server.new_user("ada@example.org");
  std::string bob = server.new_user("bob@example.org");
  Browser laptop, phone, bobs;
  ASSERT_EQ(
      server.call("POST", "/api/push/subscribe", ada, laptop.registration(fake.url("/a/1"))).status,
      201);
  ASSERT_EQ(
      server.call("POST", "/api/push/subscribe", ada, phone.registration(fake.url("/a/2"))).status,
      201);
  ASSERT_EQ(
      server.call("POST", "/api/push/subscribe", bob, bobs.registration(fake.url("/b/1"))).status,
      201);
  std::string id = task_with_reminder(ada, "Call the dentist", "2026-12-16T09:00:00Z");
  task_with_reminder(bob, "Bob later", "2026-12-16T10:00:00Z");

  EXPECT_EQ(round(), 0);  // not due yet
  server.set_now(*parse_iso8601("2026-12-16T09:00:03Z"));
  // One reminder claimed gives two pushes, one per device.
  EXPECT_EQ(round(), 1);
  EXPECT_EQ(round(), 0);  // claimed: never again

  auto got = fake.received();
  ASSERT_EQ(got.size(), 2u);
  std::set<std::string> paths;
  for (const auto& r : got) {
    paths.insert(r.path);
    // Each device has its own keys, so the path decides which Browser opens the body.
    json msg = open(r, r.path == "/a/1" ? laptop : phone);
    EXPECT_EQ(msg["body"], "Call the dentist");
    // The message links to its task by id.
    EXPECT_EQ(msg["url"], "/app?task=" + id);
    EXPECT_FALSE(msg.value("title", "").empty());
    EXPECT_FALSE(r.ttl.empty());
  }
  EXPECT_EQ(paths, (std::set<std::string>{"/a/1", "/a/2"}));

  // Moving the reminder makes a new time, which fires again.
  server.call("POST", "/api/tasks/" + id + "/reminder", ada,
              {{"remind_at", "2026-12-16T09:00:05Z"}});
  // The reminder was moved to 09:00:05, so at 09:00:06 it fires once more: two deliveries, four in
  // all.
  server.set_now(*parse_iso8601("2026-12-16T09:00:06Z"));
  EXPECT_EQ(round(), 1);
  EXPECT_EQ(fake.received().size(), 4u);
}

// An endpoint answering 410 is removed after one delivery, and a user cannot unsubscribe another
// user's endpoint. Once the owner unsubscribes the last endpoint, a due reminder is still claimed,
// but nothing is sent.
TEST_F(HttpPushDelivery, GoneEndpointIsForgottenAndUnsubscribeStopsDelivery) {
  server.set_now(*parse_iso8601("2026-12-16T08:00:00Z"));
  std::string ada = server.new_user("ada@example.org");
  std::string bob = server.new_user("bob@example.org");
  Browser stale, kept, bobs;
  fake.answer("/gone", 410);
  server.call("POST", "/api/push/subscribe", ada, stale.registration(fake.url("/gone")));
  server.call("POST", "/api/push/subscribe", ada, kept.registration(fake.url("/kept")));
  server.call("POST", "/api/push/subscribe", bob, bobs.registration(fake.url("/bob")));

  // Nobody removes another person's subscription, even knowing its endpoint.
  auto theirs = server.call("DELETE", "/api/push/subscribe?endpoint=" + fake.url("/bob"), ada);
  // The request is refused, and the endpoint stays, as checked below.
  EXPECT_EQ(theirs.status, 404);

  task_with_reminder(ada, "first", "2026-12-16T08:00:00Z");
  // One reminder is sent to /gone, which answers 410, and to /kept.
  EXPECT_EQ(round(), 1);
  // Reads endpoints straight from the store, past the API.
  auto subs = [&](const std::string& email) {
    return server.store().read([&](Tx& tx) {
      auto u = tx.find_user_by_email(email);
      std::vector<std::string> out;
      for (auto& s : tx.list_push_subscriptions(u->user.id)) out.push_back(s.endpoint);
      return out;
    });
  };
  // /gone was dropped after its 410, and the other user's subscription is untouched.
  EXPECT_EQ(subs("ada@example.org"), std::vector<std::string>{fake.url("/kept")});
  EXPECT_EQ(subs("bob@example.org"), std::vector<std::string>{fake.url("/bob")});

  EXPECT_EQ(server.call("DELETE", "/api/push/subscribe?endpoint=" + fake.url("/kept"), ada).status,
            200);
  // With no subscription left, the new reminder is claimed (round returns 1), yet the fake
  // receives nothing more.
  size_t before = fake.received().size();
  task_with_reminder(ada, "second", "2026-12-16T08:00:00Z");
  // One second later, the 08:00 reminder is due.
  server.set_now(*parse_iso8601("2026-12-16T08:00:01Z"));
  EXPECT_EQ(round(), 1);
  EXPECT_EQ(fake.received().size(), before);
}

TEST_F(HttpPushDelivery, ServerErrorsAreRetriedABoundedNumberOfTimesWithGrowingPauses) {
  // One endpoint answers 503, and retries are spaced so that attempts fall at 08:00, 08:01 and
  // 08:03. Each step sets the clock, runs a round and gives the deliveries expected by then.
  // 08:00:59 is just before the first retry, 08:02:30 is before the second, and 09:00 shows there
  // is no fourth attempt.
  ada_failing_bob_fine("/busy");
  // attempts = 3, one minute apart, then two: at 0, 1 and 3 minutes, then never again.
  struct Step {
    const char* at;
    long busy;
  };
  const Step steps[] = {{"2026-12-16T08:00:00Z", 1}, {"2026-12-16T08:00:59Z", 1},
                        {"2026-12-16T08:01:00Z", 2}, {"2026-12-16T08:02:30Z", 2},
                        {"2026-12-16T08:03:00Z", 3}, {"2026-12-16T09:00:00Z", 3}};
  for (const auto& step : steps) {
    server.set_now(*parse_iso8601(step.at));
    round();
    EXPECT_EQ(sent_to("/busy"), step.busy) << step.at;
  }
  // The working endpoint got exactly one delivery; its neighbour's failures do not repeat it.
  EXPECT_EQ(sent_to("/bob"), 1);
  // Given up on this message, not on the subscription (that takes a day of failures).
  EXPECT_EQ(server.store().read([](Tx& tx) {
    return tx.list_push_subscriptions(tx.find_user_by_email("ada@example.org")->user.id).size();
  }),
            1u);
}

// Four subscriptions of one user point at a listener that never answers. The other user's
// reminder, due a second later, must still reach the fake within ten seconds.
TEST_F(HttpPushDelivery, AnotherPersonsHangingEndpointsDoNotDelayAReminder) {
  server.set_now(*parse_iso8601("2026-12-16T08:00:00Z"));
  std::string ada = server.new_user("ada@example.org");
  std::string bob = server.new_user("bob@example.org");
  SilentListener hang;
  Browser b;
  for (int i = 0; i < 4; ++i) {
    std::string url = "http://127.0.0.1:" + std::to_string(hang.port()) + "/" + std::to_string(i);
    ASSERT_EQ(server.call("POST", "/api/push/subscribe", ada, b.registration(url)).status, 201);
  }
  ASSERT_EQ(server.call("POST", "/api/push/subscribe", bob, b.registration(fake.url("/b"))).status,
            201);
  // Ada's falls due first, so a sender that works one endpoint at a time is stuck on hers.
  task_with_reminder(ada, "ada's", "2026-12-16T08:00:00Z");
  task_with_reminder(bob, "bob's", "2026-12-16T08:00:01Z");
  server.set_now(*parse_iso8601("2026-12-16T08:00:02Z"));
  // Start of the ten-second limit.
  auto due = std::chrono::steady_clock::now();
  // Both reminders are claimed in one round.
  EXPECT_EQ(scheduler.run_once(), 2);
  // Polls every 20 ms rather than calling wait_idle, since the hanging sends never finish.
  while (fake.received().empty() &&
         std::chrono::steady_clock::now() - due < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(fake.received().size(), 1u) << "bob's reminder was held up";
  EXPECT_EQ(fake.received()[0].path, "/b");
  // Ada's endpoints hold at most two delivery slots between them.
  EXPECT_LE(hang.accepted(), 2);
}

// A scheduler that allows one send per user at a time and two queued pushes per user, run against
// five hanging endpoints.
TEST_F(HttpPushDelivery, OnePersonClaimsNoMoreThanTheirShareWhileTheirPushesHang) {
  server.set_now(*parse_iso8601("2026-12-16T08:00:00Z"));
  std::string ada = server.new_user("ada@example.org");
  std::string bob = server.new_user("bob@example.org");
  SilentListener hang;
  Browser b;
  for (int i = 0; i < 5; ++i) {
    std::string url = "http://127.0.0.1:" + std::to_string(hang.port()) + "/" + std::to_string(i);
    ASSERT_EQ(server.call("POST", "/api/push/subscribe", ada, b.registration(url)).status, 201);
  }
  task_with_reminder(ada, "ada's", "2026-12-16T08:00:00Z");
  push::ReminderScheduler tight{
      server.store(),
      [this] { return server.now(); },
      {.sender = {.vapid = kVapid, .subject = "mailto:ops@example.org", .allow_loopback = true},
       .poll = std::chrono::hours(1),
       .per_user = 1,
       .queued_per_user = 2}};
  // The reminder is claimed, making five pushes: one sending, one queued for its slot, and three
  // left in the database.
  EXPECT_EQ(tight.run_once(), 1);
  // The second round finds one push hanging and one waiting for its slot: it takes no more.
  EXPECT_EQ(tight.run_once(), 0);
  // Pushes still due and unclaimed: 5 − 1 sending − 1 queued = 3.
  auto unclaimed = server.store().read(
      [&](Tx& tx) { return tx.list_due_pushes(server.now(), 100, 100).size(); });
  EXPECT_EQ(unclaimed, 3u);
  // With per_user at 1, at most one connection is opened.
  EXPECT_LE(hang.accepted(), 1);
}

// A batch of 8 runs against 30 reminders of one user due at 08:00 and one of another user due at
// 08:00:30; the first round must include the latter.
TEST_F(HttpPushDelivery, AnotherPersonsReminderIsClaimedInTheFirstRoundBesideABurst) {
  server.set_now(*parse_iso8601("2026-12-16T08:00:00Z"));
  std::string ada = server.new_user("ada@example.org");
  std::string bob = server.new_user("bob@example.org");
  Browser b;
  ASSERT_EQ(server.call("POST", "/api/push/subscribe", ada, b.registration(fake.url("/a"))).status,
            201);
  ASSERT_EQ(server.call("POST", "/api/push/subscribe", bob, b.registration(fake.url("/b"))).status,
            201);
  // Ada's burst falls due first, and is far more than one round takes.
  for (int i = 0; i < 30; ++i)
    task_with_reminder(ada, "ada " + std::to_string(i), "2026-12-16T08:00:00Z");
  task_with_reminder(bob, "bob's", "2026-12-16T08:00:30Z");
  push::ReminderScheduler small{
      server.store(),
      [this] { return server.now(); },
      {.sender = {.vapid = kVapid, .subject = "mailto:ops@example.org", .allow_loopback = true},
       .poll = std::chrono::hours(1),
       .batch = 8}};
  server.set_now(*parse_iso8601("2026-12-16T08:01:00Z"));
  // The first round claims a full batch.
  EXPECT_EQ(small.run_once(), 8);
  ASSERT_TRUE(small.wait_idle(std::chrono::seconds(20)));
  EXPECT_EQ(sent_to("/b"), 1) << "bob's reminder waited behind ada's";
  // Ada's still all arrive, in later rounds.
  for (int i = 0; i < 10 && sent_to("/a") < 30; ++i) {
    small.run_once();
    ASSERT_TRUE(small.wait_idle(std::chrono::seconds(20)));
  }
  EXPECT_EQ(sent_to("/a"), 30);
}

TEST_F(HttpPushDelivery, OnePersonsWaitingPushesAndRemindersAreBounded) {
  // Ten failing endpoints times 25 reminders make 250 pushes. The test then checks the cap on
  // waiting pushes and the cap on reminders per user.
  server.set_now(*parse_iso8601("2026-12-16T08:00:00Z"));
  std::string ada = server.new_user("ada@example.org");
  std::string bob = server.new_user("bob@example.org");
  Browser b;
  // Ten devices whose push service fails: every push waits an hour for its retry.
  for (int i = 0; i < 10; ++i) {
    std::string path = "/a" + std::to_string(i);
    // Every one of these paths answers 503, so each push fails and is scheduled for a retry.
    fake.answer(path, 503);
    ASSERT_EQ(
        server.call("POST", "/api/push/subscribe", ada, b.registration(fake.url(path))).status,
        201);
  }
  ASSERT_EQ(server.call("POST", "/api/push/subscribe", bob, b.registration(fake.url("/b"))).status,
            201);
  for (int i = 0; i < 25; ++i)
    task_with_reminder(ada, "ada " + std::to_string(i), "2026-12-16T08:00:00Z");
  server.set_now(*parse_iso8601("2026-12-16T08:00:10Z"));
  // Counts the first user's pushes due within a day; their endpoints /a0 to /a9 all begin with
  // fake.url("/a"), while the other user's is /b.
  auto adas_waiting = [&] {
    return server.store().read([&](Tx& tx) {
      int n = 0;
      // Looking a day ahead includes pushes whose retry is an hour off.
      for (const auto& p : tx.list_due_pushes(server.now() + std::chrono::hours(24), 1000, 100000))
        if (p.sub.endpoint.rfind(fake.url("/a"), 0) == 0) ++n;
      return n;
    });
  };
  // Six rounds keep claiming reminders until the waiting cap stops further claims.
  for (int i = 0; i < 6; ++i) round();
  // 250 pushes were due; at most 100 wait in the database, the rest stay reminders until then.
  EXPECT_EQ(adas_waiting(), 100);
  // Bob's reminder still goes at once.
  task_with_reminder(bob, "bob's", "2026-12-16T08:00:10Z");
  EXPECT_EQ(round(), 1);
  EXPECT_EQ(sent_to("/b"), 1);

  // Reminders on open tasks stop at the cap, by hand and by file; a moved one is no new one.
  json file = server.call("GET", "/api/export", ada).json;
  json tasks = json::array();
  // Together with the 25 reminders already made, tasks 25 up to kMaxReminders − 1 bring the user
  // to exactly kMaxReminders reminders.
  for (int i = 25; i < kMaxReminders; ++i)
    tasks.push_back({{"title", "filled " + std::to_string(i)},
                     {"day", "2026-12-17"},
                     {"status", "TODO"},
                     {"reminder", {{"remind_at", "2026-12-17T09:00:00.000Z"}}}});
  file["tasks"] = tasks;
  // Categories are emptied and the vault entry is dropped from the file before importing.
  file["categories"] = json::array();
  file.erase("vault");
  auto imported = server.call("POST", "/api/import", ada, file);
  ASSERT_EQ(imported.status, 200) << imported.body.substr(0, 300);
  auto t = server.call("POST", "/api/tasks", ada, {{"title", "one more"}, {"day", "2026-12-17"}});
  const std::string one_more = "/api/tasks/" + std::to_string(t.json["id"].get<int64_t>());
  // One more reminder, on a new task, exceeds the cap: 409 with a message naming it.
  auto refused =
      server.call("POST", one_more + "/reminder", ada, {{"remind_at", "2026-12-17T10:00:00Z"}});
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(refused.message().find("up to 500 reminders"), std::string::npos) << refused.body;
  // An import that adds even one more reminder is refused the same way.
  tasks = json::array({tasks[0]});
  file["tasks"] = tasks;
  auto again = server.call("POST", "/api/import", ada, file);
  EXPECT_EQ(again.status, 409);
  EXPECT_NE(again.message().find("up to 500 reminders"), std::string::npos) << again.body;
  // Lists the reminders of 17 December; the first one's task is moved to 11:00, which is accepted
  // since it adds no reminder.
  auto list =
      server.call("GET", "/api/reminders?from=2026-12-17T00:00:00Z&to=2026-12-18T00:00:00Z", ada);
  ASSERT_EQ(list.status, 200) << list.body;
  const std::string moved = "/api/tasks/" + std::to_string(list.json[0]["task_id"].get<int64_t>());
  EXPECT_EQ(
      server.call("POST", moved + "/reminder", ada, {{"remind_at", "2026-12-17T11:00:00Z"}}).status,
      200);
  // Finishing a task frees its place.
  ASSERT_EQ(server.call("POST", moved + "/complete", ada).status, 200);
  // After that task is completed, the reminder refused above is accepted.
  EXPECT_EQ(
      server.call("POST", one_more + "/reminder", ada, {{"remind_at", "2026-12-17T10:00:00Z"}})
          .status,
      200);
}

TEST_F(HttpPushDelivery, AFailedPushWaitsInTheDatabaseNotOnASendingThread) {
  // With first_retry at one hour, the failed push must be stored for later rather than waited on.
  ada_failing_bob_fine("/flaky");
  // The retry is an hour away: no sender waits for it.
  push::SchedulerOptions hourly{
      .sender = {.vapid = kVapid, .subject = "mailto:ops@example.org", .allow_loopback = true},
      .poll = std::chrono::hours(1),
      .attempts = 3,
      .first_retry = std::chrono::hours(1)};
  {
    // Lives in its own block, so this scheduler is destroyed before the second one starts, as a
    // process that exits would be.
    push::ReminderScheduler first(
        server.store(), [this] { return server.now(); }, hourly);
    server.set_now(*parse_iso8601("2026-12-16T08:00:01Z"));
    // Both reminders are claimed.
    EXPECT_EQ(first.run_once(), 2);
    // Returns within five seconds only if no sender waits for the retry.
    EXPECT_TRUE(first.wait_idle(std::chrono::seconds(5))) << "a sender sleeps on a retry";
  }
  EXPECT_EQ(sent_to("/flaky"), 1);
  EXPECT_EQ(sent_to("/bob"), 1);

  // The process that made the first attempt is gone; the next one retries when it is due.
  fake.answer("/flaky", 201);
  // A second store on the same database stands for another process.
  auto other_store = open_store(server.db_url());
  push::ReminderScheduler next(
      *other_store, [this] { return server.now(); }, hourly);
  auto next_round = [&] {
    next.run_once();
    EXPECT_TRUE(next.wait_idle(std::chrono::seconds(20)));
  };
  // 08:30 is before the retry, which is due an hour after 08:00:01.
  server.set_now(*parse_iso8601("2026-12-16T08:30:00Z"));
  next_round();
  EXPECT_EQ(sent_to("/flaky"), 1) << "retried before its time";
  // One second after the retry falls due.
  server.set_now(*parse_iso8601("2026-12-16T09:00:02Z"));
  next_round();
  EXPECT_EQ(sent_to("/flaky"), 2);
  // The retry succeeded, so nothing more is sent later.
  server.set_now(*parse_iso8601("2026-12-16T12:00:00Z"));
  next_round();
  EXPECT_EQ(sent_to("/flaky"), 2) << "delivered, yet sent again";
  EXPECT_EQ(sent_to("/bob"), 1);
}

TEST_F(HttpPushDelivery, AnEndpointFailingForADayIsDroppedOneThatWorksIsKept) {
  // An endpoint answering 500 is kept while its failures span less than a day, and removed once
  // they exceed a day.
  server.set_now(*parse_iso8601("2026-12-16T08:00:00Z"));
  std::string ada = server.new_user("ada@example.org");
  std::string bob = server.new_user("bob@example.org");
  Browser b;
  fake.answer("/down", 500);
  server.call("POST", "/api/push/subscribe", ada, b.registration(fake.url("/down")));
  server.call("POST", "/api/push/subscribe", bob, b.registration(fake.url("/bob")));
  // Packs both users' subscription counts into one number: the first user's count plus ten times
  // the other's, so 11 means both are kept and 10 means only the other user's remains.
  auto count = [&] {
    return server.store().read([](Tx& tx) {
      return tx.list_push_subscriptions(tx.find_user_by_email("ada@example.org")->user.id).size() +
             10 * tx.list_push_subscriptions(tx.find_user_by_email("bob@example.org")->user.id)
                      .size();
    });
  };
  // Failures at 08:00 and at 07:59 the next day span less than a day, so the subscription stays.
  for (const char* at : {"2026-12-16T08:00:00Z", "2026-12-17T07:59:00Z"}) {
    server.set_now(*parse_iso8601(at));
    task_with_reminder(ada, "a", at);
    task_with_reminder(bob, "b", at);
    // Each round claims both users' reminders.
    EXPECT_EQ(round(), 2);
    EXPECT_EQ(count(), 11u) << at;
  }
  // At 08:00:01 the next day the failures span more than a day, and the endpoint is dropped.
  server.set_now(*parse_iso8601("2026-12-17T08:00:01Z"));
  task_with_reminder(ada, "a", "2026-12-17T08:00:01Z");
  task_with_reminder(bob, "b", "2026-12-17T08:00:01Z");
  EXPECT_EQ(round(), 2);
  EXPECT_EQ(count(), 10u);
}

TEST_F(HttpPushDelivery, TwoProcessesOnOneDatabaseNeverSendTheSameReminderTwice) {
  // Two schedulers over separate stores on one database drain 30 reminders concurrently; each
  // reminder must be claimed once and delivered once.
  server.set_now(*parse_iso8601("2026-12-16T08:00:00Z"));
  std::string ada = server.new_user("ada@example.org");
  Browser b;
  server.call("POST", "/api/push/subscribe", ada, b.registration(fake.url("/a")));
  constexpr int kTasks = 30;
  for (int i = 0; i < kTasks; ++i)
    task_with_reminder(ada, "task " + std::to_string(i), "2026-12-16T08:00:00Z");

  // A separate store on the same database, as another process would have.
  auto other_store = open_store(server.db_url());
  push::SchedulerOptions small;
  small.sender = {.vapid = kVapid, .subject = "mailto:ops@example.org", .allow_loopback = true};
  small.poll = std::chrono::hours(1);
  small.batch = 4;  // many small claims, so the two really interleave
  push::ReminderScheduler other(
      *other_store, [this] { return server.now(); }, small);
  push::ReminderScheduler mine(
      server.store(), [this] { return server.now(); }, small);
  std::atomic<int> claimed{0};
  // Rounds until the reminders are claimed and their pushes sent (they may take more rounds).
  auto drain = [&](push::ReminderScheduler& s) {
    // Bounded at 4 × kTasks rounds, so the test ends even if reminders never drain.
    for (int round = 0; round < 4 * kTasks; ++round) {  // bounded
      int n = s.run_once();
      // Both threads add to claimed, hence the atomic.
      claimed += n;
      EXPECT_TRUE(s.wait_idle(std::chrono::seconds(20)));
      // Stops once a round claims nothing and the fake holds all 30 deliveries.
      if (n == 0 && fake.received().size() >= kTasks) break;
    }
  };
  std::thread t1([&] { drain(mine); });
  std::thread t2([&] { drain(other); });
  t1.join();
  t2.join();
  EXPECT_TRUE(mine.wait_idle(std::chrono::seconds(20)));
  EXPECT_TRUE(other.wait_idle(std::chrono::seconds(20)));

  // The claims of both schedulers add up to exactly 30.
  EXPECT_EQ(claimed.load(), kTasks);
  std::set<std::string> bodies;
  for (const auto& r : fake.received())
    bodies.insert(json::parse(*push::decrypt_aes128gcm(r.body, b.keys, b.auth))["body"]);
  EXPECT_EQ(fake.received().size(), static_cast<size_t>(kTasks));
  EXPECT_EQ(bodies.size(), static_cast<size_t>(kTasks));
}

TEST(HttpPushSubscribe, RefusesWhatCannotBeSentTo) {
  // Loopback is not allowed here. Each bad case changes one field of a valid registration, and the
  // answer must be 400 with a message naming that field.
  TestServer server{push_options("k", false)};
  std::string ada = server.new_user("ada@example.org");
  Browser b;
  json good = b.registration("https://push.example.net/x");
  EXPECT_EQ(server.call("POST", "/api/push/subscribe", ada, good).status, 201);
  // An empty token is refused with 401.
  EXPECT_EQ(server.call("POST", "/api/push/subscribe", "", good).status, 401);
  struct Case {
    const char* field;
    json value;
  };
  const Case bad[] = {
      {"endpoint", "http://127.0.0.1:9/p"},  // loopback not allowed here
      {"endpoint", "https://localhost/p"},   // a name for an internal address
      {"endpoint", "http://push.example.net/x"},
      {"endpoint", "file:///etc/passwd"},
      {"endpoint", 5},
      {"p256dh", base64url_encode(std::string(65, '\x04'))},  // not on the curve
      {"p256dh", "!!"},
      {"auth", base64url_encode("short")},
  };
  for (const auto& c : bad) {
    json body = good;
    body[c.field] = c.value;
    auto res = server.call("POST", "/api/push/subscribe", ada, body);
    EXPECT_EQ(res.status, 400) << c.value;
    EXPECT_NE(res.message().find(c.field), std::string::npos) << res.body;
  }
  // The configured public key "k" is served exactly as set.
  EXPECT_EQ(server.call("GET", "/api/push/vapid-public-key", "").json["public_key"], "k");
}

// A name server on loopback that takes every question and answers none, as a dead resolver does.
class SilentNameServer {
 public:
  SilentNameServer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // An address of its own within 127/8, so parallel tests each have port 53 free.
    for (int i = 0; i < 50 && !bound_; ++i) {
      // Each of the last two octets falls between 1 and 250.
      address_ = "127.53." + std::to_string(std::rand() % 250 + 1) + "." +
                 std::to_string(std::rand() % 250 + 1);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(53);
      ::inet_pton(AF_INET, address_.c_str(), &a.sin_addr);
      bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    // 100 000 microseconds, the receive timeout.
    timeval tv{0, 100'000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    thread_ = std::thread([this] {
      char buf[1500];
      while (!stop_)
        if (::recv(fd_, buf, sizeof buf, 0) > 0) ++questions;
    });
  }
  // Joins before closing, so the thread's recv never uses a closed descriptor; the receive timeout
  // bounds the wait.
  ~SilentNameServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  bool bound() const { return bound_; }
  const std::string& address() const { return address_; }
  std::atomic<int> questions{0};

 private:
  int fd_ = -1;
  bool bound_ = false;
  std::string address_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(HttpPushSubscribe, ANameWhoseLookupNeverAnswersHoldsNoRequestThread) {
  // The service runs in its own mount namespace, where /etc/resolv.conf is bind-mounted to a file
  // naming only the silent server. If subscribing looked names up, four subscribe calls would
  // occupy both service threads; meanwhile a read from another user must still be answered.
  if (::system("unshare -m true 2>/dev/null") != 0)
    GTEST_SKIP() << "needs a mount namespace to give the service its own resolver";
  SilentNameServer dns;
  ASSERT_TRUE(dns.bound());
  TempDir dir;
  const auto resolv = dir.path / "resolv.conf";
  // The resolver options make any lookup slow to give up.
  std::ofstream(resolv) << "nameserver " << dns.address() << "\noptions timeout:5 attempts:2\n";
  // This test uses a PostgreSQL database rather than SQLite.
  TestDatabase db{dir.path, test_postgres_server()};
  {
    auto store = open_store(db.url(), {.connections = 1});
    // Both users are added directly in the store, with the same password.
    for (const char* email : {"ada@example.com", "mallory@example.com"})
      store->write([&](Tx& tx) { return add_user(tx, email, "", "correct horse", now()); });
  }
  // The real service, with only its own view of /etc/resolv.conf changed, on two threads.
  ServiceProcess service(db.url(),
                         {"--threads", "2", "--vapid-key-file", (dir.path / "vapid.key").string()},
                         {"unshare", "-m", "sh", "-c",
                          "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"", resolv.string()});
  // Returns an empty token when login fails.
  auto login = [&](const std::string& email) {
    auto r = service.call("POST", "/api/auth/login-password", "",
                          {{"email", email}, {"password", "correct horse"}});
    return r.status == 200 ? r.json["access_token"].get<std::string>() : "";
  };
  const std::string ada = login("ada@example.com"), mallory = login("mallory@example.com");
  ASSERT_FALSE(ada.empty());
  ASSERT_FALSE(mallory.empty());

  // More subscribes naming hosts behind the silent server than the service has threads.
  std::atomic<int> answered{0};
  std::vector<int> statuses(4);
  std::vector<std::thread> subscribes;
  for (int i = 0; i < 4; ++i)
    subscribes.emplace_back([&, i] {
      Browser b;
      statuses[i] =
          service
              .call("POST", "/api/push/subscribe", mallory,
                    b.registration("https://hangs-" + std::to_string(i) + ".push.example.net/x"))
              .status;
      ++answered;
    });
  // Until both threads would be held in a lookup, or every subscribe is answered.
  for (int i = 0; i < 100 && dns.questions < 2 && answered < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Sent while the subscribe calls may still be in flight.
  auto read = service.call("GET", "/api/tasks/week?start=2026-12-14", ada);
  // Captured before the joins, which would otherwise let every subscribe finish.
  const int answered_before_the_read = answered;
  for (auto& t : subscribes) t.join();
  EXPECT_EQ(read.status, 200);
  // Subscribing asked the name server nothing: the name is checked at each send.
  EXPECT_EQ(dns.questions, 0);
  // All four subscribes were answered before the read returned.
  EXPECT_EQ(answered_before_the_read, 4);
  for (int status : statuses) EXPECT_EQ(status, 201);
}

// Eleven subscriptions for one user leave ten, with the oldest dropped. An endpoint owned by
// another user gives 409 and keeps its keys, while its owner may register it again with new keys.
TEST(HttpPushSubscribe, TenPerPersonAndAnEndpointNeverChangesHands) {
  TestServer server{push_options("k", false)};
  std::string ada = server.new_user("ada@example.org");
  std::string bob = server.new_user("bob@example.org");
  Browser bobs, other;
  const std::string bobs_url = "https://push.example.net/bob";
  ASSERT_EQ(server.call("POST", "/api/push/subscribe", bob, bobs.registration(bobs_url)).status,
            201);
  // i runs from 0 to 10 inclusive, giving eleven subscriptions.
  for (int i = 0; i <= 10; ++i)
    ASSERT_EQ(server
                  .call("POST", "/api/push/subscribe", ada,
                        other.registration("https://push.example.net/a" + std::to_string(i)))
                  .status,
              201);
  auto subs = [&](const std::string& email) {
    return server.store().read(
        [&](Tx& tx) { return tx.list_push_subscriptions(tx.find_user_by_email(email)->user.id); });
  };
  auto adas = subs("ada@example.org");
  ASSERT_EQ(adas.size(), 10u);
  EXPECT_EQ(adas.front().endpoint, "https://push.example.net/a1");  // the oldest went
  // The list runs oldest first, so the newest is last.
  EXPECT_EQ(adas.back().endpoint, "https://push.example.net/a10");

  auto taken = server.call("POST", "/api/push/subscribe", ada, other.registration(bobs_url));
  EXPECT_EQ(taken.status, 409);
  EXPECT_FALSE(taken.message().empty());
  // The owner's subscription and keys are unchanged by the refused attempt.
  auto still = subs("bob@example.org");
  ASSERT_EQ(still.size(), 1u);
  EXPECT_EQ(still[0].p256dh, bobs.registration(bobs_url)["p256dh"]);
  EXPECT_EQ(subs("ada@example.org").size(), 10u);
  // The owner may renew the keys.
  EXPECT_EQ(server.call("POST", "/api/push/subscribe", bob, other.registration(bobs_url)).status,
            201);
  // The owner's re-registration replaced the keys.
  EXPECT_EQ(subs("bob@example.org")[0].p256dh, other.registration(bobs_url)["p256dh"]);
}

// Subscriptions are stored directly, skipping the subscribe checks, and a scheduler that does not
// allow loopback claims the reminder but never connects.
TEST(PushSender, NeverConnectsToAnInternalAddressWhateverTheStoredEndpoint) {
  TestServer server{push_options("k", false)};
  std::string ada = server.new_user("ada@example.org");
  SilentListener internal;
  std::string port = std::to_string(internal.port());
  Browser b;
  // Rows written before the rule existed, or by hand: the sender checks again.
  server.store().transact(Store::Mode::write, [&](Tx& tx) {
    Id id = tx.find_user_by_email("ada@example.org")->user.id;
    // Four forms that reach loopback: IPv4 over https and over http, a name, and an IPv4-mapped
    // IPv6 literal.
    for (std::string url :
         {"https://127.0.0.1:" + port + "/x", "http://127.0.0.1:" + port + "/x",
          "https://localhost:" + port + "/x", "https://[::ffff:127.0.0.1]:" + port})
      tx.upsert_push_subscription(
          {0, id, url, b.registration("")["p256dh"], b.registration("")["auth"], server.now()});
    return true;
  });
  server.set_now(*parse_iso8601("2026-12-16T08:00:00Z"));
  auto t = server.call("POST", "/api/tasks", ada, {{"title", "x"}, {"day", "2026-12-16"}});
  server.call("POST", "/api/tasks/" + std::to_string(t.json["id"].get<int64_t>()) + "/reminder",
              ada, {{"remind_at", "2026-12-16T08:00:00Z"}});
  push::ReminderScheduler scheduler(
      server.store(), [&] { return server.now(); },
      {.sender = {.vapid = kVapid, .subject = "mailto:ops@example.org"},
       .poll = std::chrono::hours(1)});
  // The reminder is claimed, yet the listener sees zero connections.
  EXPECT_EQ(scheduler.run_once(), 1);
  EXPECT_TRUE(scheduler.wait_idle(std::chrono::seconds(20)));
  EXPECT_EQ(internal.accepted(), 0);
}

TEST(PushEndpointRule, NamedHttpsServicesOnlyAndTheExactLoopbackFakeWhenAllowed) {
  struct Case {
    const char* endpoint;
    bool strict;
    bool loopback;
  };
  const Case cases[] = {
      {"https://push.example.net/a", true, true},
      {"https://push.example.net:443/a", true, true},
      {"http://127.0.0.1:4000/a", false, true},
      {"http://[::1]:4000/a", false, true},
      {"https://127.0.0.1/x", false, true},
      {"https://[::1]:8443/", false, true},
      {"https://169.254.169.254/latest/meta-data", false, false},
      {"https://10.0.0.1:6443/", false, false},
      {"https://[fd00::1]/", false, false},
      {"https://user:pw@push.example.net/", false, false},
      {"https://0x7f000001/", false, false},
      {"https://2130706433/", false, false},
      {"https://127.1/", false, false},
      {"https://push.example.net:8443/a", false, false},
      {"http://push.example.net/a", false, false},
      {"http://127.0.0.1:1@127.0.0.2/", false, false},
      {"http://127.0.0.1.evil.example/a", false, false},
      {"http://127.0.0.10/a", false, false},
      {"http://localhost/a", false, false},
      {"https://localhost/a", false, false},
      {"https://Push.LocalHost./a", false, false},
      {"https://intranet/a", false, false},
      {"ftp://push.example.net/a", false, false},
      {"not a url", false, false},
  };
  for (const auto& c : cases) {
    // The two option values line up with the table's two columns.
    EXPECT_EQ(push_endpoint_allowed(c.endpoint, {false}), c.strict) << c.endpoint;
    EXPECT_EQ(push_endpoint_allowed(c.endpoint, {true}), c.loopback) << c.endpoint;
  }
}

TEST(PushEndpointRule, OnlyPublicAddressesAreSentTo) {
  // public_address judges literal addresses only, so a name such as "localhost" is not public.
  // resolve_public_address looks the name up and gives the reason for refusing it.
  const std::pair<const char*, bool> cases[] = {
      {"8.8.8.8", true},
      {"172.32.0.1", true},
      {"2001:4860::8888", true},
      {"::ffff:8.8.8.8", true},
      {"127.0.0.1", false},
      {"10.1.2.3", false},
      {"172.16.0.1", false},
      {"192.168.1.1", false},
      {"169.254.169.254", false},
      {"100.64.0.1", false},
      {"0.0.0.0", false},
      {"224.0.0.1", false},
      {"255.255.255.255", false},
      {"::", false},
      {"::1", false},
      {"fe80::1", false},
      {"fc00::1", false},
      {"fd12:3456::1", false},
      {"fdff:ffff::1", false},
      {"172.31.255.255", false},
      {"ff02::1", false},
      {"::ffff:127.0.0.1", false},
      {"64:ff9b::a00:1", false},
      {"2002:7f00:1::", false},
      {"localhost", false},
  };
  for (const auto& [ip, expected] : cases) EXPECT_EQ(push::public_address(ip), expected) << ip;
  std::string why;
  EXPECT_FALSE(push::resolve_public_address("localhost", &why));
  EXPECT_EQ(why, "points into a private network");
}

TEST(PushEndpointRule, TheAddressCheckedIsTheAddressConnectedTo) {
  // A name that answers a public address to the check and loopback to any later lookup.
  int lookups = 0;
  // The resolver takes a host and a place for a reason, and returns an address or nullopt.
  push::PublicResolver rebinding = [&](const std::string& host, std::string*) {
    EXPECT_EQ(host, "push.example.net");
    return std::optional<std::string>(++lookups == 1 ? "93.184.216.34" : "127.0.0.1");
  };
  push::PushTarget target{.host = "push.example.net", .port = 443};
  // pinned_address resolves once and returns "host:port:address". A second lookup would give
  // loopback, so a count of one shows that the connection uses the checked address.
  EXPECT_EQ(push::pinned_address(target, rebinding), "push.example.net:443:93.184.216.34");
  EXPECT_EQ(lookups, 1);

  auto v6 = [](const std::string&, std::string*) {
    return std::optional<std::string>("2001:4860::8888");
  };
  // An IPv6 address is bracketed in the result.
  EXPECT_EQ(push::pinned_address(target, v6), "push.example.net:443:[2001:4860::8888]");
  auto refused = [](const std::string&, std::string*) { return std::optional<std::string>(); };
  // A refusing resolver gives nullopt.
  EXPECT_EQ(push::pinned_address(target, refused), std::nullopt);
}

TEST(VapidKeyFile, MadeOnceWithOwnerOnlyModeAndKeptAcrossStarts) {
  // load_or_create_vapid_key creates the file owner-only and returns the same key on later calls.
  TempDir dir;
  std::string path = (dir.path / "vapid.key").string();
  auto first = push::load_or_create_vapid_key(path);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(push::load_or_create_vapid_key(path).public_key, first.public_key);
  ::chmod(path.c_str(), 0644);
  // After the mode is widened to 0644, loading throws runtime_error.
  EXPECT_THROW(push::load_or_create_vapid_key(path), std::runtime_error);
}

}  // namespace
}  // namespace quorvia::server::testing
