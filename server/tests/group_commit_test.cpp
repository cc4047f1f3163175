// Group commit on SQLite: writes that share one COMMIT keep apart (a refusal or failure undoes only
// its own changes), nobody is answered before the commit, and a service killed under a load of
// writes keeps every write it answered.
#include "store/sqlite/group_commit.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <set>
#include <thread>

#include "domain/accounts.hpp"
#include "service_process.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

using sqlite::Conn;
using sqlite::GroupCommitter;

int64_t count_rows(Conn& c, const std::string& where) {
  std::string sql = "SELECT count(*) FROM t WHERE " + where;
  sqlite3_stmt* s = nullptr;
  int64_t n = -1;
  if (sqlite3_prepare_v2(c.db(), sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW)
    n = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return n;
}

struct Board {
  TempDir dir;
  std::string path = (dir.path / "t.db").string();
  Conn* writer = nullptr;  // the committer's connection, for the writes' raw SQL
  std::unique_ptr<GroupCommitter> committer;

  Board() {
    Conn(path, StoreOptions{}).exec("CREATE TABLE t (name TEXT NOT NULL UNIQUE)");
    auto c = std::make_unique<Conn>(path, StoreOptions{});
    writer = c.get();
    committer = std::make_unique<GroupCommitter>(std::move(c), sqlite::GroupCommitOptions{});
  }
  // Only from inside a write: on the committer's thread and connection.
  void put(const std::string& name) {
    std::string sql = "INSERT INTO t VALUES ('" + name + "')";
    writer->exec(sql.c_str());
  }
  std::function<bool(Tx&)> insert(const std::string& name) {
    return [this, name](Tx&) {
      put(name);
      return true;
    };
  }
};

TEST(GroupCommit, AWriteThatIsRefusedOrFailsUndoesOnlyItselfInASharedCommit) {
  struct Case {
    const char* name;
    std::function<bool(Board&)> second;  // runs between two kept writes, in the same batch
    bool throws;
  };
  const Case cases[] = {
      {"refused after a change of its own",
       [](Board& b) {
         b.put("second");
         return false;
       },
       false},
      {"breaks a constraint after a change of its own",
       [](Board& b) {
         b.put("second");
         b.put("first");  // taken by the first write
         return true;
       },
       true},
      {"starts a write inside its own",
       [](Board& b) {
         b.put("second");
         b.committer->run(b.insert("nested"));
         return true;
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    // The first write holds the committer until the other two are queued behind it, so all three
    // run in one transaction.
    std::atomic<bool> running{false}, release{false};
    std::thread first([&] {
      b.committer->run([&](Tx&) {
        running = true;
        for (int i = 0; i < 10000 && !release; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        b.put("first");
        return true;
      });
    });
    while (!running) std::this_thread::yield();
    std::exception_ptr second_error;
    std::thread second([&] {
      try {
        b.committer->run([&](Tx&) { return c.second(b); });
      } catch (...) {
        second_error = std::current_exception();
      }
    });
    std::thread third([&] { b.committer->run(b.insert("third")); });
    for (int i = 0; i < 5000 && b.committer->counts().queued < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(b.committer->counts().queued, 2);
    release = true;
    first.join();
    second.join();
    third.join();

    EXPECT_EQ(second_error != nullptr, c.throws);
    Conn reader(b.path, StoreOptions{});
    EXPECT_EQ(count_rows(reader, "name IN ('first', 'third')"), 2);
    EXPECT_EQ(count_rows(reader, "name NOT IN ('first', 'third')"), 0);
    auto counts = b.committer->counts();
    EXPECT_EQ(counts.commits, 1);
    EXPECT_EQ(counts.writes, 3);
  }
}

TEST(GroupCommit, NoWriterIsAnsweredBeforeItsChangeIsCommitted) {
  Board b;
  constexpr int kWriters = 8, kEach = 25;
  std::atomic<int> unseen{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      Conn reader(b.path, StoreOptions{});
      for (int i = 0; i < kEach; ++i) {
        std::string name = std::to_string(w) + "-" + std::to_string(i);
        b.committer->run(b.insert(name));
        // Another connection sees only committed rows.
        if (count_rows(reader, "name = '" + name + "'") != 1) ++unseen;
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(unseen, 0);
  auto counts = b.committer->counts();
  EXPECT_EQ(counts.writes, kWriters * kEach);
  EXPECT_LE(counts.commits, counts.writes);
}

// kill -9 in the middle of a load of creates: on restart, every create that was answered 201 is
// there (each answer came after its batch's COMMIT).
TEST(GroupCommit, AServiceKilledUnderWritesKeepsEveryAnsweredWrite) {
  TempDir dir;
  std::string url = "sqlite:" + (dir.path / "board.db").string();
  {
    auto seed = open_store(url, {.connections = 1});
    ASSERT_TRUE(seed->write(
        [&](Tx& tx) { return add_user(tx, "ada@example.com", "", "correct horse", now()); }));
  }
  std::vector<std::string> options = {"--vapid-key-file", (dir.path / "vapid.key").string(),
                                      "--quiet", "--threads", "8"};
  auto token_of = [](ServiceProcess& s) {
    auto login = s.call("POST", "/api/auth/login-password", "",
                        {{"email", "ada@example.com"}, {"password", "correct horse"}});
    return login.json.value("access_token", "");
  };

  std::mutex m;
  std::set<std::string> acknowledged;
  {
    ServiceProcess service(url, options);
    std::string token = token_of(service);
    ASSERT_FALSE(token.empty());
    std::atomic<bool> dead{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 8; ++w) {
      writers.emplace_back([&, w] {
        for (int i = 0; i < 2000 && !dead; ++i) {  // bounded: the kill comes long before
          std::string title = "w" + std::to_string(w) + " #" + std::to_string(i);
          try {
            if (service.call("POST", "/api/tasks", token, {{"title", title}}).status == 201) {
              std::lock_guard lock(m);
              acknowledged.insert(title);
            }
          } catch (const std::exception&) {
            return;  // the service is gone
          }
        }
      });
    }
    for (int i = 0; i < 1000; ++i) {  // until a good number is answered, 10 s at most
      {
        std::lock_guard lock(m);
        if (acknowledged.size() >= 200) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(service.pid(), SIGKILL);
    dead = true;
    for (auto& t : writers) t.join();
  }
  ASSERT_GE(acknowledged.size(), 50u);

  ServiceProcess again(url, options);
  std::string token = token_of(again);
  auto inbox = again.call("GET", "/api/tasks/inbox", token);
  ASSERT_EQ(inbox.status, 200) << inbox.body;
  std::set<std::string> kept;
  for (const auto& t : inbox.json) kept.insert(t["title"].get<std::string>());
  for (const auto& title : acknowledged) EXPECT_TRUE(kept.count(title)) << title << " was lost";
}

}  // namespace
}  // namespace quorvia::server::testing
