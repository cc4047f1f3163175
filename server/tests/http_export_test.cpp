// A user's download of their own data: the whole board as JSON, open tasks as iCalendar.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <sstream>

#include "api/ical.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

using nlohmann::json;

// Comma, semicolon and backslash each gain a backslash; CRLF, a lone LF and a lone CR each become
// one \n; a tab survives, while another control byte such as bell is removed; non-ASCII text
// passes through unchanged.
TEST(Ical, EscapesTextValues) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"a,b;c\\d", "a\\,b\\;c\\\\d"},
      {"two\nlines", "two\\nlines"},
      {"crlf\r\nonce", "crlf\\nonce"},
      {"lone\rcr", "lone\\ncr"},
      {"tab\tkept, bell\a dropped", "tab\tkept\\, bell dropped"},
      {"نان، شیر", "نان، شیر"},  // the Arabic comma is not a separator
  };
  for (const auto& c : cases) EXPECT_EQ(ical_escape(c.in), c.out) << c.in;
}

// Undoes folding as a calendar reader does: CRLF followed by one space joins the lines.
std::string unfold(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\r\n ") == 0) {
      // Adding two here and one more from the loop skips all three bytes, so "ab\r\n c" becomes
      // "abc".
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

// Splits on CRLF and drops the terminators; text after the last CRLF is not returned, and the
// check below fails instead.
std::vector<std::string> physical_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    out.push_back(text.substr(at, end - at));
  EXPECT_EQ(at, text.size()) << "text after the last CRLF";
  return out;
}

bool valid_utf8_start(const std::string& line) {
  // A byte of the form 10xxxxxx continues a character: for 0xA9, 0xA9 & 0xC0 is 0x80, so a line
  // starting with it is reported as split. An empty line counts as valid.
  return line.empty() || (static_cast<unsigned char>(line[0]) & 0xC0) != 0x80;
}

TEST(Ical, AllDayEventsEndTheNextDayOrLastOneDayOnTheLastDay) {
  // Builds a one-task calendar for the given day and returns only the lines between DTSTART and
  // SUMMARY, that is, the event's start and its end or duration.
  auto event = [](const char* day) {
    Task t;
    t.id = 1;
    t.title = "x";
    t.day = *parse_day_key(day);
    std::string text = tasks_calendar({t}, TimePoint{});
    auto from = text.find("DTSTART"), to = text.find("SUMMARY");
    return text.substr(from, to - from);
  };
  // DTEND is the next day and is exclusive, so 2026-12-31 ends on 2027-01-01 and the year rolls
  // over.
  EXPECT_EQ(event("2026-12-31"), "DTSTART;VALUE=DATE:20261231\r\nDTEND;VALUE=DATE:20270101\r\n");
  EXPECT_EQ(event("9999-12-30"), "DTSTART;VALUE=DATE:99991230\r\nDTEND;VALUE=DATE:99991231\r\n");
  // The day after has a five-digit year, which no calendar reads.
  EXPECT_EQ(event("9999-12-31"), "DTSTART;VALUE=DATE:99991231\r\nDURATION:P1D\r\n");
}

TEST(Ical, FoldsAtSeventyFiveOctetsWithoutSplittingCharacters) {
  std::string persian;
  for (int i = 0; i < 60; ++i) persian += "ش";  // two octets each
  // "SUMMARY:" is 8 octets, so 67 x's make exactly 75 and 68 make 76. Each Persian letter is two
  // octets, so those lines can only be folded correctly between letters.
  const std::string cases[] = {
      "SUMMARY:" + std::string(67, 'x'),   // exactly 75: no fold
      "SUMMARY:" + std::string(68, 'x'),   // 76: one fold
      "SUMMARY:" + std::string(300, 'y'),  // several folds
      "SUMMARY:x" + persian,               // a fold would land inside a character
      "SUMMARY:" + persian + persian,
  };
  for (const auto& line : cases) {
    std::string folded = ical_line(line);
    auto lines = physical_lines(folded);
    ASSERT_FALSE(lines.empty());
    // A line folds if and only if it is longer than 75 octets.
    EXPECT_EQ(lines.size() == 1, line.size() <= 75) << line;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), 75u) << line;
      if (i > 0) {
        // Each continuation line starts with one space, and the byte after that space must not be
        // a UTF-8 continuation byte.
        ASSERT_EQ(lines[i][0], ' ');
        EXPECT_TRUE(valid_utf8_start(lines[i].substr(1))) << "split character in " << line;
      }
    }
    // Unfolding must give back the input plus the single CRLF that ical_line appends.
    EXPECT_EQ(unfold(folded), line + "\r\n");
  }
}

// A title stored by an older version or edited in the database file may hold bytes that are not
// UTF-8; a run of continuation bytes has no character start to fold at, and must still fold.
TEST(Ical, FoldsARunOfBytesThatAreNotUtf8) {
  // None of these lines has a character start after the prefix, so only the 75-octet limit and the
  // exact round trip are checked.
  const std::string cases[] = {
      "SUMMARY:" + std::string(80, '\x80'),
      "SUMMARY:\xe0" + std::string(200, '\xbf'),
      "SUMMARY:" + std::string(70, 'x') + "\xf0" + std::string(100, '\x9f'),
  };
  for (const auto& line : cases) {
    std::string folded = ical_line(line);
    for (const auto& l : physical_lines(folded)) EXPECT_LE(l.size(), 75u);
    EXPECT_EQ(unfold(folded), line + "\r\n");
  }
}

// Binds one user's token to the shared server and puts "/api" in front of each path; task_path
// builds a task's URL from its numeric id.
struct Account {
  TestServer& s;
  std::string token;
  HttpResult call(const std::string& method, const std::string& path, const json& body = nullptr) {
    return s.call(method, "/api" + path, token, body);
  }
  json post(const std::string& path, const json& body) {
    auto r = call("POST", path, body);
    EXPECT_EQ(r.status, 201) << path << " " << r.body;
    return r.json;
  }
  std::string task_path(const json& task, const std::string& rest = "") {
    return "/tasks/" + std::to_string(task["id"].get<int64_t>()) + rest;
  }
};

const std::string kSealed = "AAECAwQFBgcICQoL.AAECAwQFBgcICQoLDA0ODw==";

class HttpExport : public ::testing::Test {
 protected:
  // Each user gets a category, a planned task with a note, a step and a reminder, a completed
  // task, a dayless inbox task, a task for next year and a vault holding one item.
  void SetUp() override {
    // The other user's board is full too, so leaks would show.
    for (Account* a : {&bob, &ada}) {
      // Every title and name begins with its owner's name, so the word bob anywhere in ada's
      // output shows a leak.
      const std::string me = a == &ada ? "ada" : "bob";
      auto category = a->post("/categories", {{"name", me + " errands"}, {"icon", "ShoppingCart"}});
      // The comma, semicolon and backslash in this title exercise the calendar's text escaping.
      auto planned = a->post("/tasks", {{"title", me + " buy milk, eggs; bread\\butter"},
                                        {"day", "2026-12-16"},
                                        {"category_id", category["id"]}});
      EXPECT_EQ(
          a->call("PATCH", a->task_path(planned), {{"note", me + " note\nsecond line"}}).status,
          200);
      a->post(a->task_path(planned, "/steps"), {{"title", me + " find bag"}});
      EXPECT_EQ(a->call("POST", a->task_path(planned, "/reminder"),
                        {{"remind_at", "2026-12-16T08:30:00Z"}, {"repeat", "NONE"}})
                    .status,
                200);
      auto done = a->post("/tasks", {{"title", me + " finished"}, {"day", "2026-12-15"}});
      EXPECT_EQ(a->call("POST", a->task_path(done, "/complete")).status, 200);
      a->post("/tasks", {{"title", me + " someday"}});
      a->post("/tasks", {{"title", me + " next year"}, {"day", "2027-01-04"}});
      EXPECT_EQ(a->call("POST", "/vault/setup",
                        {{"salt", "AAECAwQFBgcICQoLDA0ODw=="}, {"verifier_encrypted", kSealed}})
                    .status,
                201);
      a->post("/vault/items",
              {{"type", "SITE"}, {"title", me + " mail"}, {"secret_encrypted", kSealed}});
      if (a == &ada) planned_id = planned["id"];
    }
  }

  TestServer s;
  // Members are built in declaration order, so the server exists before either account asks it for
  // a user, and bob is registered before ada.
  Account bob{s, s.new_user("bob@example.com")};
  Account ada{s, s.new_user("ada@example.com")};
  // This is kept as JSON so that dump() gives the bare number for a URL.
  json planned_id;
};

TEST_F(HttpExport, JsonHoldsTheWholeBoardOfTheCallerOnly) {
  auto r = ada.call("GET", "/export");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("Cache-Control"), "no-store");
  EXPECT_EQ(r.body.find("bob"), std::string::npos) << r.body;

  const json& e = r.json;
  EXPECT_EQ(e["format"], "quorvia-export");
  EXPECT_EQ(e["user"]["email"], "ada@example.com");
  ASSERT_EQ(e["categories"].size(), 1u);
  std::vector<std::string> titles;
  for (const auto& t : e["tasks"]) titles.push_back(t["title"]);
  // This is not creation order: the tasks follow their days (12-15, 12-16, 2027-01-04), and the
  // dayless task comes last.
  EXPECT_EQ(titles, (std::vector<std::string>{"ada finished", "ada buy milk, eggs; bread\\butter",
                                              "ada next year", "ada someday"}));
  // In that order, index 1 is the planned task.
  const json& planned = e["tasks"][1];
  EXPECT_EQ(planned["note"], "ada note\nsecond line");
  EXPECT_EQ(planned["category"]["name"], "ada errands");
  EXPECT_EQ(planned["steps"][0]["title"], "ada find bag");
  // The reminder was sent without milliseconds and comes back with them.
  EXPECT_EQ(planned["reminder"]["remind_at"], "2026-12-16T08:30:00.000Z");
  std::vector<std::string> actions;
  for (const auto& h : planned["history"]) actions.push_back(h["action"]);
  ASSERT_FALSE(actions.empty());
  // Only the first action is pinned, because the note edit may add further history rows.
  EXPECT_EQ(actions.front(), "CREATED");
  EXPECT_EQ(e["tasks"][0]["status"], "DONE");

  // The vault exactly as stored: sealed, never opened.
  EXPECT_EQ(e["vault"]["salt"], "AAECAwQFBgcICQoLDA0ODw==");
  ASSERT_EQ(e["vault"]["items"].size(), 1u);
  EXPECT_EQ(e["vault"]["items"][0]["title"], "ada mail");
  EXPECT_EQ(e["vault"]["items"][0]["secret_encrypted"], kSealed);
}

TEST_F(HttpExport, CalendarHoldsTheCallersOpenTasksWithADayAsAllDayEvents) {
  auto r = ada.call("GET", "/export.ics");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("Content-Type"), "text/calendar; charset=utf-8");
  EXPECT_EQ(r.header("Cache-Control"), "no-store");
  EXPECT_EQ(r.body.find("bob"), std::string::npos) << r.body;
  // Every line ends in CRLF: no bare LF anywhere.
  for (size_t at = 0; (at = r.body.find('\n', at)) != std::string::npos; ++at)
    ASSERT_TRUE(at > 0 && r.body[at - 1] == '\r') << "bare LF at " << at;
  // Unfolding first lets a long property that was folded be read as one line.
  auto lines = physical_lines(unfold(r.body));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "BEGIN:VCALENDAR");
  EXPECT_EQ(lines.back(), "END:VCALENDAR");

  std::vector<std::string> summaries, starts;
  for (const auto& l : lines) {
    if (l.rfind("SUMMARY:", 0) == 0) summaries.push_back(l.substr(8));
    if (l.rfind("DTSTART", 0) == 0) starts.push_back(l);
  }
  // Neither the done task nor the inbox task is in it.
  EXPECT_EQ(summaries,
            (std::vector<std::string>{"ada buy milk\\, eggs\\; bread\\\\butter", "ada next year"}));
  EXPECT_EQ(starts, (std::vector<std::string>{"DTSTART;VALUE=DATE:20261216",
                                              "DTSTART;VALUE=DATE:20270104"}));
  const std::string text = unfold(r.body);
  // A task on 12-16 ends on 12-17; the note's newline appears as \n, and the reminder becomes an
  // absolute UTC trigger.
  EXPECT_NE(text.find("DTEND;VALUE=DATE:20261217\r\n"), std::string::npos);
  EXPECT_NE(text.find("DESCRIPTION:ada note\\nsecond line\r\n"), std::string::npos);
  EXPECT_NE(text.find("CATEGORIES:ada errands\r\n"), std::string::npos);
  EXPECT_NE(text.find("TRIGGER;VALUE=DATE-TIME:20261216T083000Z\r\n"), std::string::npos);
}

TEST_F(HttpExport, CalendarUidsStayTheSameAcrossExportsAndEdits) {
  // Collects the UID lines from a fresh export in document order.
  auto uids = [&] {
    std::vector<std::string> out;
    for (const auto& l : physical_lines(unfold(ada.call("GET", "/export.ics").body)))
      if (l.rfind("UID:", 0) == 0) out.push_back(l);
    return out;
  };
  auto before = uids();
  ASSERT_EQ(before.size(), 2u);
  EXPECT_NE(before[0], before[1]);
  for (const json& change : {json{{"title", "ada renamed"}}, json{{"day", "2026-12-18"}}})
    ASSERT_EQ(ada.call("PATCH", "/tasks/" + planned_id.dump(), change).status, 200) << change;
  // Moving the planned task to 12-18 keeps it ahead of 2027-01-04, so even the order of the UIDs
  // is unchanged.
  EXPECT_EQ(uids(), before);
}

// Eight unlock-info calls, one export and one more unlock-info use up ten in the minute. The
// eleventh call, an export, is refused, and so is the unlock-info after it, while bob's count is
// separate and 61 seconds later ada's exports are allowed again.
TEST_F(HttpExport, CountsAsAHandOutOfTheVaultVerifier) {
  // The export carries the verifier, so it draws on the same budget as unlock-info (10 a minute).
  for (int i = 0; i < 8; ++i) ASSERT_EQ(ada.call("GET", "/vault/unlock-info").status, 200);
  EXPECT_EQ(ada.call("GET", "/export").status, 200);
  EXPECT_EQ(ada.call("GET", "/vault/unlock-info").status, 200);
  auto over = ada.call("GET", "/export");
  EXPECT_EQ(over.status, 429);
  EXPECT_FALSE(over.message().empty());
  EXPECT_EQ(ada.call("GET", "/vault/unlock-info").status, 429);
  EXPECT_EQ(bob.call("GET", "/export").status, 200) << "counted per person";
  s.set_now(s.now() + std::chrono::seconds(61));
  EXPECT_EQ(ada.call("GET", "/export").status, 200);
}

TEST_F(HttpExport, OneExportPerPersonAtATime) {
  // A board large enough that parallel exports overlap.
  s.store().transact(Store::Mode::write, [](Tx& tx) {
    Id id = tx.find_user_by_email("ada@example.com")->user.id;
    for (int i = 0; i < 3000; ++i) {
      Task t;
      t.user_id = id;
      t.title = "bulk task " + std::to_string(i) + std::string(100, 'x');
      t.position = i;
      tx.insert_task(t);
    }
    return true;
  });
  std::vector<std::future<int>> runs;
  // With std::launch::async, each export runs on its own thread at the same time as the others.
  for (int i = 0; i < 6; ++i)
    runs.push_back(
        std::async(std::launch::async, [&] { return ada.call("GET", "/export").status; }));
  std::multiset<int> statuses;
  for (auto& r : runs) statuses.insert(r.get());
  EXPECT_GE(statuses.count(200), 1u);
  EXPECT_GE(statuses.count(429), 1u) << "every export ran at once";
  // No run may end with any status other than 200 or 429.
  EXPECT_EQ(statuses.count(200) + statuses.count(429), 6u);
  // One after another, each finds the turn free: it is let go before the answer ends. (A new
  // minute, so the exports above do not count against the vault's hand-out limit.)
  s.set_now(s.now() + std::chrono::minutes(2));
  // Eight exports in a row stay under the ten a minute they share with unlock-info, so a 429 here
  // could only come from a turn that was not released.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ada.call("GET", "/export").status, 200) << i;
}

// An empty token stands for no session, and the full /api path is used because the request goes to
// the server directly.
TEST_F(HttpExport, NeedsASignedInCaller) {
  for (const char* path : {"/api/export", "/api/export.ics"})
    EXPECT_EQ(s.call("GET", path, "").status, 401) << path;
}

}  // namespace
}  // namespace quorvia::server::testing
