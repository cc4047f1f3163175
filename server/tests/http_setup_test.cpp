// First-run set-up over HTTP: who may make the first account, and that set-up ends for good.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

using nlohmann::json;

// Valid first-account body shared by several tests; its 13-character password passes the
// 8-character minimum that the refusals below check.
const json kFirst = {{"email", "ada@example.com"}, {"name", "Ada"}, {"password", "correct horse"}};

// Requests here carry no forwarding header and no code, and the first valid one is accepted.
TEST(HttpSetup, FirstAccountFromThisMachineThenSetupIsOver) {
  TestServer s;
  auto needed = s.call("GET", "/api/setup", "");
  ASSERT_EQ(needed.status, 200);
  EXPECT_EQ(needed.json, json({{"needed", true}}));

  // Bad input leaves set-up open.
  for (const auto& [body, message] : std::vector<std::pair<json, std::string>>{
           {{{"email", "nope"}, {"password", "correct horse"}}, "Enter a valid email address."},
           {{{"email", "ada@example.com"}, {"password", "short"}},
            "Password must be at least 8 characters."},
           {{{"email", "ada@example.com"}}, "Password must be at least 8 characters."},
           {{{"email", "ada@example.com"}, {"password", 12345678}}, "password must be text."},
       }) {
    // Each refused body must get 400 with exactly its paired message. A missing password gets the
    // same message as a short one, and a number is refused for its type.
    auto r = s.call("POST", "/api/setup", "", body);
    EXPECT_EQ(r.status, 400) << body.dump();
    EXPECT_EQ(r.message(), message) << body.dump();
  }
  // Four refusals in a row still leave set-up offered, so a failed attempt never closes it.
  EXPECT_EQ(s.call("GET", "/api/setup", "").status, 200);

  auto made = s.call("POST", "/api/setup", "", kFirst, {{"User-Agent", "Quorvia/0.3.0"}});
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(made.json["user"]["email"], "ada@example.com");
  EXPECT_EQ(made.json["user"]["name"], "Ada");
  EXPECT_EQ(made.json["user"]["has_password"], true);
  // Signed in: the token works, and the password signs in too.
  std::string token = made.json["access_token"];
  EXPECT_EQ(s.call("GET", "/api/tasks/inbox", token).status, 200);
  // The new password is stored and works through the ordinary sign-in path, not only through the
  // token that was returned.
  EXPECT_FALSE(s.login("ada@example.com", "correct horse").empty());

  // Over for good: a second "first" account is refused and nothing is made.
  auto asked = s.call("GET", "/api/setup", "");
  EXPECT_EQ(asked.status, 200);
  EXPECT_EQ(asked.json["needed"], false);
  // Once an account exists, the POST answers 404, and the user count below shows that no second
  // account was written.
  auto again = s.call("POST", "/api/setup", "",
                      {{"email", "eve@example.com"}, {"password", "correct horse"}});
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(s.store().read([](Tx& tx) { return tx.count_users(); }), 1);
}

// Six threads post at once with distinct emails, and exactly one may win. The counters are atomic
// because every thread increments one of them.
TEST(HttpSetup, SetUpsAtOnceMakeOneAccount) {
  TestServer s;
  std::vector<std::thread> threads;
  std::atomic<int> made{0}, over{0};
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&, i] {
      auto r = s.call(
          "POST", "/api/setup", "",
          {{"email", "user" + std::to_string(i) + "@example.com"}, {"password", "correct horse"}});
      (r.status == 200 ? made : over)++;
      // Losers must get 404, the same answer a late sequential attempt gets, and never some other
      // error.
      EXPECT_TRUE(r.status == 200 || r.status == 404) << r.status << " " << r.body;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(over, 5);
  EXPECT_EQ(s.store().read([](Tx& tx) { return tx.count_users(); }), 1);
}

TEST(HttpSetup, AnExistingAccountEndsSetupBeforeItStarts) {
  TestServer s;
  s.new_user("owner@example.com");
  // An account made without set-up also ends it: GET reports it is not needed and POST is 404.
  EXPECT_EQ(s.call("GET", "/api/setup", "").json["needed"], false);
  EXPECT_EQ(s.call("POST", "/api/setup", "", kFirst).status, 404);
}

// With a setup_code configured, a request that carries a forwarding header must also carry the
// matching code.
TEST(HttpSetup, FromElsewhereOnlyWithTheCode) {
  ServerOptions options;
  options.api.setup_code = "K7P3QX9MZA";
  TestServer s(options);
  // A proxy on this machine forwards strangers from loopback: they are not "this machine".
  Headers forwarded = {{"X-Forwarded-For", "203.0.113.9"}};
  auto refused = s.call("POST", "/api/setup", "", kFirst, forwarded);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.message(), "Enter the set-up code from the service's log.");
  json wrong = kFirst;
  wrong["code"] = "K7P3QX9MZB";
  // A code one character off is refused, whether the client comes through X-Forwarded-For or
  // through the standard Forwarded header.
  EXPECT_EQ(s.call("POST", "/api/setup", "", wrong, forwarded).status, 400);
  EXPECT_EQ(s.call("POST", "/api/setup", "", wrong, {{"Forwarded", "for=203.0.113.9"}}).status,
            400);
  // Wrong codes leave set-up open.
  EXPECT_EQ(s.call("GET", "/api/setup", "").status, 200);

  json right = kFirst;
  right["code"] = "K7P3QX9MZA";
  // The right code works once, and the identical repeat is 404 because set-up has ended.
  EXPECT_EQ(s.call("POST", "/api/setup", "", right, forwarded).status, 200);
  EXPECT_EQ(s.call("POST", "/api/setup", "", right, forwarded).status, 404);
}

TEST(HttpSetup, WithoutACodeOnlyThisMachineAndOnlyJson) {
  TestServer s;
  // With no setup_code configured, a forwarded request is refused outright, with a message
  // pointing to the machine the service runs on.
  auto r = s.call("POST", "/api/setup", "", kFirst, {{"X-Forwarded-For", "203.0.113.9"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.message(), "Set up Quorvia on the computer it runs on.");
  // A page elsewhere can post a plain-text form to this machine without asking: refused.
  auto form =
      http_request(s.port(), "POST", "/api/setup", kFirst.dump(), {{"Content-Type", "text/plain"}});
  EXPECT_EQ(form.status, 400);
  // Neither refusal wrote a user.
  EXPECT_EQ(s.store().read([](Tx& tx) { return tx.count_users(); }), 0);
}

}  // namespace
}  // namespace quorvia::server::testing
