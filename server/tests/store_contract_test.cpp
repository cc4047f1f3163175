// The contract every Store implementation keeps. Each implementation adds itself to the
// instantiation at the bottom; the tests speak only to the Store/Tx interface.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "common/uuid.hpp"
#include "store/migrations.hpp"
#include "store/postgres/connection.hpp"
#include "store/sqlite/connection.hpp"
#include "store/store.hpp"
#include "test_server.hpp"

namespace quorvia::server {
namespace {

using testing::TempDir;
using testing::test_postgres_server;
using testing::TestDatabase;

// Every case runs on each store; PostgreSQL needs a server (QUORVIA_TEST_DB, which
// scripts/suites/15-cxx-postgres starts) and is skipped without one.
class StoreContract : public ::testing::TestWithParam<std::string> {
 protected:
  // For the postgres parameter the server comes from test_postgres_server. An empty answer skips
  // the test, and GTEST_SKIP in SetUp skips its body too. Each test gets a fresh database in its
  // own temporary folder and a store with two connections.
  void SetUp() override {
    std::string server;
    if (GetParam() == "postgres") {
      server = test_postgres_server();
      if (server.empty()) GTEST_SKIP() << "QUORVIA_TEST_DB names no PostgreSQL server";
    }
    db.emplace(dir.path, server);
    store = open_store(db->url(), {.connections = 2});
  }

  // Times are a fixed offset from a large base, so negative arguments such as t(-60) still give
  // valid, ordered time points.
  TimePoint t(int seconds) { return TimePoint(std::chrono::seconds(1'800'000'000 + seconds)); }
  template <class F>
  auto w(F&& fn) {
    // An optional holds the result, so return types without a default constructor also work. The
    // callback returns true, so every w() transaction commits. A thrown exception passes through
    // transact to the caller.
    std::optional<decltype(fn(std::declval<Tx&>()))> out;
    store->transact(Store::Mode::write, [&](Tx& tx) {
      out.emplace(fn(tx));
      return true;
    });
    return std::move(*out);
  }
  // create_user answers empty for a taken email. This helper dereferences the answer, so it is
  // only for emails not yet used in the test.
  User user(const std::string& email) {
    return *w([&](Tx& tx) { return tx.create_user(NewUser{email, "", "hash", t(0)}); });
  }
  Id task(Id owner, std::optional<DayNumber> day, const std::string& title, int64_t position = 0,
          bool important = false, int created = 0) {
    // task takes position before important, but task_in takes important before position. The order
    // is swapped here on purpose, so both helpers are called with their own orders.
    return w([&](Tx& tx) { return task_in(tx, owner, day, title, important, position, created); });
  }
  Id task_in(Tx& tx, Id owner, std::optional<DayNumber> day, const std::string& title,
             bool important = false, int64_t position = 0, int created = 0) {
    Task x;
    x.user_id = owner;
    x.title = title;
    x.day = day;
    x.position = position;
    x.is_important = important;
    x.status = day ? "TODO" : "INBOX";
    x.created_at = t(created);
    return tx.insert_task(x);
  }

  std::vector<Id> ids(const std::vector<Task>& tasks) {
    std::vector<Id> out;
    for (const auto& x : tasks) out.push_back(x.id);
    return out;
  }

  TempDir dir;
  std::optional<TestDatabase> db;
  std::unique_ptr<Store> store;
};

// A new user gets defaults of three important slots, week start 6 and the gregorian calendar.
// Emails are unique ignoring case, while accounts without an email are not limited.
TEST_P(StoreContract, UsersAreUniqueByEmailIgnoringCase) {
  User a = user("Ada@Example.com");
  EXPECT_EQ(a.email, "Ada@Example.com");
  EXPECT_TRUE(a.has_password);
  EXPECT_EQ(a.important_slots, 3);
  EXPECT_EQ(a.week_start_day, 6);
  EXPECT_EQ(a.calendar, "gregorian");
  // An email that differs only in case counts as taken, so create_user answers empty.
  EXPECT_FALSE(w([&](Tx& tx) { return tx.create_user(NewUser{"ada@EXAMPLE.com", "", {}, t(0)}); }));
  // Accounts without an email may be many.
  EXPECT_TRUE(w([&](Tx& tx) { return tx.create_user(NewUser{{}, "", {}, t(0)}); }));
  // The second account without an email is also accepted, so the uniqueness rule ignores missing
  // emails.
  EXPECT_TRUE(w([&](Tx& tx) { return tx.create_user(NewUser{{}, "", {}, t(0)}); }));
  auto found = store->read([](Tx& tx) { return tx.find_user_by_email("ADA@example.COM"); });
  ASSERT_TRUE(found);
  EXPECT_EQ(found->user.id, a.id);
  EXPECT_EQ(found->password_hash, "hash");
  // Three users: the one with an email and the two without.
  EXPECT_EQ(store->read([](Tx& tx) { return tx.count_users(); }), 3);

  w([&](Tx& tx) {
    // The calendar is left out of the changes and stays gregorian, while the name, slot count and
    // week start are replaced.
    tx.update_profile(a.id, ProfileChanges{"Ada", 5, std::nullopt, 1});
    return 0;
  });
  auto u = store->read([&](Tx& tx) { return tx.find_user(a.id); });
  EXPECT_EQ(u->name, "Ada");
  EXPECT_EQ(u->important_slots, 5);
  EXPECT_EQ(u->calendar, "gregorian");
  EXPECT_EQ(u->week_start_day, 1);
}

// Sessions are found by a 32-byte token; each test token is one byte repeated. Deleting a session
// needs its owner's id, and delete_other_sessions never reaches another user.
TEST_P(StoreContract, SessionsBelongToTheirUser) {
  User a = user("a@x.io"), b = user("b@x.io");
  Id s = w([&](Tx& tx) { return tx.create_session(a.id, std::string(32, '\x01'), "UA", t(5)); });
  Id theirs =
      w([&](Tx& tx) { return tx.create_session(b.id, std::string(32, '\x03'), "B's", t(6)); });
  auto mine = store->read([&](Tx& tx) { return tx.list_sessions(a.id); });
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].id, s);
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.list_sessions(b.id); })[0].id, theirs);
  auto found = store->read([](Tx& tx) { return tx.find_session(std::string(32, '\x01')); });
  ASSERT_TRUE(found);
  EXPECT_EQ(found->session.id, s);
  EXPECT_EQ(found->user.id, a.id);
  EXPECT_EQ(found->session.user_agent, "UA");
  // A token no session holds finds nothing.
  EXPECT_FALSE(store->read([](Tx& tx) { return tx.find_session(std::string(32, '\x02')); }));
  // Deleting the first user's session under the second user's id is refused and removes nothing.
  EXPECT_FALSE(w([&](Tx& tx) { return tx.delete_session(b.id, s); }));
  w([&](Tx& tx) {
    tx.touch_session(s, t(100));
    return 0;
  });
  // touch_session moves last_seen_at forward, so it can be read back from list_sessions.
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.list_sessions(a.id); })[0].last_seen_at, t(100));
  EXPECT_TRUE(w([&](Tx& tx) { return tx.delete_session(a.id, s); }));
  EXPECT_FALSE(store->read([](Tx& tx) { return tx.find_session(std::string(32, '\x01')); }));
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.list_sessions(b.id); }).size(), 1u);

  std::vector<Id> more;
  for (char c : std::string("\x10\x11\x12"))
    more.push_back(
        w([&](Tx& tx) { return tx.create_session(a.id, std::string(32, c), "", t(7)); }));
  // The first session was deleted above, so the user holds three. Keeping more[1] removes two, and
  // the count removed is the answer.
  EXPECT_EQ(w([&](Tx& tx) { return tx.delete_other_sessions(a.id, more[1]); }), 2);
  mine = store->read([&](Tx& tx) { return tx.list_sessions(a.id); });
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].id, more[1]);
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.list_sessions(b.id); }).size(), 1u);
}

// Tasks are listed by day, then position, then id, over an inclusive day range, for their owner
// only.
TEST_P(StoreContract, TasksAreListedByDayPositionAndIdAndScopedToTheirUser) {
  User a = user("a@x.io"), b = user("b@x.io");
  DayNumber d = *parse_day_key("2026-12-31");
  // d is the last day of a year, so d + 1 checks that ordering works across a year boundary.
  Id late = task(a.id, d, "late", 5);
  Id early = task(a.id, d, "early", 1);
  Id tie = task(a.id, d, "tie", 1);
  Id next_year = task(a.id, d + 1, "next year", 0);
  task(a.id, d + 7, "outside", 0);
  task(a.id, d - 1, "before", 0);
  task(b.id, d, "someone else's", 0);
  task(b.id, d + 1, "someone else's, later", 9);
  // early and tie share position 1, and early was inserted first, so the lower id comes first.
  // Days d + 7 and d - 1 fall outside d..d+6.
  EXPECT_EQ(ids(store->read([&](Tx& tx) { return tx.list_tasks_between(a.id, d, d + 6); })),
            (std::vector<Id>{early, tie, late, next_year}));

  // A task's id alone does not reach it: under another user's id it is not found and cannot be
  // deleted.
  EXPECT_FALSE(store->read([&](Tx& tx) { return tx.find_task(b.id, early); }));
  EXPECT_FALSE(w([&](Tx& tx) { return tx.delete_task(b.id, early); }));
  Task stolen = *store->read([&](Tx& tx) { return tx.find_task(a.id, early); });
  // The update carries another user's id and matches nothing, so the task keeps its old title
  // instead of moving accounts.
  stolen.user_id = b.id;
  stolen.title = "changed";
  w([&](Tx& tx) {
    tx.update_task(stolen);
    return 0;
  });
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.find_task(a.id, early); })->title, "early");

  // max_position reads per day and per importance flag. Day d + 1 has one plain task at 0 and day
  // d's largest is 5. No important task is dated d, and the inbox holds none, so both answer
  // nullopt.
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.max_position(a.id, d + 1, false); }), 0);
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.max_position(a.id, d, false); }), 5);
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.max_position(a.id, d, true); }), std::nullopt);
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.max_position(a.id, std::nullopt, false); }),
            std::nullopt);
}

// A task's uid names it for its owner alone: another person may hold the same one, a task made
// without one gets a random one of its own, and writing the task back never changes it.
TEST_P(StoreContract, TaskUidsAreUniquePerUserAndLasting) {
  // Both users insert a task under the same uid. Then come an undated and a dated task made
  // without one, so the generated uid shows in the inbox and in day lists.
  User a = user("a@x.io"), b = user("b@x.io");
  const std::string uid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  auto insert = [&](Id owner, const std::string& title, const std::string& with_uid) {
    return w([&](Tx& tx) {
      Task x;
      x.user_id = owner;
      x.title = title;
      x.status = "INBOX";
      x.created_at = t(0);
      x.uid = with_uid;
      return tx.insert_task(x);
    });
  };
  Id theirs = insert(b.id, "theirs", uid);
  Id mine = insert(a.id, "mine", uid);
  Id made = task(a.id, std::nullopt, "no uid given");
  Id made2 = task(a.id, 20000, "no uid given either");
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.find_task_id(a.id, uid); }), mine);
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.find_task_id(b.id, uid); }), theirs);
  // A uid that differs only in its last character finds nothing, so look-ups match the whole uid.
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.find_task_id(a.id, uid.substr(0, 35) + "f"); }),
            std::nullopt);

  // Every read of a task carries its uid.
  auto inbox = store->read([&](Tx& tx) { return tx.list_inbox(a.id); });
  // The inbox holds the task given the shared uid and the undated task made without one.
  ASSERT_EQ(inbox.size(), 2u);
  EXPECT_EQ(inbox[1].uid, uid);
  const std::string given = inbox[0].uid;
  // canonical_uuid returns a generated uid unchanged, so generated uids are already in canonical
  // form.
  EXPECT_EQ(canonical_uuid(given), given);
  EXPECT_NE(given, uid);
  auto week = store->read([&](Tx& tx) { return tx.list_tasks_between(a.id, 20000, 20000); });
  ASSERT_EQ(week.size(), 1u);
  EXPECT_EQ(canonical_uuid(week[0].uid), week[0].uid);
  // The two generated uids differ, so each task gets its own random uid.
  EXPECT_NE(week[0].uid, given);
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.find_task_id(a.id, week[0].uid); }), made2);
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.find_task_id(a.id, given); }), made);
  // A generated uid is scoped to its owner as well.
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.find_task_id(b.id, given); }), std::nullopt);

  Task x = *store->read([&](Tx& tx) { return tx.find_task(a.id, mine); });
  // The update asks for another uid, but update_task keeps the stored one: a task's uid never
  // changes once given.
  x.uid = given;
  x.title = "renamed";
  w([&](Tx& tx) {
    tx.update_task(x);
    return 0;
  });
  auto after = *store->read([&](Tx& tx) { return tx.find_task(a.id, mine); });
  EXPECT_EQ(after.title, "renamed");
  EXPECT_EQ(after.uid, uid);

  // A second task under a uid its owner holds is refused, and nothing of that write is kept.
  EXPECT_ANY_THROW(insert(a.id, "twice", uid));
  // The duplicate insert threw inside its transaction, so nothing of it stays: the inbox still
  // holds two and the other user's task keeps its title.
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.list_inbox(a.id); }).size(), 2u);
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.find_task(b.id, theirs); })->title, "theirs");
}

// Tasks made before uids get one each, a random UUID of their own, as the schema moves on.
TEST_P(StoreContract, TheMigrationGivesEarlierTasksAUidEach) {
  // Builds a database at an older schema by hand. Every migration below 13 is run and recorded in
  // schema_migrations. Then tasks without a uid are inserted, and open_store is left to apply the
  // later migrations.
  TempDir old_dir;
  TestDatabase old(old_dir.path, GetParam() == "postgres" ? test_postgres_server() : "");
  const auto& all = GetParam() == "postgres" ? postgres_migrations() : sqlite_migrations();
  std::string sql =
      "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL);";
  for (const auto& m : all)
    if (m.version < 13)
      sql += std::string(m.sql) + ";INSERT INTO schema_migrations VALUES (" +
             std::to_string(m.version) + ", 0);";
  sql +=
      "INSERT INTO users (email, email_key, name, created_at) VALUES ('a@x.io', 'a@x.io', '', 0);"
      "INSERT INTO tasks (user_id, title, status, created_at) VALUES (1, 'one', 'INBOX', 0), "
      "(1, 'two', 'INBOX', 1), (1, 'three', 'INBOX', 2);";
  // The raw connection runs the SQL directly, bypassing the store. The SQLite connection takes a
  // file path, so the "sqlite:" prefix is removed from the URL.
  if (GetParam() == "postgres")
    postgres::Conn(old.url(), 2000).exec(sql.c_str());
  else
    sqlite::Conn(old.url().substr(std::strlen("sqlite:")), StoreOptions{}).exec(sql.c_str());

  auto migrated = open_store(old.url(), {.connections = 1});
  auto inbox = migrated->read([](Tx& tx) { return tx.list_inbox(1); });
  ASSERT_EQ(inbox.size(), 3u);
  std::set<std::string> uids;
  for (const auto& x : inbox) {
    EXPECT_EQ(canonical_uuid(x.uid), x.uid) << x.title;
    // Character 14 is the UUID version and character 19 its variant; '4' and one of 8, 9, a or b
    // mark a random version-4 UUID.
    EXPECT_EQ(x.uid[14], '4') << x.uid;
    EXPECT_NE(std::string("89ab").find(x.uid[19]), std::string::npos) << x.uid;
    uids.insert(x.uid);
    EXPECT_EQ(migrated->read([&](Tx& tx) { return tx.find_task_id(1, x.uid); }), x.id);
  }
  // Three distinct uids, so the migration does not give every row the same value.
  EXPECT_EQ(uids.size(), 3u);
}

// Tasks pushed before the count existed: the pushes after their last rescue, else all of them.
TEST_P(StoreContract, TheMigrationCountsPushesSinceTheLastRescue) {
  // The schema stops before migration 18. Four tasks have migrated_count and history rows set so
  // that each case of the count appears once.
  TempDir old_dir;
  TestDatabase old(old_dir.path, GetParam() == "postgres" ? test_postgres_server() : "");
  const auto& all = GetParam() == "postgres" ? postgres_migrations() : sqlite_migrations();
  std::string sql =
      "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL);";
  for (const auto& m : all)
    if (m.version < 18)
      sql += std::string(m.sql) + ";INSERT INTO schema_migrations VALUES (" +
             std::to_string(m.version) + ", 0);";
  // never rescued (3 pushes), rescued after 2 of 4, rescued after its last push, never pushed.
  sql +=
      "INSERT INTO users (email, email_key, name, created_at) VALUES ('a@x.io', 'a@x.io', '', 0);"
      "INSERT INTO tasks (user_id, title, status, created_at, uid, migrated_count) VALUES "
      "(1, 'never', 'TODO', 0, '00000000-0000-4000-8000-000000000001', 3), "
      "(1, 'midway', 'TODO', 0, '00000000-0000-4000-8000-000000000002', 4), "
      "(1, 'last', 'TODO', 0, '00000000-0000-4000-8000-000000000003', 2), "
      "(1, 'calm', 'TODO', 0, '00000000-0000-4000-8000-000000000004', 0);"
      "INSERT INTO task_history (task_id, action, created_at) VALUES "
      "(2, 'MIGRATED', 1), (2, 'MIGRATED', 2), (2, 'RESCUED', 3), (2, 'MIGRATED', 4), "
      "(2, 'MIGRATED', 5), (3, 'MIGRATED', 1), (3, 'MIGRATED', 2), (3, 'RESCUED', 3);";
  if (GetParam() == "postgres")
    postgres::Conn(old.url(), 2000).exec(sql.c_str());
  else
    sqlite::Conn(old.url().substr(std::strlen("sqlite:")), StoreOptions{}).exec(sql.c_str());

  auto migrated = open_store(old.url(), {.connections = 1});
  std::map<std::string, int> counts;
  // Ids 1 to 4 follow insertion order, so they name the four tasks. "midway" had two pushes after
  // its rescue, so it expects 2, not 4.
  for (Id id = 1; id <= 4; ++id) {
    auto x = migrated->read([&](Tx& tx) { return tx.find_task(1, id); });
    ASSERT_TRUE(x);
    counts[x->title] = x->pushes_since_rescue;
  }
  EXPECT_EQ(counts,
            (std::map<std::string, int>{{"never", 3}, {"midway", 2}, {"last", 0}, {"calm", 0}}));
}

// The inbox is ordered by creation, newest first. A step on another user's inbox task must not
// appear on any of these tasks.
TEST_P(StoreContract, InboxNewestFirstAndOpenImportantCount) {
  User a = user("a@x.io"), b = user("b@x.io");
  Id old = task(a.id, std::nullopt, "old", 0, false, 1);
  Id fresh = task(a.id, std::nullopt, "fresh", 1, true, 2);
  Id theirs = task(b.id, std::nullopt, "someone else's", 7, true, 3);
  w([&](Tx& tx) { return tx.add_step(theirs, "their step", t(0)); });
  auto inbox = store->read([&](Tx& tx) { return tx.list_inbox(a.id); });
  EXPECT_EQ(ids(inbox), (std::vector<Id>{fresh, old}));
  for (const auto& x : inbox) EXPECT_TRUE(x.steps.empty()) << x.title;
  // max_position with the third argument true looks only at important tasks: the inbox's one
  // important task sits at position 1.
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.max_position(a.id, std::nullopt, true); }), 1);

  DayNumber d = 20000;
  task(b.id, d, "their important", 0, true);
  task(a.id, d, "i1", 0, true);
  Id done = task(a.id, d, "i2", 1, true);
  task(a.id, d, "r", 0, false);
  // Only the first user's open important tasks on d count: the other user's and the plain one do
  // not, giving 2.
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.count_open_important(a.id, d); }), 2);
  Task x = *store->read([&](Tx& tx) { return tx.find_task(a.id, done); });
  x.status = "DONE";
  x.completed_at = t(9);
  w([&](Tx& tx) {
    tx.update_task(x);
    return 0;
  });
  // Marking one done leaves 1, so DONE tasks are not open; completed_at is stored with the status.
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.count_open_important(a.id, d); }), 1);
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.find_task(a.id, done); })->completed_at, t(9));
}

// Steps, reminder, history, category and work spans hang off a task. The other user's task carries
// the same kinds of parts, so any leak would show.
TEST_P(StoreContract, TaskPartsFollowTheTask) {
  User a = user("a@x.io"), b = user("b@x.io");
  // The other user's task, with the same kinds of parts, on the same day.
  Id other = task(b.id, 20000, "someone else's");
  Category theirs = w([&](Tx& tx) { return tx.create_category(b.id, "Theirs", "Home", t(0)); });
  TaskStep their_step = w([&](Tx& tx) {
    tx.set_reminder(other, TaskReminder{t(70), "DAILY"});
    tx.add_history(other, "CREATED", std::nullopt, t(0));
    return tx.add_step(other, "their step", t(0));
  });

  Id id = task(a.id, 20000, "with parts");
  Category c = w([&](Tx& tx) { return tx.create_category(a.id, "Work", "Briefcase", t(0)); });
  Task x = *store->read([&](Tx& tx) { return tx.find_task(a.id, id); });
  x.category_id = c.id;
  w([&](Tx& tx) {
    tx.update_task(x);
    tx.add_step(id, "one", t(1));
    tx.add_step(id, "two", t(2));
    tx.set_reminder(id, TaskReminder{t(50), "NONE"});
    tx.set_reminder(id, TaskReminder{t(60), "NONE"});  // replaces
    tx.add_history(id, "CREATED", std::nullopt, t(0));
    tx.add_history(id, "RENAMED", "new", t(1));
    tx.add_work_span(id, t(1), t(2));
    return 0;
  });
  // find_task returns the task with its category, its steps in insertion order and the reminder
  // that replaced the earlier one.
  auto full = *store->read([&](Tx& tx) { return tx.find_task(a.id, id); });
  ASSERT_TRUE(full.category);
  EXPECT_EQ(full.category->name, "Work");
  ASSERT_EQ(full.steps.size(), 2u);
  EXPECT_EQ(full.steps[0].title, "one");
  EXPECT_EQ(full.steps[1].title, "two");
  ASSERT_TRUE(full.reminder);
  EXPECT_EQ(full.reminder->remind_at, t(60));
  // list_tasks_between attaches the same steps and reminder as find_task.
  auto week = store->read([&](Tx& tx) { return tx.list_tasks_between(a.id, 20000, 20000); });
  ASSERT_EQ(week.size(), 1u);
  EXPECT_EQ(week[0].steps.size(), 2u);
  EXPECT_TRUE(week[0].reminder);
  EXPECT_EQ(week[0].id, id);
  auto history = store->read([&](Tx& tx) { return tx.list_history(id); });
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[1].action, "RENAMED");
  EXPECT_EQ(history[1].details, "new");

  // Lists and look-ups of one user's parts never reach the other's.
  auto cats = store->read([&](Tx& tx) { return tx.list_categories(a.id); });
  ASSERT_EQ(cats.size(), 1u);
  EXPECT_EQ(cats[0].id, c.id);
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.count_categories(a.id); }), 1);
  // The other user's category cannot be found or deleted under this user's id.
  EXPECT_FALSE(store->read([&](Tx& tx) { return tx.find_category(a.id, theirs.id); }));
  EXPECT_FALSE(w([&](Tx& tx) { return tx.delete_category(a.id, theirs.id); }));
  // A step is reached only through its own task, even by a caller holding a task of their own.
  EXPECT_FALSE(store->read([&](Tx& tx) { return tx.find_step(id, their_step.id); }));
  EXPECT_FALSE(w([&](Tx& tx) { return tx.delete_step(id, their_step.id); }));
  // Updating the other user's step through this task changes nothing; the step below keeps its
  // title and stays undone.
  w([&](Tx& tx) {
    tx.update_step(id, TaskStep{their_step.id, "taken", true, 0});
    return 0;
  });
  auto their_steps = store->read([&](Tx& tx) { return tx.list_steps(other); });
  ASSERT_EQ(their_steps.size(), 1u);
  EXPECT_EQ(their_steps[0].title, "their step");
  EXPECT_FALSE(their_steps[0].done);
  auto their_task = *store->read([&](Tx& tx) { return tx.find_task(b.id, other); });
  EXPECT_EQ(their_task.category, std::nullopt);
  ASSERT_TRUE(their_task.reminder);
  EXPECT_EQ(their_task.reminder->repeat, "DAILY");
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.list_history(other); }).size(), 1u);
  // A user's whole history in one read holds their own tasks' entries only, in order.
  auto all_history = store->read([&](Tx& tx) { return tx.list_user_history(a.id); });
  ASSERT_EQ(all_history.size(), 1u);
  // list_user_history is keyed by task id, so one read gives every task's entries.
  ASSERT_EQ(all_history[id].size(), 2u);
  EXPECT_EQ(all_history[id][1].action, "RENAMED");
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.list_user_history(b.id); }).count(other), 1u);
  // Reminders listed by time are each user's own, the window's ends included.
  auto reminders = [&](Id user, int from, int to) {
    std::vector<std::pair<Id, TimePoint>> out;
    for (const auto& d :
         store->read([&](Tx& tx) { return tx.list_reminders_between(user, t(from), t(to), 10); }))
      out.emplace_back(d.task_id, d.remind_at);
    return out;
  };
  using Listed = std::vector<std::pair<Id, TimePoint>>;
  EXPECT_EQ(reminders(a.id, 0, 100), (Listed{{id, t(60)}}));
  // A window from 60 to 60 still finds the reminder at 60, so both ends are inclusive.
  EXPECT_EQ(reminders(a.id, 60, 60), (Listed{{id, t(60)}}));
  EXPECT_EQ(reminders(a.id, 61, 100), Listed{});
  EXPECT_EQ(reminders(b.id, 0, 100), (Listed{{other, t(70)}}));

  // Deleting the category leaves the task without one.
  EXPECT_TRUE(w([&](Tx& tx) { return tx.delete_category(a.id, c.id); }));
  // Deleting the category clears both the task's category id and the category read in with it.
  auto after = *store->read([&](Tx& tx) { return tx.find_task(a.id, id); });
  EXPECT_FALSE(after.category_id);
  EXPECT_FALSE(after.category);

  // Deleting the task takes its parts along.
  EXPECT_TRUE(w([&](Tx& tx) { return tx.delete_task(a.id, id); }));
  // Deleting the task removes its steps, reminder and history. The other user's parts below stay.
  EXPECT_TRUE(store->read([&](Tx& tx) { return tx.list_steps(id); }).empty());
  EXPECT_FALSE(store->read([&](Tx& tx) { return tx.find_reminder(id); }));
  EXPECT_TRUE(store->read([&](Tx& tx) { return tx.list_history(id); }).empty());
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.list_steps(other); }).size(), 1u);
  EXPECT_TRUE(store->read([&](Tx& tx) { return tx.find_reminder(other); }));
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.list_categories(b.id); }).size(), 1u);
}

// The answers kept for Idempotency-Key replay: per user and key, replaced only once stale (the
// check that stops two requests with one key from both committing), purged by age.
TEST_P(StoreContract, AnswersAreKeptPerUserAndKeyAndReplacedOnlyWhenStale) {
  // save_answer stores an answer for a user and key. The last argument is a cut-off: an answer
  // kept before it is replaced, one kept since is not. It answers true only when it wrote.
  User a = user("a@x.io"), b = user("b@x.io");
  auto save = [&](Id owner, const std::string& key, const std::string& body, int at,
                  int replace_before) {
    return w([&](Tx& tx) {
      return tx.save_answer(owner, key, {"fp-" + body, 201, body, t(at)}, t(replace_before));
    });
  };
  auto find = [&](Id owner, const std::string& key) {
    return store->read([&](Tx& tx) { return tx.find_answer(owner, key); });
  };
  // The same key under two users gives two separate answers.
  EXPECT_TRUE(save(a.id, "k", "first", 10, 0));
  EXPECT_TRUE(save(b.id, "k", "theirs", 20, 0));
  auto kept = find(a.id, "k");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->fingerprint, "fp-first");
  EXPECT_EQ(kept->status, 201);
  EXPECT_EQ(kept->body, "first");
  EXPECT_EQ(kept->created_at, t(10));
  EXPECT_FALSE(find(a.id, "other"));
  // A fresh answer stays; one older than the cut-off gives way.
  EXPECT_FALSE(save(a.id, "k", "second", 11, 10));
  EXPECT_EQ(find(a.id, "k")->body, "first");
  // With the cut-off at t(11), the answer from t(10) is stale and is replaced.
  EXPECT_TRUE(save(a.id, "k", "second", 30, 11));
  EXPECT_EQ(find(a.id, "k")->body, "second");
  EXPECT_EQ(find(b.id, "k")->body, "theirs");

  // Purging before t(25) removes only the answer from t(20); the one from t(30) stays, so the
  // count is 1.
  EXPECT_EQ(w([&](Tx& tx) { return tx.purge_answers(t(25)); }), 1);
  EXPECT_FALSE(find(b.id, "k"));
  EXPECT_EQ(find(a.id, "k")->body, "second");
}

// Reminders due in the window are handed out once, however many processes claim at once (each
// store here stands for a process: its own connections to one database).
TEST_P(StoreContract, DueRemindersAreClaimedOnceAcrossStores) {
  // Two stores on one database each claim in ten write transactions. Every reminder due in the
  // window must reach exactly one claimer.
  User a = user("a@x.io"), b = user("b@x.io");
  auto remind = [&](Id owner, int at, const std::string& status = "TODO") {
    return w([&](Tx& tx) {
      Task x;
      x.user_id = owner;
      x.title = "r" + std::to_string(at);
      x.day = 1;
      x.status = status;
      x.created_at = t(0);
      Id id = tx.insert_task(x);
      tx.set_reminder(id, {t(at), "NONE"});
      return id;
    });
  };
  std::set<Id> due;
  // Twenty reminders at t(100) to t(119), split between the two users, all inside the window from
  // 50 to 200.
  for (int i = 0; i < 20; ++i) due.insert(remind(i % 2 ? a.id : b.id, 100 + i));
  // The reminder of a DONE task at 105 is in the window but not expected, so claims skip tasks
  // that are done.
  remind(a.id, 105, "DONE");
  Id later = remind(b.id, 500);
  // One reminder after the window and one before it: neither may be claimed now.
  Id before = remind(a.id, 10);

  // The second store has its own connections, standing for a second process.
  auto other = open_store(db->url(), {.connections = 2});
  std::vector<DueReminder> got[2];
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&, i] {
      Store& st = i ? *other : *store;
      for (int round = 0; round < 10; ++round)
        st.transact(Store::Mode::write, [&](Tx& tx) {
          // Each round claims at most three. Two threads times ten rounds gives room for sixty,
          // more than the twenty due, so all are handed out.
          for (auto& d : tx.claim_due_reminders(t(50), t(200), 3)) got[i].push_back(d);
          return true;
        });
    });
  for (auto& th : threads) th.join();
  std::multiset<Id> claimed;
  for (auto& g : got)
    for (auto& d : g) {
      claimed.insert(d.task_id);
      // The title holds its reminder's time in seconds, so this checks that each claim's title and
      // time come from the same row.
      EXPECT_EQ(d.title, "r" + std::to_string((d.remind_at - t(0)) / std::chrono::seconds(1)));
    }
  // Set equality shows none was missed and none extra. Comparing sizes next catches one handed out
  // twice.
  EXPECT_EQ(std::set<Id>(claimed.begin(), claimed.end()), due);
  EXPECT_EQ(claimed.size(), due.size()) << "a reminder was handed out twice";

  // Moved to a new time, a reminder is due again; one past the window waits for its time.
  w([&](Tx& tx) {
    // Moving a claimed reminder to t(150) makes it due again.
    tx.set_reminder(*due.begin(), {t(150), "NONE"});
    return 0;
  });
  // Claims come back in time order: the moved one at 150, then the one at 500. The one at 10 stays
  // out, since the window starts at 50.
  auto again = w([&](Tx& tx) { return tx.claim_due_reminders(t(50), t(600), 10); });
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].task_id, *due.begin());
  EXPECT_EQ(again[1].task_id, later);
  EXPECT_NE(again[1].task_id, before);
}

// Covers setting a password, optionally with a new email, and linking a Google subject to one
// account only.
TEST_P(StoreContract, PasswordsEmailsAndGoogleSubjectsOfOneAccount) {
  User a = user("a@x.io"), b = user("b@x.io");
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.password_hash(a.id); }), "hash");
  w([&](Tx& tx) {
    tx.set_password(a.id, "new-hash", std::nullopt);
    // Setting the password with an email also replaces the login email. The old one no longer
    // finds the account, and the new one is matched ignoring case.
    tx.set_password(b.id, "b-hash", "Bee@X.io");
    return 0;
  });
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.password_hash(a.id); }), "new-hash");
  auto bee = store->read([&](Tx& tx) { return tx.find_user_by_email("bee@x.IO"); });
  ASSERT_TRUE(bee);
  EXPECT_EQ(bee->user.id, b.id);
  EXPECT_EQ(bee->password_hash, "b-hash");
  EXPECT_FALSE(store->read([&](Tx& tx) { return tx.find_user_by_email("b@x.io"); }));

  // link_google answers false when the account is already linked or the subject belongs to another
  // account, and links nothing in either case.
  EXPECT_TRUE(w([&](Tx& tx) { return tx.link_google(a.id, "sub-1"); }));
  EXPECT_FALSE(w([&](Tx& tx) { return tx.link_google(a.id, "sub-2"); })) << "already linked";
  EXPECT_FALSE(w([&](Tx& tx) { return tx.link_google(b.id, "sub-1"); })) << "taken";
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.find_user_by_google_sub("sub-1"); })->id, a.id);
  EXPECT_FALSE(store->read([&](Tx& tx) { return tx.find_user_by_google_sub("sub-2"); }));
}

// Subscriptions are kept per user. A user deletes only their own, but forget_push_endpoint removes
// an endpoint whoever owns it.
TEST_P(StoreContract, PushSubscriptionsAreListedAndRemovedPerUser) {
  User a = user("a@x.io"), b = user("b@x.io");
  auto sub = [&](Id owner, const std::string& endpoint) {
    w([&](Tx& tx) {
      tx.upsert_push_subscription({0, owner, endpoint, "key-" + endpoint, "auth", t(0)});
      return 0;
    });
  };
  sub(a.id, "https://push.example/1");
  sub(a.id, "https://push.example/2");
  sub(b.id, "https://push.example/3");
  auto list = [&](Id owner) {
    std::vector<std::string> out;
    for (auto& p : store->read([&](Tx& tx) { return tx.list_push_subscriptions(owner); }))
      out.push_back(p.endpoint);
    return out;
  };
  EXPECT_EQ(list(a.id),
            (std::vector<std::string>{"https://push.example/1", "https://push.example/2"}));
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.list_push_subscriptions(b.id); })[0].p256dh,
            "key-https://push.example/3");
  // The first user cannot delete the second user's endpoint.
  EXPECT_FALSE(
      w([&](Tx& tx) { return tx.delete_push_subscription(a.id, "https://push.example/3"); }));
  EXPECT_TRUE(
      w([&](Tx& tx) { return tx.delete_push_subscription(a.id, "https://push.example/1"); }));
  w([&](Tx& tx) {
    tx.forget_push_endpoint("https://push.example/3");
    return 0;
  });
  EXPECT_EQ(list(a.id), std::vector<std::string>{"https://push.example/2"});
  EXPECT_TRUE(list(b.id).empty());
}

// A transaction that answers false, and one that throws, both leave nothing. The exception reaches
// the caller unchanged.
TEST_P(StoreContract, RefusedAndFailedTransactionsLeaveNoTrace) {
  User a = user("a@x.io");
  store->transact(Store::Mode::write, [&](Tx& tx) {
    tx.create_category(a.id, "Kept out", "Home", t(0));
    return false;
  });
  EXPECT_THROW(store->transact(Store::Mode::write,
                               [&](Tx& tx) -> bool {
                                 tx.create_category(a.id, "Thrown", "Home", t(0));
                                 throw std::runtime_error("boom");
                               }),
               std::runtime_error);
  // Neither category was kept: the false answer rolled back, and so did the throw.
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.count_categories(a.id); }), 0);
  // The store still works after both.
  w([&](Tx& tx) { return tx.create_category(a.id, "Kept", "Home", t(0)); });
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.list_categories(a.id); }).size(), 1u);
}

// A user gets one vault, created once and then only updated. Vault items are listed in creation
// order and are reached only by their owner.
TEST_P(StoreContract, VaultsAreSetUpOnceAndItemsKeepCreationOrderPerUser) {
  User a = user("a@x.io");
  User b = user("b@x.io");
  EXPECT_TRUE(w([&](Tx& tx) { return tx.create_vault(a.id, {"salt-a", "ver-a"}, t(0)); }));
  // A second create_vault answers false and keeps the first salt.
  EXPECT_FALSE(w([&](Tx& tx) { return tx.create_vault(a.id, {"salt-x", "ver-x"}, t(1)); }));
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.find_vault(a.id); })->salt, "salt-a");
  EXPECT_FALSE(store->read([&](Tx& tx) { return tx.find_vault(b.id); }).has_value());
  EXPECT_TRUE(w([&](Tx& tx) { return tx.create_vault(b.id, {"salt-b", "ver-b"}, t(0)); }));
  w([&](Tx& tx) {
    tx.update_vault(a.id, {"salt-a2", "ver-a2"}, t(2));
    return 0;
  });
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.find_vault(a.id); })->verifier_encrypted, "ver-a2");
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.find_vault(b.id); })->salt, "salt-b");

  auto add = [&](Id owner, const std::string& title) {
    return w([&](Tx& tx) {
      // The item is built with a kind, a title and sealed fields: username "u", secret "s", and
      // empty URL and note.
      return tx.insert_vault_item(owner, {0, "SITE", title, {std::nullopt, "u", "s", std::nullopt}},
                                  t(0));
    });
  };
  Id z = add(a.id, "zeta");
  Id theirs = add(b.id, "theirs");
  Id alpha = add(a.id, "alpha");
  // Updating or deleting another user's item answers false and changes nothing.
  EXPECT_FALSE(w([&](Tx& tx) { return tx.update_vault_item(a.id, theirs, {"x", {}, "x", {}}); }));
  EXPECT_FALSE(w([&](Tx& tx) { return tx.delete_vault_item(a.id, theirs); }));
  EXPECT_TRUE(w([&](Tx& tx) { return tx.update_vault_item(a.id, z, {"n", {}, "s2", "note"}); }));

  auto mine = store->read([&](Tx& tx) { return tx.list_vault_items(a.id); });
  ASSERT_EQ(mine.size(), 2u);
  // zeta comes before alpha, so the list is in creation order, not alphabetical.
  EXPECT_EQ(mine[0].id, z);
  EXPECT_EQ(mine[0].sealed.username, "n");
  // The update's empty URL leaves the sealed URL empty, while username and secret take the new
  // values.
  EXPECT_FALSE(mine[0].sealed.url_encrypted.has_value());
  EXPECT_EQ(mine[0].sealed.secret_encrypted, "s2");
  EXPECT_EQ(mine[1].id, alpha);
  auto others = store->read([&](Tx& tx) { return tx.list_vault_items(b.id); });
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].sealed.secret_encrypted, "s");

  // A deleted item's id is never handed out again: a re-key matches items by id.
  EXPECT_TRUE(w([&](Tx& tx) { return tx.delete_vault_item(a.id, alpha); }));
  // The new item's id is greater than the deleted one's, so ids are not reused.
  EXPECT_GT(add(a.id, "later"), alpha);
}

// Rendered weeks are reused until this version moves, so every change to what a board shows
// must move it: a missed case would show a stale board.
TEST_P(StoreContract, BoardVersionMovesWithEveryBoardChange) {
  // Each write that changes what the board shows must raise the first user's board version and
  // leave the other user's alone.
  User a = user("a@x.io"), b = user("b@x.io");
  auto version = [&](Id u) {
    return store->read([&](Tx& tx) { return tx.find_user(u)->board_version; });
  };
  int64_t others = version(b.id);
  int64_t last = version(a.id);
  // Compares the version with the last one seen, then remembers it, so each step must raise it
  // again.
  auto moved = [&](const char* what) {
    int64_t now = version(a.id);
    EXPECT_GT(now, last) << what;
    last = now;
  };
  Id id = task(a.id, 20000, "t");
  moved("insert task");
  Task x = *store->read([&](Tx& tx) { return tx.find_task(a.id, id); });
  x.title = "renamed";
  w([&](Tx& tx) {
    tx.update_task(x);
    return 0;
  });
  moved("update task");
  TaskStep st = w([&](Tx& tx) { return tx.add_step(id, "s", t(0)); });
  moved("add step");
  st.done = true;
  w([&](Tx& tx) {
    tx.update_step(id, st);
    return 0;
  });
  moved("update step");
  w([&](Tx& tx) { return tx.delete_step(id, st.id); });
  moved("delete step");
  w([&](Tx& tx) {
    tx.set_reminder(id, TaskReminder{t(5), "NONE"});
    return 0;
  });
  moved("set reminder");
  w([&](Tx& tx) { return tx.delete_reminder(id); });
  moved("delete reminder");
  Category c = w([&](Tx& tx) { return tx.create_category(a.id, "Work", "Briefcase", t(0)); });
  // Creating a category is not checked; the version is read again so the deletion alone is
  // measured.
  last = version(a.id);
  w([&](Tx& tx) { return tx.delete_category(a.id, c.id); });
  moved("delete category");
  w([&](Tx& tx) { return tx.delete_task(a.id, id); });
  moved("delete task");
  // None of these writes moved the other user's version.
  EXPECT_EQ(version(b.id), others);
}

// The board's rules read, then write (count the day's important tasks, then add one): two
// write transactions of one user must never interleave, or both pass the same check.
TEST_P(StoreContract, WritesOfOneUserRunOneAfterAnother) {
  // Eight threads, four per user, each count the open important tasks on one day and add one if
  // fewer than three. Exactly three per user proves the check and write of one user never
  // interleave.
  User a = user("a@x.io"), b = user("b@x.io");
  const DayNumber d = 20000;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      Id owner = i % 2 ? b.id : a.id;
      w([&](Tx& tx) {
        if (tx.count_open_important(owner, d) >= 3) return false;
        // Widens the window between the check and the write.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        task_in(tx, owner, d, "important", true);
        return true;
      });
    });
  // Threads are joined before reading, so every write has committed or been refused.
  for (auto& t : threads) t.join();
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.count_open_important(a.id, d); }), 3);
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.count_open_important(b.id, d); }), 3);
}

// Two processes claim at the same moment: the second claims while the first's claim is still
// uncommitted, every time, so a claim that can be handed out twice shows on each run.
TEST_P(StoreContract, AClaimStillOpenIsNeverHandedOutAgain) {
  // Three reminders per user, at t(0) to t(2), all inside the window from -60 to 60.
  User a = user("a@x.io"), b = user("b@x.io");
  for (Id owner : {a.id, b.id})
    for (int i = 0; i < 3; ++i) {
      Id id = task(owner, 20000, "due " + std::to_string(i));
      w([&](Tx& tx) {
        tx.set_reminder(id, {t(i), "NONE"});
        return true;
      });
    }
  // The second store stands for another process with its own connection.
  auto other = open_store(db->url(), {.connections = 1});
  std::vector<DueReminder> first, second;
  std::thread racer;
  // The first claim takes four, and its transaction stays open while the second store claims. The
  // racer is joined only after transact returns: if its claim waits for this commit, joining
  // inside the callback would never finish.
  store->transact(Store::Mode::write, [&](Tx& tx) {
    first = tx.claim_due_reminders(t(-60), t(60), 4);
    racer = std::thread([&] {
      other->transact(Store::Mode::write, [&](Tx& tx2) {
        second = tx2.claim_due_reminders(t(-60), t(60), 10);
        return true;
      });
    });
    // Long enough for the racer to claim (or to be made to wait for this commit).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return true;
  });
  racer.join();
  std::multiset<Id> claimed;
  for (const auto* list : {&first, &second})
    for (const auto& r : *list) claimed.insert(r.task_id);
  EXPECT_EQ(first.size(), 4u);
  // Six claims in all, each reminder once: the second store got the two left, whether it skipped
  // the open claims or waited for their commit.
  EXPECT_EQ(claimed.size(), 6u);
  EXPECT_EQ(std::set<Id>(claimed.begin(), claimed.end()).size(), 6u) << "one was claimed twice";
  // Nothing is left to claim afterwards.
  EXPECT_TRUE(w([&](Tx& tx) { return tx.claim_due_reminders(t(-60), t(60), 10); }).empty());
}

// A subscription upsert with an endpoint already held by the same user replaces its keys. One held
// by another user is refused. push_failed answers true when the endpoint failed since before the
// cut-off and is then removed.
TEST_P(StoreContract, PushEndpointsKeepTheirOwnerAndGoAfterFailingLong) {
  User a = user("a@x.io"), b = user("b@x.io");
  auto sub = [&](Id owner, const std::string& endpoint, const std::string& key) {
    return w([&](Tx& tx) {
      return tx.upsert_push_subscription({0, owner, endpoint, key, "auth", t(0)});
    });
  };
  auto list = [&](Id owner) {
    return store->read([&](Tx& tx) { return tx.list_push_subscriptions(owner); });
  };
  EXPECT_TRUE(sub(a.id, "https://p.example/a", "k1"));
  EXPECT_TRUE(sub(b.id, "https://p.example/b", "k1"));
  EXPECT_TRUE(sub(a.id, "https://p.example/a", "k2"));   // new keys, same owner
  // The endpoint stays with its first owner, and its keys stay as the first user last set them.
  EXPECT_FALSE(sub(b.id, "https://p.example/a", "k3"));  // never moves to another account
  ASSERT_EQ(list(a.id).size(), 1u);
  EXPECT_EQ(list(a.id)[0].p256dh, "k2");
  ASSERT_EQ(list(b.id).size(), 1u);

  Id as = list(a.id)[0].id, bs = list(b.id)[0].id;
  auto failed = [&](Id id, int at) {
    // The cut-off is one day before the failure time: a subscription is removed only once it has
    // failed for more than a day.
    return w([&](Tx& tx) { return tx.push_failed(id, t(at), t(at - 86400)); });
  };
  EXPECT_FALSE(failed(as, 0));
  EXPECT_FALSE(failed(bs, 0));
  // Failing since t(0), checked at 86400: the cut-off is t(0), which is not earlier, so it is
  // kept.
  EXPECT_FALSE(failed(as, 86400));  // failing since t(0): a day, not more
  w([&](Tx& tx) {
    tx.push_delivered(bs);  // Bob's came back: his day starts again
    return true;
  });
  // Delivery cleared the second user's failure, so failing at 86000 starts a new day from there.
  EXPECT_FALSE(failed(bs, 86000));
  // At 86401 the cut-off is t(1), later than the first failure at t(0), so the subscription goes.
  EXPECT_TRUE(failed(as, 86401));
  EXPECT_TRUE(list(a.id).empty());
  // The second user's failures started at 86000, after the cut-off t(1), so it stays.
  EXPECT_FALSE(failed(bs, 86401));
  EXPECT_EQ(list(b.id).size(), 1u);
}

// One push is queued per subscription of the reminder's owner. Listing is limited per user and in
// total. A claim counts an attempt and puts the push out of reach until its retry time.
TEST_P(StoreContract, PendingPushesAreSharedFairlyClaimedOnceAndRetriedWhenDue) {
  User a = user("a@x.io"), b = user("b@x.io");
  for (const auto& sub : {std::pair{a.id, "https://p.example/a1"},
                          {a.id, "https://p.example/a2"},
                          {b.id, "https://p.example/b"}})
    w([&](Tx& tx) {
      return tx.upsert_push_subscription({0, sub.first, sub.second, "k", "auth", t(0)});
    });
  // Ada has five reminders due before Bob's one: ten pushes ahead of his.
  auto remind = [&](Id owner, const std::string& title, int at) {
    Id id = task(owner, 20000, title);
    w([&](Tx& tx) {
      tx.queue_reminder_pushes({id, owner, title, t(at)}, "{\"body\":\"" + title + "\"}", t(at));
      return true;
    });
    return id;
  };
  // Five reminders times two subscriptions gives ten pushes for the first user, at t(0) to t(4);
  // the second user's one is at t(10).
  for (int i = 0; i < 5; ++i) remind(a.id, "a" + std::to_string(i), i);
  Id bobs = remind(b.id, "b", 10);
  auto due = [&](int at, int per_user, int limit) {
    return w([&](Tx& tx) { return tx.list_due_pushes(t(at), per_user, limit); });
  };
  // At most two per user and three in all. The second user's push is in the answer despite ten
  // older ones ahead of it.
  auto fair = due(60, 2, 3);
  ASSERT_EQ(fair.size(), 3u);
  EXPECT_EQ(fair[0].sub.user_id, a.id);
  EXPECT_EQ(fair[1].sub.user_id, a.id);
  EXPECT_EQ(fair[2].sub.user_id, b.id) << "Bob's push waited behind Ada's backlog";
  EXPECT_EQ(fair[2].task_id, bobs);
  EXPECT_EQ(fair[2].payload, "{\"body\":\"b\"}");
  EXPECT_EQ(fair[2].sub.endpoint, "https://p.example/b");
  EXPECT_EQ(fair[2].attempts, 0);
  // At t(5) only the first user's ten are due.
  EXPECT_EQ(due(5, 10, 100).size(), 10u) << "Bob's is not due yet";

  // Two processes race for one push: one wins. The claim counts the attempt.
  Id first = fair[0].id;
  auto other = open_store(db->url(), {.connections = 1});
  bool mine = false, theirs = false;
  std::thread racer;
  store->transact(Store::Mode::write, [&](Tx& tx) {
    // claim_push answers true when this caller won. Its third argument is when the push is due
    // again if the claim is never settled.
    mine = tx.claim_push(first, t(60), t(360));
    racer = std::thread([&] {
      other->transact(Store::Mode::write, [&](Tx& tx2) {
        theirs = tx2.claim_push(first, t(60), t(360));
        return true;
      });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return true;
  });
  racer.join();
  EXPECT_TRUE(mine);
  EXPECT_FALSE(theirs) << "one push claimed twice";
  auto ids = [](const std::vector<PendingPush>& list) {
    std::set<Id> out;
    for (const auto& p : list) out.insert(p.id);
    return out;
  };
  // Once claimed, the push is not listed at t(60), but it is listed again at t(360), the time set
  // by the claim.
  EXPECT_FALSE(ids(due(60, 100, 100)).count(first)) << "a claimed push is due again at once";
  EXPECT_TRUE(ids(due(360, 100, 100)).count(first)) << "a lost claim never comes back";

  // A failed attempt waits for its time; its count stays.
  w([&](Tx& tx) {
    // retry_push sets the next due time to t(500) and keeps the attempt count at 1.
    tx.retry_push(first, t(500));
    return true;
  });
  EXPECT_FALSE(ids(due(499, 100, 100)).count(first));
  auto again = due(500, 100, 100);
  auto it = std::find_if(again.begin(), again.end(), [&](auto& p) { return p.id == first; });
  ASSERT_NE(it, again.end());
  EXPECT_EQ(it->attempts, 1);

  // Delivered, dropped with its subscription, or too old: gone.
  w([&](Tx& tx) {
    tx.delete_push(first);
    // Forgets whichever of the first user's two endpoints is not the deleted push's, taking its
    // five queued pushes with it.
    tx.forget_push_endpoint(fair[0].sub.endpoint == "https://p.example/a1"
                                ? "https://p.example/a2"
                                : "https://p.example/a1");
    return true;
  });
  // Left: four pushes on the deleted push's endpoint, plus the second user's one.
  EXPECT_EQ(due(600, 100, 100).size(), 5u);  // four of Ada's and Bob's
  // Dropping pushes before t(10) removes the four queued for t(0) to t(4); the second user's push
  // at t(10) stays.
  EXPECT_EQ(w([&](Tx& tx) { return tx.drop_pushes_before(t(10)); }), 4);
  auto left = due(600, 100, 100);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].task_id, bobs);
}

// A connection the server dropped fails the transaction that meets it, as a StoreError, and is
// replaced: the store keeps working once the server is back.
TEST_P(StoreContract, ALostConnectionFailsOneTransactionAndIsReplaced) {
  // cut_connections drops the server-side connections. With two pooled connections, at least one
  // of the two reads must fail with StoreError. After that the store must read and write again.
  if (GetParam() != "postgres") GTEST_SKIP() << "SQLite has no server to lose";
  User a = user("a@x.io");
  db->cut_connections();
  int failed = 0;
  for (int i = 0; i < 2; ++i) {
    try {
      store->read([&](Tx& tx) { return tx.count_users(); });
    } catch (const StoreError&) {
      ++failed;
    }
  }
  EXPECT_GE(failed, 1);
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.find_user(a.id); })->id, a.id);
  EXPECT_EQ(w([&](Tx& tx) { return tx.create_category(a.id, "After", "Home", t(0)); }).name,
            "After");
}

// Search finds substrings of the normal form in every field, only among the caller's tasks,
// through the trigram index (three characters or more) and without it (fewer).
TEST_P(StoreContract, SearchFindsTheCallersTasksInEveryFieldRanked) {
  // Tasks matching one word sit in the title, the note, the cue and a step, plus a done one and
  // one that does not match. The second user's task holds the same words.
  const Id ada = user("ada@x.io").id;
  const Id bo = user("bo@x.io").id;
  const DayNumber today = 20000;
  // Replaces the note and cue, and the status unless it is empty, in one committed update.
  auto set = [&](Id owner, Id id, std::optional<std::string> note, std::optional<std::string> cue,
                 std::string status = "") {
    w([&](Tx& tx) {
      Task x = *tx.find_task(owner, id);
      x.note = std::move(note);
      x.cue = std::move(cue);
      if (!status.empty()) x.status = status;
      tx.update_task(x);
      return true;
    });
  };
  const Id title = task(ada, today + 3, "Call Mom about the کتاب", 0, false, 1);
  const Id note = task(ada, today - 1, "Errand", 0, false, 2);
  set(ada, note, "bring the book (کتاب) back", std::nullopt);
  const Id cue = task(ada, std::nullopt, "Inbox thing", 0, false, 3);
  set(ada, cue, std::nullopt, "when the kettle boils, open کتاب");
  const Id step = task(ada, today, "Study", 0, false, 4);
  w([&](Tx& tx) { return tx.add_step(step, "read کتاب chapter ۳", t(5)).id; });
  const Id done = task(ada, today, "Return کتاب", 0, false, 6);
  set(ada, done, std::nullopt, std::nullopt, "DONE");
  const Id other = task(ada, today, "Nothing to see", 0, false, 7);
  // Bo holds the same words: none of his tasks may show in Ada's answers, nor hers in his.
  const Id bos = task(bo, today, "کتاب of Bo, chapter 3", 0, false, 8);
  w([&](Tx& tx) { return tx.add_step(bos, "کتاب", t(9)).id; });

  auto search = [&](Id owner, const std::string& q, int limit = 50) {
    return ids(store->read([&](Tx& tx) { return tx.search_tasks(owner, q, today, limit); }));
  };
  // Open ones by distance from today (today, 1 day back, 3 days ahead), the inbox, then done.
  EXPECT_EQ(search(ada, "کتاب"), (std::vector<Id>{step, note, title, cue, done}));
  EXPECT_EQ(search(ada, "کتاب", 2), (std::vector<Id>{step, note}));
  EXPECT_EQ(search(bo, "کتاب"), (std::vector<Id>{bos}));
  // Digits in the normal form; a two-character query goes without the index.
  EXPECT_EQ(search(ada, "chapter 3"), (std::vector<Id>{step}));
  EXPECT_EQ(search(ada, "3"), (std::vector<Id>{step}));
  // Two-character queries take the path without the trigram index; both find "Mom" in the title.
  EXPECT_EQ(search(ada, "mo"), (std::vector<Id>{title}));
  EXPECT_EQ(search(ada, "om"), (std::vector<Id>{title}));
  // Characters that mean something to FTS5 or LIKE are plain text here.
  EXPECT_EQ(search(ada, "(کتاب)"), (std::vector<Id>{note}));
  // None of the tasks holds these characters literally, so "%", "_" and '"' do not act as
  // patterns.
  EXPECT_EQ(search(ada, "a%b"), (std::vector<Id>{}));
  EXPECT_EQ(search(ada, "e_r"), (std::vector<Id>{}));
  EXPECT_EQ(search(ada, "\"bo"), (std::vector<Id>{}));
  EXPECT_EQ(search(ada, "%"), (std::vector<Id>{}));
  // No match spans two fields: "study" is the title, "read" the step's first word.
  EXPECT_EQ(search(ada, "study read"), (std::vector<Id>{}));
  EXPECT_EQ(search(ada, "nothing"), (std::vector<Id>{other}));
  // A step's task, with its steps read in.
  auto found = store->read([&](Tx& tx) { return tx.search_tasks(ada, "chapter", today, 5); });
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0].steps.size(), 1u);
  EXPECT_EQ(found[0].steps[0].title, "read کتاب chapter ۳");
}

// Each write path updates the search text. This covers task update, step add, update, insert and
// delete, and task delete, so stale words stop matching.
TEST_P(StoreContract, SearchTextFollowsEveryWriteOfTheTaskAndItsSteps) {
  const Id ada = user("ada@x.io").id;
  const Id id = task(ada, 20000, "alpha");
  auto search = [&](const std::string& q) {
    return ids(store->read([&](Tx& tx) { return tx.search_tasks(ada, q, 20000, 10); }));
  };
  const std::vector<Id> it{id};
  const std::vector<Id> none;
  w([&](Tx& tx) {
    Task x = *tx.find_task(ada, id);
    x.title = "bravo";
    x.note = "charlie";
    tx.update_task(x);
    return true;
  });
  EXPECT_EQ(search("alpha"), none);
  EXPECT_EQ(search("bravo"), it);
  EXPECT_EQ(search("charlie"), it);
  TaskStep step = w([&](Tx& tx) { return tx.add_step(id, "delta", t(1)); });
  EXPECT_EQ(search("delta"), it);
  step.title = "echo";
  w([&](Tx& tx) {
    tx.update_step(id, step);
    return true;
  });
  EXPECT_EQ(search("delta"), none);
  EXPECT_EQ(search("echo"), it);
  w([&](Tx& tx) { return tx.insert_step(id, TaskStep{0, "foxtrot", false, 5, t(2)}); });
  EXPECT_EQ(search("foxtrot"), it);
  w([&](Tx& tx) { return tx.delete_step(id, step.id); });
  EXPECT_EQ(search("echo"), none);
  EXPECT_EQ(search("foxtrot"), it);
  w([&](Tx& tx) { return tx.delete_task(ada, id); });
  EXPECT_EQ(search("bravo"), none);
  // "fox" has three characters and uses the index, which must no longer hold the deleted task
  // either.
  EXPECT_EQ(search("fox"), none);
}

// Tasks written before search existed are found once the store has opened.
TEST_P(StoreContract, OpeningGivesEarlierTasksTheirSearchText) {
  // Builds a schema older than migration 15 with tasks and a step, then checks that opening the
  // store makes them searchable.
  TempDir old_dir;
  TestDatabase old(old_dir.path, GetParam() == "postgres" ? test_postgres_server() : "");
  const auto& all = GetParam() == "postgres" ? postgres_migrations() : sqlite_migrations();
  std::string sql =
      "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL);";
  for (const auto& m : all)
    if (m.version < 15)
      sql += std::string(m.sql) + ";INSERT INTO schema_migrations VALUES (" +
             std::to_string(m.version) + ", 0);";
  sql +=
      "INSERT INTO users (email, email_key, name, created_at) VALUES ('a@x.io', 'a@x.io', '', 0);"
      "INSERT INTO tasks (user_id, title, note, status, created_at, uid) VALUES "
      "(1, 'مسئولیت', NULL, 'INBOX', 0, 'u1'), (1, 'two', 'مدرسة', 'INBOX', 1, 'u2');"
      "INSERT INTO task_steps (task_id, title, position, created_at) VALUES (1, 'پنج ۵', 0, 0);";
  if (GetParam() == "postgres")
    postgres::Conn(old.url(), 2000).exec(sql.c_str());
  else
    sqlite::Conn(old.url().substr(std::strlen("sqlite:")), StoreOptions{}).exec(sql.c_str());

  auto migrated = open_store(old.url(), {.connections = 1});
  auto search = [&](const std::string& q) {
    return ids(migrated->read([&](Tx& tx) { return tx.search_tasks(1, q, 0, 10); }));
  };
  // Each query is spelt differently from the stored text and still finds it, so opening stored the
  // normal form of titles, notes and steps.
  EXPECT_EQ(search("مسیول"), (std::vector<Id>{1}));
  EXPECT_EQ(search("مدرسه"), (std::vector<Id>{2}));
  // The step's digit differs from the query's ASCII "5", and the step's task, id 1, is found.
  EXPECT_EQ(search("پنج 5"), (std::vector<Id>{1}));
}

// Routines and their copies, with a second person's routine in place: each reads only their
// own, a routine never has two open copies, and its due days count copies and skips.
TEST_P(StoreContract, RoutinesKeepOneOpenCopyAndTheirDueDays) {
  // Each user has a routine with the same rule. Copies are tasks carrying the routine id and the
  // due day.
  User a = user("a@x.io"), b = user("b@x.io");
  const DayNumber d = 20000;
  const std::string rule = R"({"anchor":"2024-10-04","every":1,"kind":"DAYS"})";
  Id ra = w([&](Tx& tx) { return tx.insert_routine({0, a.id, rule, t(0), std::nullopt}); });
  Id rb = w([&](Tx& tx) { return tx.insert_routine({0, b.id, rule, t(0), std::nullopt}); });
  auto copy = [&](Id owner, Id routine, DayNumber day, const std::string& status) {
    return w([&](Tx& tx) {
      Task x;
      x.user_id = owner;
      x.title = "water plants";
      x.day = day;
      x.status = status;
      x.created_at = t(0);
      x.routine_id = routine;
      x.routine_due = day;
      return tx.insert_task(x);
    });
  };
  Id done = copy(a.id, ra, d, "DONE");
  Id open = copy(a.id, ra, d + 1, "TODO");
  Id bobs = copy(b.id, rb, d - 3, "TODO");
  // A second open copy of one routine is refused by the database itself.
  EXPECT_ANY_THROW(copy(a.id, ra, d + 2, "TODO"));
  Task reopened = *store->read([&](Tx& tx) { return tx.find_task(a.id, done); });
  reopened.status = "TODO";
  EXPECT_ANY_THROW(w([&](Tx& tx) {
    tx.update_task(reopened);
    return 0;
  }));

  Task read = *store->read([&](Tx& tx) { return tx.find_task(a.id, open); });
  EXPECT_EQ(read.routine_id, ra);
  EXPECT_EQ(read.routine_due, d + 1);
  // Reading a copy brings in its routine's rule as repeat_rule.
  EXPECT_EQ(read.repeat_rule, rule);
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.find_open_copy(a.id, ra); }), open);
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.find_open_copy(b.id, ra); }), std::nullopt);
  EXPECT_FALSE(store->read([&](Tx& tx) { return tx.find_routine(b.id, ra); }));
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.list_routines(a.id); }).size(), 1u);

  // Missed copies: open, of a routine that repeats, before the day; never left behind.
  Id plain = task(a.id, d - 5, "plain");
  // A missed copy is open, of a repeating routine, and dated before the given day. At d + 2 the
  // copy at d + 1 is missed; at d + 1 it is not yet.
  EXPECT_EQ(ids(store->read([&](Tx& tx) { return tx.list_missed_copies(a.id, d + 2); })),
            (std::vector<Id>{open}));
  EXPECT_EQ(ids(store->read([&](Tx& tx) { return tx.list_missed_copies(a.id, d + 1); })),
            (std::vector<Id>{}));
  // Left behind lists the earlier plain task but not the routine's open copy.
  EXPECT_EQ(ids(store->read([&](Tx& tx) { return tx.list_left_behind(a.id, d + 5, 10); })),
            (std::vector<Id>{plain}));

  w([&](Tx& tx) {
    // A skip recorded under another user's id for this routine is not kept.
    tx.add_routine_skip(a.id, {ra, d + 3, t(1)});
    tx.add_routine_skip(b.id, {ra, d + 4, t(1)});  // not Bob's routine: nothing is kept
    return 0;
  });
  // From d on: the done copy at d, the open copy at d + 1 and the skip at d + 3, in day order.
  // From d + 2 only the skip is left.
  auto dues = store->read([&](Tx& tx) { return tx.list_routine_dues(a.id, ra, d); });
  ASSERT_EQ(dues.size(), 3u);
  EXPECT_EQ(dues[0].due, d);
  EXPECT_TRUE(dues[0].done);
  EXPECT_EQ(dues[1].due, d + 1);
  EXPECT_FALSE(dues[1].done);
  EXPECT_EQ(dues[2].due, d + 3);
  EXPECT_FALSE(dues[2].done);
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.list_routine_dues(a.id, ra, d + 2); }).size(), 1u);
  EXPECT_TRUE(store->read([&](Tx& tx) { return tx.list_routine_dues(b.id, ra, d); }).empty());
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.list_routine_skips(a.id); }).size(), 1u);
  EXPECT_TRUE(store->read([&](Tx& tx) { return tx.list_routine_skips(b.id); }).empty());

  // Another person cannot change or end the routine; its owner can, and the board moves.
  int64_t version = store->read([&](Tx& tx) { return tx.find_user(a.id)->board_version; });
  w([&](Tx& tx) {
    // The other user's rule change and ending reach nothing; the rule below is unchanged.
    tx.set_routine_rule(b.id, ra, "{}");
    tx.end_routine(b.id, ra, t(2));
    return 0;
  });
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.find_routine(a.id, ra); })->rule, rule);
  w([&](Tx& tx) {
    tx.end_routine(a.id, ra, t(3));
    return 0;
  });
  // Ending the routine raises the owner's board version.
  EXPECT_GT(store->read([&](Tx& tx) { return tx.find_user(a.id)->board_version; }), version);
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.find_routine(a.id, ra); })->ended_at, t(3));
  // A stopped routine's open copy is an ordinary task again: no rule, left behind like any.
  EXPECT_EQ(store->read([&](Tx& tx) { return tx.find_task(a.id, open); })->repeat_rule,
            std::nullopt);
  // With the routine ended, its open copy is no longer a missed copy. It is listed as left behind
  // after the older plain task.
  EXPECT_TRUE(store->read([&](Tx& tx) { return tx.list_missed_copies(a.id, d + 2); }).empty());
  EXPECT_EQ(ids(store->read([&](Tx& tx) { return tx.list_left_behind(a.id, d + 5, 10); })),
            (std::vector<Id>{plain, open}));
  // Bob's routine is untouched by all of it.
  EXPECT_EQ(ids(store->read([&](Tx& tx) { return tx.list_missed_copies(b.id, d); })),
            (std::vector<Id>{bobs}));
  // The other user's routine is not ended.
  EXPECT_FALSE(store->read([&](Tx& tx) { return tx.find_routine(b.id, rb); })->ended_at);
}

// Each test runs once per store, named "sqlite" or "postgres" after its parameter.
INSTANTIATE_TEST_SUITE_P(Stores, StoreContract, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

// Opening a database again applies nothing twice and keeps the data.
TEST_P(StoreContract, ReopeningKeepsDataAndSchema) {
  // Resetting the store closes it before a second store opens the same database. The count shows
  // the data was kept and no migration failed by running again.
  user("a@x.io");
  store.reset();
  auto again = open_store(db->url(), {.connections = 1});
  EXPECT_EQ(again->read([](Tx& tx) { return tx.count_users(); }), 1);
}

// An unknown scheme is refused with StoreError. connect_timeout=2 keeps the unreachable-server
// case short.
TEST(OpenStore, RefusesUnknownSchemesAndReportsUnreachableServers) {
  EXPECT_THROW(open_store("mysql://localhost/x", {.connections = 1}), StoreError);
  // Nothing listens on port 1.
  EXPECT_THROW(
      open_store("postgres://nobody@127.0.0.1:1/none?connect_timeout=2", {.connections = 1}),
      StoreError);
}

}  // namespace
}  // namespace quorvia::server
