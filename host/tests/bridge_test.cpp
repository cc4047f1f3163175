/*
 * Tests bridge::Dispatcher, which takes a JSON text of the form {"command","args"}. It checks the
 * command and its arguments before running anything, runs google_oauth_login on a BlockingPool
 * thread through an injected login function, and reports a Result to a callback. Harness turns
 * that callback into a blocking call with a promise. The last test covers the WebView2 channel:
 * posted_call extracts a numbered call, and reply_message wraps a result with its number.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <nlohmann/json.hpp>

#include "host/bridge/bridge.hpp"

using namespace quorvia;

namespace {

// pool, runs, last and behaviour are declared before dispatcher, so they are built before it and
// destroyed after it. The dispatcher keeps the pool and a lambda that captures this. The login
// function counts runs, records the request and defers to behaviour, which tests replace between
// calls.
struct Harness {
  runtime::BlockingPool pool{4};
  std::atomic<int> runs{0};
  google_oauth::LoginRequest last;
  std::function<google_oauth::Outcome(const google_oauth::LoginRequest&)> behaviour =
      [](const google_oauth::LoginRequest&) {
        return google_oauth::Outcome{true, "id.token.value"};
      };
  bridge::Dispatcher dispatcher{pool, [this](const google_oauth::LoginRequest& r) {
                                  ++runs;
                                  last = r;
                                  return behaviour(r);
                                }};

  // Blocks until the dispatcher's callback fires. Capturing done by reference is sound because
  // get() returns only after set_value, which happens before done leaves scope.
  bridge::Result call(std::string_view message) {
    std::promise<bridge::Result> done;
    auto answer = done.get_future();
    dispatcher.invoke(message, [&done](bridge::Result r) { done.set_value(std::move(r)); });
    return answer.get();
  }
};

}  // namespace

// Each bad message must be refused with its exact text, and runs stays 0, so no check happens on
// the pool. A missing or null clientId is reported as a missing key, and a wrong type as "expected
// a string". clientId is checked before clientSecret. Text that is not JSON is reported as a
// missing command name.
TEST(Bridge, RejectsBadCallsBeforeAnythingRuns) {
  struct Case {
    const char* message;
    const char* text;
  } cases[] = {
      {R"({"command":"open_file","args":{}})", "unknown command: open_file"},
      {R"({"command":"google_oauth_login"})",
       "invalid args `clientId` for command `google_oauth_login`: missing required key clientId"},
      {R"({"command":"google_oauth_login","args":{"clientSecret":"s"}})",
       "invalid args `clientId` for command `google_oauth_login`: missing required key clientId"},
      {R"({"command":"google_oauth_login","args":{"clientId":null,"clientSecret":"s"}})",
       "invalid args `clientId` for command `google_oauth_login`: missing required key clientId"},
      {R"({"command":"google_oauth_login","args":{"clientId":7,"clientSecret":"s"}})",
       "invalid args `clientId` for command `google_oauth_login`: expected a string"},
      {R"({"command":"google_oauth_login","args":{"clientId":"id"}})",
       "invalid args `clientSecret` for command `google_oauth_login`: missing required key "
       "clientSecret"},
      {R"({"command":"google_oauth_login","args":{"clientId":"id","clientSecret":["s"]}})",
       "invalid args `clientSecret` for command `google_oauth_login`: expected a string"},
      {R"({"command":"google_oauth_login","args":"id"})",
       "invalid args for command `google_oauth_login`: expected an object"},
      {R"({"args":{}})", "invalid host call: a command name is required"},
      {"not json", "invalid host call: a command name is required"},
  };
  Harness h;
  for (const auto& c : cases) {
    bridge::Result r = h.call(c.message);
    EXPECT_FALSE(r.ok) << c.message;
    EXPECT_EQ(r.value, c.text) << c.message;
  }
  EXPECT_EQ(h.runs, 0);
}

TEST(Bridge, LoginRunsOnAPoolThreadAndPassesItsOutcome) {
  Harness h;
  // worker is written on a pool thread and read after call() returns. The future's get() orders
  // the write before the read.
  std::thread::id caller = std::this_thread::get_id(), worker;
  h.behaviour = [&](const google_oauth::LoginRequest&) {
    worker = std::this_thread::get_id();
    return google_oauth::Outcome{true, "id.token.value"};
  };
  bridge::Result ok =
      h.call(R"({"command":"google_oauth_login","args":{"clientId":"cid","clientSecret":"sec"}})");
  // Empty strings pass validation, which only checks presence and type; behaviour here rejects
  // them.
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.value, "id.token.value");
  EXPECT_EQ(h.last.client_id, "cid");
  EXPECT_EQ(h.last.client_secret, "sec");
  EXPECT_NE(worker, caller);

  h.behaviour = [](const google_oauth::LoginRequest&) {
    return google_oauth::Outcome{false, "Timed out waiting for Google sign-in"};
  };
  bridge::Result rejected =
      h.call(R"({"command":"google_oauth_login","args":{"clientId":"","clientSecret":""}})");
  EXPECT_FALSE(rejected.ok);
  EXPECT_EQ(rejected.value, "Timed out waiting for Google sign-in");

  // An exception thrown by the login function becomes a rejection whose text is the prefix
  // followed by what().
  h.behaviour = [](const google_oauth::LoginRequest&) -> google_oauth::Outcome {
    throw std::runtime_error("boom");
  };
  bridge::Result crashed =
      h.call(R"({"command":"google_oauth_login","args":{"clientId":"a","clientSecret":"b"}})");
  EXPECT_FALSE(crashed.ok);
  EXPECT_EQ(crashed.value, "Google sign-in stopped unexpectedly: boom");
}

// The slow run blocks on gate until released. The fast run must still finish in the meantime,
// which needs the pool to run more than one login at once; with a single worker call() would never
// return.
TEST(Bridge, PendingRunsDoNotBlockEachOther) {
  Harness h;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  h.behaviour = [gate](const google_oauth::LoginRequest& r) {
    if (r.client_id == "slow") gate.wait();
    return google_oauth::Outcome{true, r.client_id};
  };
  std::promise<bridge::Result> slow_done;
  h.dispatcher.invoke(
      R"({"command":"google_oauth_login","args":{"clientId":"slow","clientSecret":"x"}})",
      [&](bridge::Result r) { slow_done.set_value(r); });
  EXPECT_EQ(
      h.call(R"({"command":"google_oauth_login","args":{"clientId":"fast","clientSecret":"x"}})")
          .value,
      "fast");
  release.set_value();
  EXPECT_EQ(slow_done.get_future().get().value, "slow");
}

// WebView2's channel: a numbered call goes to the same dispatcher, and the answer names it.
TEST(Bridge, NumberedCallsOfWebView2ReachTheDispatcherAndTheirAnswersNameThem) {
  Harness h;
  // The inner call is a JSON string, not an object. Its id comes back as the number to answer
  // with.
  auto posted = bridge::posted_call(
      R"({"id":7,"call":"{\"command\":\"google_oauth_login\",\"args\":{\"clientId\":\"c\",\"clientSecret\":\"s\"}}"})");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->id, 7);
  bridge::Result r = h.call(posted->message);
  EXPECT_EQ(h.last.client_id, "c");
  // The reply carries the same id, ok and the value as a JSON object.
  auto answer = nlohmann::json::parse(bridge::reply_message(posted->id, r.ok, r.value));
  EXPECT_EQ(answer, (nlohmann::json{{"id", 7}, {"ok", true}, {"value", "id.token.value"}}));

  // A rejection travels the same way; text that is not UTF-8 still makes valid JSON.
  auto rejected = nlohmann::json::parse(bridge::reply_message(8, false, "bad \xff byte"));
  // reply_message replaced the invalid byte with U+FFFD, so the text parses. The loop below shows
  // that posted_call accepts only a positive integer id together with a string call.
  EXPECT_EQ(rejected["ok"], false);
  EXPECT_EQ(rejected["value"], "bad \xEF\xBF\xBD byte");

  // Texts the script never posts carry no number to answer: nothing is dispatched.
  for (const char* text : {"", "not json", "[1]", R"({"call":"{}"})", R"({"id":0,"call":"{}"})",
                           R"({"id":-3,"call":"{}"})", R"({"id":"1","call":"{}"})",
                           R"({"id":1.5,"call":"{}"})", R"({"id":1,"call":{}})", R"({"id":1})"})
    EXPECT_FALSE(bridge::posted_call(text)) << text;
}
