// Private calendar feeds: read without a sign-in by whoever holds the address, showing only
// what the feed's scope names, answering conditional requests, and dead the moment the address
// is rotated or the feed deleted.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

using nlohmann::json;

// A reader of RFC 5545 written for these tests alone (the browser tests read the same feeds with
// a published parser): unfolds lines, splits name, parameters and value, and undoes TEXT escapes.
struct Event {
  // A property that appears again in the same event replaces the earlier value.
  std::map<std::string, std::string> props;  // name (without parameters) → value, unescaped
  std::string get(const std::string& name) const {
    auto it = props.find(name);
    return it == props.end() ? "" : it->second;
  }
};

// \n and \N become a newline, and any other escaped character stands for itself, so "\," gives
// ",". A backslash at the very end is kept.
std::string unescape(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      char c = v[++i];
      out += (c == 'n' || c == 'N') ? '\n' : c;
    } else {
      out += v[i];
    }
  }
  return out;
}

std::vector<Event> parse_calendar(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "every line ends in CRLF";
    if (end == std::string::npos) break;
    std::string line = text.substr(at, end - at);
    // The 75-octet limit is checked on physical lines, before they are joined.
    EXPECT_LE(line.size(), 75u) << line;
    // A line that starts with a space continues the one before it, without that space.
    if (!line.empty() && line[0] == ' ' && !lines.empty())
      lines.back() += line.substr(1);
    else
      lines.push_back(line);
    at = end + 2;
  }
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return {};
  EXPECT_EQ(lines.front(), "BEGIN:VCALENDAR");
  EXPECT_EQ(lines.back(), "END:VCALENDAR");
  std::vector<Event> events;
  // VCALENDAR is depth 1 and VEVENT depth 2. Properties are kept only at depth 2, so
  // calendar-level lines are ignored and a nested component at depth 3 cannot overwrite an event's
  // values.
  int depth = 0;
  for (const auto& l : lines) {
    size_t colon = l.find(':');
    // When there is no colon, npos + 1 wraps to 0, and the value becomes the whole line.
    std::string head = l.substr(0, colon), value = l.substr(colon + 1);
    std::string name = head.substr(0, head.find(';'));
    if (name == "BEGIN") {
      ++depth;
      if (value == "VEVENT") events.emplace_back();
    } else if (name == "END") {
      --depth;
    } else if (depth == 2 && !events.empty()) {
      events.back().props[name] = unescape(value);
    }
  }
  // Depth is back at 0 only if every BEGIN has a matching END.
  EXPECT_EQ(depth, 0);
  return events;
}

// A set, so the comparison ignores order, and equal summaries count once.
std::set<std::string> summaries(const std::vector<Event>& events) {
  std::set<std::string> out;
  for (const auto& e : events) out.insert(e.get("SUMMARY"));
  return out;
}

class HttpFeeds : public ::testing::Test {
 protected:
  void SetUp() override {
    // Today is fixed so the next14 window, 12-14 through 12-27, does not depend on the date of the
    // run.
    s.set_today("2026-12-14");
    ada = s.new_user("ada@example.com");
    bob = s.new_user("bob@example.com");
    // Both users get the same board: tasks today, on the 16th (marked important) and in 2027, a
    // dayless inbox task, a task completed by its uid and one vault item.
    for (const std::string& who : {std::string("ada"), std::string("bob")}) {
      const std::string& token = who == "ada" ? ada : bob;
      add(token, {{"title", who + " today"}, {"day", "2026-12-14"}});
      add(token, {{"title", who + " big, one"}, {"day", "2026-12-16"}, {"is_important", true}});
      add(token, {{"title", who + " far off"}, {"day", "2027-01-20"}});
      add(token, {{"title", who + " someday"}});  // the inbox: no day, never in a feed
      auto done = add(token, {{"title", who + " finished"}, {"day", "2026-12-15"}});
      EXPECT_EQ(
          call(token, "POST", "/api/tasks/" + done["uid"].get<std::string>() + "/complete").status,
          200);
      const std::string sealed = "AAECAwQFBgcICQoL.AAECAwQFBgcICQoLDA0ODw==";
      EXPECT_EQ(call(token, "POST", "/api/vault/setup",
                     {{"salt", "AAECAwQFBgcICQoLDA0ODw=="}, {"verifier_encrypted", sealed}})
                    .status,
                201);
      EXPECT_EQ(call(token, "POST", "/api/vault/items",
                     {{"type", "SITE"}, {"title", who + " vault"}, {"secret_encrypted", sealed}})
                    .status,
                201);
    }
  }

  HttpResult call(const std::string& token, const std::string& method, const std::string& path,
                  const json& body = nullptr, Headers extra = {}) {
    return s.call(method, path, token, body, std::move(extra));
  }
  json add(const std::string& token, const json& task) {
    auto r = call(token, "POST", "/api/tasks", task);
    EXPECT_EQ(r.status, 201) << r.body;
    // A single map for both users is enough, because every title starts with its owner's name.
    uids[task["title"]] = r.json.value("uid", "");
    return r.json;
  }
  json make_feed(const std::string& token, const std::string& scope, bool titles = true) {
    auto r = call(token, "POST", "/api/feeds",
                  {{"name", "phone"}, {"scope", scope}, {"show_titles", titles}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json;
  }
  // Reads with an empty token, because a feed address needs no sign-in.
  HttpResult read(const std::string& path, Headers extra = {}) {
    return call("", "GET", path, nullptr, std::move(extra));
  }

  TestServer s;
  std::string ada, bob;
  std::map<std::string, std::string> uids;  // by title
};

TEST_F(HttpFeeds, ShowWhatTheirScopeNamesAndNothingElse) {
  struct Case {
    const char* scope;
    bool titles;
    std::set<std::string> shown;
  };
  // The 2027 task is outside next14. With titles hidden, the four planned tasks give only three
  // summaries, since today's task and the 2027 task both read "Task" and the set keeps one.
  const Case cases[] = {
      {"planned", true, {"ada today", "ada big, one", "ada far off", "\u2713 ada finished"}},
      {"important", true, {"ada big, one"}},
      {"next14", true, {"ada today", "ada big, one", "\u2713 ada finished"}},
      {"planned", false, {"Task", "Important task", "\u2713 Task"}},
  };
  for (const auto& c : cases) {
    auto feed = make_feed(ada, c.scope, c.titles);
    ASSERT_TRUE(feed.contains("path")) << feed;
    auto r = read(feed["path"]);
    ASSERT_EQ(r.status, 200) << c.scope << " " << r.body;
    EXPECT_EQ(r.header("Content-Type"), "text/calendar; charset=utf-8");
    auto events = parse_calendar(r.body);
    EXPECT_EQ(summaries(events), c.shown) << c.scope << " titles " << c.titles << "\n" << r.body;
    // Neither the other person, nor the vault, nor the inbox; titles hidden means hidden.
    for (const char* never : {"bob ", "vault", "someday"})
      EXPECT_EQ(r.body.find(never), std::string::npos) << c.scope << " " << never;
    // (Looked for outside the UIDs: a uid's hex digits may spell anything short.)
    if (!c.titles) {
      // Hidden titles mean that no property except UID may contain ada.
      for (const auto& e : events)
        for (const auto& [name, value] : e.props)
          EXPECT_TRUE(name == "UID" || value.find("ada") == std::string::npos) << name << value;
    }
    for (const auto& e : events) {
      // The done flag is TRUE exactly when the summary starts with the check mark.
      EXPECT_EQ(e.get("X-QUORVIA-DONE") == "TRUE", e.get("SUMMARY").starts_with("\u2713"));
      EXPECT_FALSE(e.get("DTSTART").empty());
    }
  }
  // Stable UIDs: each event's is its task's own uid, across edits and moves.
  auto feed = make_feed(ada, "planned");
  // Reads the feed again on each call and returns an empty string when no event has that title.
  auto uid_of = [&](const std::string& title) {
    for (const auto& e : parse_calendar(read(feed["path"]).body))
      if (e.get("SUMMARY") == title) return e.get("UID");
    return std::string();
  };
  // An event's UID is its task's uid followed by "@quorvia".
  EXPECT_EQ(uid_of("ada today"), uids["ada today"] + "@quorvia");
  for (const json& change : {json{{"title", "ada moved"}}, json{{"day", "2026-12-18"}}})
    ASSERT_EQ(call(ada, "PATCH", "/api/tasks/" + uids["ada today"], change).status, 200) << change;
  EXPECT_EQ(uid_of("ada moved"), uids["ada today"] + "@quorvia");
}

TEST_F(HttpFeeds, AnswerConditionalRequestsWithTheirETagAndLastModified) {
  const std::string path = make_feed(ada, "planned")["path"];
  auto first = read(path);
  ASSERT_EQ(first.status, 200);
  const std::string etag = first.header("ETag"), modified = first.header("Last-Modified");
  EXPECT_FALSE(etag.empty());
  EXPECT_FALSE(modified.empty());
  EXPECT_EQ(first.header("Cache-Control"), "private, no-cache");

  // Five minutes pass with no change and Last-Modified stays the same, so it follows the board and
  // not the clock.
  s.set_now(s.now() + std::chrono::minutes(5));
  auto again = read(path);
  EXPECT_EQ(again.body, first.body) << "the same board reads the same";
  EXPECT_EQ(again.header("Last-Modified"), modified);
  // An exact ETag, the Last-Modified date and a list that holds the weak form of the ETag each get
  // 304 with an empty body, and the 304 repeats the ETag.
  for (const Headers& h :
       {Headers{{"If-None-Match", etag}}, Headers{{"If-Modified-Since", modified}},
        Headers{{"If-None-Match", "\"x\", W/" + etag}}}) {
    auto r = read(path, h);
    EXPECT_EQ(r.status, 304) << h[0].first;
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(r.header("ETag"), etag);
  }
  // A change to the board is a new ETag and a later Last-Modified.
  ASSERT_EQ(
      call(ada, "PATCH", "/api/tasks/" + uids["ada far off"], {{"title", "ada renamed"}}).status,
      200);
  // After the rename, the old ETag and the old date both get the full feed again.
  auto changed = read(path, {{"If-None-Match", etag}});
  EXPECT_EQ(changed.status, 200);
  EXPECT_NE(changed.header("ETag"), etag);
  EXPECT_NE(changed.header("Last-Modified"), modified);
  EXPECT_EQ(read(path, {{"If-Modified-Since", modified}}).status, 200);
  // Bob's board is not ada's feed.
  add(bob, {{"title", "bob new"}, {"day", "2026-12-14"}});
  // Bob's new task leaves ada's ETag unchanged.
  EXPECT_EQ(read(path, {{"If-None-Match", changed.header("ETag")}}).status, 304);
}

TEST_F(HttpFeeds, RotatedDeletedUnknownAndMalformedAddressesAre404) {
  auto feed = make_feed(ada, "planned");
  const std::string old_path = feed["path"];
  ASSERT_EQ(read(old_path).status, 200);
  const std::string id = std::to_string(feed["id"].get<int64_t>());
  // Bob gets 404 for ada's feed id, the same answer an unknown id gets.
  EXPECT_EQ(call(bob, "POST", "/api/feeds/" + id + "/rotate").status, 404) << "not bob's";
  EXPECT_EQ(call(bob, "DELETE", "/api/feeds/" + id).status, 404);
  auto rotated = call(ada, "POST", "/api/feeds/" + id + "/rotate");
  ASSERT_EQ(rotated.status, 200);
  const std::string new_path = rotated.json["path"];
  EXPECT_NE(new_path, old_path);
  auto gone = read(old_path);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(read(new_path).status, 200);
  ASSERT_EQ(call(ada, "DELETE", "/api/feeds/" + id).status, 200);
  EXPECT_EQ(read(new_path).status, 404);
  // Every wrong address gets the same answer.
  const std::string secret = new_path.substr(7, new_path.size() - 7 - 4);
  for (const std::string& wrong : std::vector<std::string>{
           old_path, new_path, "/feeds/" + std::string(43, 'A') + ".ics", "/feeds/x.ics", "/feeds/",
           "/feeds/" + secret, "/feeds/%00%ff.ics", "/feeds/" + std::string(300, 'a') + ".ics"}) {
    // Each wrong address gets the same status and body as the rotated one, so an answer never
    // tells which kind of wrong it was.
    auto r = read(wrong);
    EXPECT_EQ(r.status, 404) << wrong;
    EXPECT_EQ(r.body, gone.body) << wrong;
  }
  // The address needs no session, and a session's header changes nothing about it.
  EXPECT_EQ(call(ada, "GET", old_path).status, 404);
}

TEST_F(HttpFeeds, AreListedWithTheirLastUseAndLimitedPerFeed) {
  // The feed made second is listed first, and the address is left out of the list.
  auto one = make_feed(ada, "planned"), two = make_feed(ada, "important");
  auto list = call(ada, "GET", "/api/feeds");
  ASSERT_EQ(list.json.size(), 2u);
  EXPECT_FALSE(list.json[0].contains("path")) << "the address is shown once";
  EXPECT_EQ(list.json[0]["scope"], "important");
  EXPECT_TRUE(list.json[1]["last_used_at"].is_null());
  EXPECT_TRUE(call(bob, "GET", "/api/feeds").json.empty());

  // A feed allows 30 reads a minute. The read count sets last_used_at to the server's clock, and
  // the 31st read gets 429 with Retry-After of 60.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(read(one["path"]).status, 200) << i;
  EXPECT_EQ(call(ada, "GET", "/api/feeds").json[1]["last_used_at"], format_iso8601(s.now()));
  auto over = read(one["path"]);
  EXPECT_EQ(over.status, 429);
  EXPECT_EQ(over.header("Retry-After"), "60");
  EXPECT_EQ(read(two["path"]).status, 200) << "counted per feed";
  s.set_now(s.now() + std::chrono::seconds(61));
  EXPECT_EQ(read(one["path"]).status, 200);

  // An unknown scope, an empty name and a show_titles that is not a boolean are each refused with
  // 400.
  for (const json& bad :
       {json{{"name", "x"}, {"scope", "all"}}, json{{"name", ""}, {"scope", "planned"}},
        json{{"name", "x"}, {"scope", "planned"}, {"show_titles", "no"}}})
    EXPECT_EQ(call(ada, "POST", "/api/feeds", bad).status, 400) << bad;
}

}  // namespace
}  // namespace quorvia::server::testing
