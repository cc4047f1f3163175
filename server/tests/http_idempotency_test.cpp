// Idempotency-Key: a repeat of a change gets the first answer back and changes nothing again.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>
#include <vector>

#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

using nlohmann::json;

// Wraps one user's bearer token; send adds "/api" to the path and always sets an Idempotency-Key.
struct Client {
  TestServer& s;
  std::string token;
  HttpResult send(const std::string& method, const std::string& path, const std::string& key,
                  const json& body = nullptr) {
    return s.call(method, "/api" + path, token, body, {{"Idempotency-Key", key}});
  }
  json inbox() { return s.call("GET", "/api/tasks/inbox", token).json; }
};

// True only when the header is exactly "true"; a missing header counts as a first answer.
bool was_replayed(const HttpResult& r) { return r.header("Idempotent-Replayed") == "true"; }

TEST(HttpIdempotency, ARepeatAnswersTheFirstAnswerAndChangesNothing) {
  TestServer s;
  Client ada{s, s.new_user("ada@example.com")}, bob{s, s.new_user("bob@example.com")};

  auto first = ada.send("POST", "/tasks", "create-1", {{"title", "once"}});
  ASSERT_EQ(first.status, 201) << first.body;
  EXPECT_FALSE(was_replayed(first));
  auto again = ada.send("POST", "/tasks", "create-1", {{"title", "once"}});
  EXPECT_EQ(again.status, 201);
  EXPECT_EQ(again.body, first.body);
  EXPECT_TRUE(was_replayed(again));
  EXPECT_EQ(ada.inbox().size(), 1u);

  // The same key with another request is refused.
  auto other = ada.send("POST", "/tasks", "create-1", {{"title", "twice"}});
  EXPECT_EQ(other.status, 422);
  EXPECT_FALSE(other.message().empty());
  // Reusing it with another method and path is refused the same way.
  EXPECT_EQ(
      ada.send("PATCH", "/tasks/" + first.json["id"].dump(), "create-1", {{"title", "x"}}).status,
      422);

  // Keys belong to their user: Bob's same key is his own first request.
  auto bobs = bob.send("POST", "/tasks", "create-1", {{"title", "once"}});
  EXPECT_EQ(bobs.status, 201);
  EXPECT_FALSE(was_replayed(bobs));
  EXPECT_NE(bobs.json["id"], first.json["id"]);
  EXPECT_EQ(bob.inbox().size(), 1u);
  EXPECT_EQ(ada.inbox().size(), 1u);

  // A replayed migrate moves once; a replayed delete answers its first 200, not 404.
  std::string path = "/tasks/" + first.json["id"].dump();
  ada.send("PATCH", path, "plan", {{"day", "2026-12-14"}});
  // Both migrates answer day +1 and migrated_count 1, so the second is a replay, not a second
  // move.
  for (int i = 0; i < 2; ++i) {
    auto moved = ada.send("POST", path + "/migrate", "move-1");
    EXPECT_EQ(moved.status, 200);
    EXPECT_EQ(moved.json["day"], "2026-12-15");
    EXPECT_EQ(moved.json["migrated_count"], 1);
  }
  for (int i = 0; i < 2; ++i) {
    auto gone = ada.send("DELETE", path, "delete-1");
    EXPECT_EQ(gone.status, 200) << gone.body;
    // The first delete really deletes; the second replays that 200 instead of answering 404 for a
    // task that is gone.
    EXPECT_EQ(was_replayed(gone), i == 1);
  }
  EXPECT_EQ(bob.inbox().size(), 1u);

  // Refusals are kept too; after a day a key is free again.
  EXPECT_EQ(ada.send("POST", "/tasks/999999/complete", "missing").status, 404);
  EXPECT_TRUE(was_replayed(ada.send("POST", "/tasks/999999/complete", "missing")));
  // 25 hours later the key has expired and runs as a fresh request.
  s.set_now(s.now() + std::chrono::hours(25));
  auto later = ada.send("POST", "/tasks", "create-1", {{"title", "once"}});
  EXPECT_EQ(later.status, 201);
  EXPECT_FALSE(was_replayed(later));
  // The first "once" task was deleted earlier, so the new task is the only one in the inbox.
  EXPECT_EQ(ada.inbox().size(), 1u);
}

TEST(HttpIdempotency, BadKeysAndServerFailuresAreNotKept) {
  TestServer s;
  Client ada{s, s.new_user("ada@example.com")};
  for (std::string key :
       {std::string("has space"), std::string(256, 'k'), std::string("caf\xc3\xa9")}) {
    auto r = ada.send("POST", "/tasks", key, {{"title", "x"}});
    EXPECT_EQ(r.status, 400) << key;
    EXPECT_FALSE(r.message().empty());
  }
  // 255 characters is accepted, so the length bound lies between 255 and 256.
  EXPECT_EQ(ada.send("POST", "/tasks", std::string(255, 'k'), {{"title", "x"}}).status, 201);

  // A busy database answers 503 and keeps nothing: the retry does the work. (Holding the lock
  // from outside is a SQLite file trick.)
  if (!test_postgres_server().empty()) return;
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(s.db_path().c_str(), &other), SQLITE_OK);
  // A second connection's BEGIN IMMEDIATE holds SQLite's write lock, so the server's write finds
  // the database busy.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(ada.send("POST", "/tasks", "busy", {{"title", "y"}}).status, 503);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // After the lock is released the same key runs anew, since the 503 was not kept; x and y make
  // two tasks.
  auto retry = ada.send("POST", "/tasks", "busy", {{"title", "y"}});
  EXPECT_EQ(retry.status, 201);
  EXPECT_FALSE(was_replayed(retry));
  EXPECT_EQ(ada.inbox().size(), 2u);
}

TEST(HttpIdempotency, AServerErrorAnswerIsNotKeptForTheRetry) {
  TestServer s;
  std::string token = s.new_user("ada@example.com");
  s.new_user("bob@example.com");
  // Calls Api::write directly on the server's store and clock, with a handler that decides the
  // answer.
  Api api(s.store(), [&] { return s.now(); });
  Request req;
  req.method = "POST";
  req.path = "/api/anything";
  for (int failure : {500, 502, 503, 504}) {
    req.headers = {{"Authorization", "Bearer " + token},
                   {"Idempotency-Key", "k" + std::to_string(failure)}};
    int runs = 0;
    // The handler fails on its first run and succeeds on every later run.
    auto handler = [&](Tx&, const Caller&) {
      return ++runs == 1 ? json_response(failure, json{{"message", "Try again."}})
                         : json_response(201, json{{"ok", true}});
    };
    EXPECT_EQ(api.write(req, handler).status, failure);
    auto retry = api.write(req, handler);
    EXPECT_EQ(retry.status, 201) << failure << " was kept and replayed";
    auto repeat = api.write(req, handler);
    EXPECT_EQ(repeat.status, 201);
    // Two runs: the 5xx was not kept, so the retry ran the handler; the 201 was kept, so the
    // repeat did not.
    EXPECT_EQ(runs, 2) << "the success after " << failure << " is kept";
  }
}

TEST(HttpIdempotency, ConcurrentRepeatsMakeOneChange) {
  TestServer s;
  Client ada{s, s.new_user("ada@example.com")};
  std::atomic<int> fresh{0}, replays{0}, running{0}, other{0};
  std::vector<std::thread> clients;
  // Eight threads send five identical requests each, 40 in all.
  for (int c = 0; c < 8; ++c)
    clients.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        auto r = ada.send("POST", "/tasks", "same", {{"title", "one"}});
        if (r.status == 201) (was_replayed(r) ? replays : fresh)++;
        // "Still running" is no decision: it names the wait before the client asks again.
        else if (r.status == 409 && !r.message().empty() && r.header("Retry-After") == "1")
          running++;
        else
          other++;
      }
    });
  for (auto& t : clients) t.join();
  // Exactly one request did the work; every other answer was a replay or a "still running" reply.
  EXPECT_EQ(fresh.load(), 1);
  EXPECT_EQ(fresh + replays + running, 40);
  EXPECT_EQ(other.load(), 0);
  EXPECT_EQ(ada.inbox().size(), 1u);
}

}  // namespace
}  // namespace quorvia::server::testing
