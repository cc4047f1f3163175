// Two users with the same shape of board on one service: nothing one of them reads shows the
// other's rows, and nothing one of them writes reaches the other's rows, whichever ids they put
// in the URL. Each route is one row; a new resource is a new row.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

using nlohmann::json;

struct Person {
  std::string name;  // every title, name and user agent of theirs starts with it
  std::string remind_at;
  std::string token;
  // task, inbox, step, inbox_step, category, session, vault_item
  std::map<std::string, int64_t> ids;
  std::map<std::string, std::string> uids;  // task, inbox
};

class HttpCrossUser : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both make the same writes in the same order, so both end at the same board version: a
    // week cache that forgot the user would then hand one the other's week.
    fill(ada);
    fill(bob);
  }

  void fill(Person& p) {
    p.token = s.new_user(p.name + "@example.com");
    auto category = post(p, "/categories", {{"name", p.name + " work"}, {"icon", "Briefcase"}});
    auto task = post(
        p, "/tasks",
        {{"title", p.name + " draft"}, {"day", "2026-12-14"}, {"category_id", category["id"]}});
    std::string at = "/tasks/" + std::to_string(task["id"].get<int64_t>());
    EXPECT_EQ(call(p, "PATCH", at, {{"title", p.name + " task"}}).status, 200);  // a history row
    auto step = post(p, at + "/steps", {{"title", p.name + " step"}});
    EXPECT_EQ(
        call(p, "POST", at + "/reminder", {{"remind_at", p.remind_at}, {"repeat", "NONE"}}).status,
        200);
    auto inbox = post(p, "/tasks", {{"title", p.name + " someday"}});
    auto inbox_step = post(p, "/tasks/" + std::to_string(inbox["id"].get<int64_t>()) + "/steps",
                           {{"title", p.name + " inbox step"}});
    const std::string sealed = "AAECAwQFBgcICQoL.AAECAwQFBgcICQoLDA0ODw==";
    EXPECT_EQ(call(p, "POST", "/vault/setup",
                   {{"salt", "AAECAwQFBgcICQoLDA0ODw=="}, {"verifier_encrypted", sealed}})
                  .status,
              201);
    auto vault_item =
        post(p, "/vault/items",
             {{"type", "SITE"}, {"title", p.name + " mail"}, {"secret_encrypted", sealed}});
    p.token = s.login(p.name + "@example.com", "correct horse", p.name + " phone");
    auto sessions = call(p, "GET", "/auth/sessions").json;
    for (const auto& one : sessions)
      if (one["is_current"] == true) p.ids["session"] = one["id"].get<int64_t>();
    p.uids["task"] = task["uid"];
    p.uids["inbox"] = inbox["uid"];
    p.ids["task"] = task["id"].get<int64_t>();
    p.ids["inbox"] = inbox["id"].get<int64_t>();
    p.ids["step"] = step["id"].get<int64_t>();
    p.ids["inbox_step"] = inbox_step["id"].get<int64_t>();
    p.ids["category"] = category["id"].get<int64_t>();
    p.ids["vault_item"] = vault_item["id"].get<int64_t>();
    ASSERT_EQ(p.ids.size(), 7u);
  }

  HttpResult call(const Person& p, const std::string& method, const std::string& path,
                  const json& body = nullptr) {
    return s.call(method, "/api" + path, p.token, body);
  }
  json post(const Person& p, const std::string& path, const json& body) {
    auto r = call(p, "POST", path, body);
    EXPECT_EQ(r.status, 201) << path << " " << r.body;
    return r.json;
  }

  // "{my:task}" is the caller's own id, "{their:step}" the other person's, "{their:uid:task}"
  // the uid of the other person's task.
  static std::string fill_in(std::string text, const Person& me, const Person& them) {
    for (auto [prefix, who] : {std::pair{"{my:", &me}, std::pair{"{their:", &them}}) {
      for (size_t at; (at = text.find(prefix)) != std::string::npos;) {
        size_t end = text.find('}', at);
        std::string key = text.substr(at + std::strlen(prefix), end - at - std::strlen(prefix));
        std::string value;
        if (key.rfind("uid:", 0) == 0 && who->uids.count(key.substr(4)))
          value = who->uids.at(key.substr(4));
        else if (who->ids.count(key))
          value = std::to_string(who->ids.at(key));
        else
          throw std::invalid_argument("no id named " + key);
        text.replace(at, end - at + 1, value);
      }
    }
    return text;
  }

  TestServer s;
  Person ada{"ada", "2026-12-15T09:41:00.000Z", "", {}, {}};
  Person bob{"bob", "2026-12-15T17:23:00.000Z", "", {}, {}};
};

// Every read a user can make, with their own ids in the URL.
const char* const kReads[] = {
    "/tasks/week?start=2026-12-14",  // tasks, their steps and reminders
    "/tasks/week",
    "/tasks/inbox",
    "/auth/sessions",
    "/categories",
    "/tasks/{my:task}/history",
    "/tasks/{my:uid:task}/history",
    "/tasks/{my:task}/reminder",
    "/vault/items",
    "/export",      // the whole board, history and vault
    "/export.ics",  // open tasks with a day
    "/reminders?from=2026-12-15T00:00:00Z&to=2026-12-16T00:00:00Z",
};

// Something of the reader's own must be in the answer, so an empty one can't pass for a clean one.
bool shows(const std::string& body, const Person& p) {
  return body.find(p.name + " ") != std::string::npos ||
         body.find(p.remind_at) != std::string::npos;
}

// Every write with the other person's ids in it: on its own, or under the writer's own task.
// Writes to a child that only the task names (the reminder) touch the writer's own row.
struct Write {
  const char* method;
  const char* path;
  const char* body;
  int status;
};
const Write kWrites[] = {
    {"PATCH", "/tasks/{my:task}/steps/{their:step}", R"({"done": true})", 404},
    {"PATCH", "/tasks/{my:task}/steps/{their:step}", R"({"title": "taken"})", 404},
    {"DELETE", "/tasks/{my:task}/steps/{their:step}", "", 404},
    {"DELETE", "/tasks/{my:inbox}/steps/{their:inbox_step}", "", 404},
    {"POST", "/tasks/{my:task}/reminder", R"({"remind_at": "2026-12-20T08:00:00Z"})", 200},
    {"DELETE", "/tasks/{my:task}/reminder", "", 200},
    {"PATCH", "/tasks/{my:task}", R"({"category_id": {their:category}})", 400},
    {"POST", "/tasks", R"({"title": "x", "category_id": {their:category}})", 400},
    {"DELETE", "/auth/sessions/{their:session}", "", 404},
    {"DELETE", "/categories/{their:category}", "", 404},
    {"PATCH", "/tasks/{their:task}", R"({"title": "taken"})", 404},
    {"PATCH", "/tasks/{their:inbox}", R"({"day": "2026-12-14"})", 404},
    {"POST", "/tasks/{their:task}/complete", "", 404},
    {"POST", "/tasks/{their:task}/uncomplete", "", 404},
    {"POST", "/tasks/{their:task}/migrate", "", 404},
    {"POST", "/tasks/{their:task}/start", "", 404},
    {"POST", "/tasks/{their:task}/stop", "{}", 404},
    {"POST", "/tasks/{their:task}/breakdown", "", 404},
    {"GET", "/tasks/{their:task}/history", "", 404},
    {"GET", "/tasks/{their:task}/reminder", "", 404},
    {"POST", "/tasks/{their:task}/reminder", R"({"remind_at": "2026-12-20T08:00:00Z"})", 404},
    {"DELETE", "/tasks/{their:task}/reminder", "", 404},
    {"POST", "/tasks/{their:task}/steps", R"({"title": "planted"})", 404},
    {"PATCH", "/tasks/{their:task}/steps/{their:step}", R"({"done": true})", 404},
    {"DELETE", "/tasks/{their:task}/steps/{their:step}", "", 404},
    {"DELETE", "/tasks/{their:task}", "", 404},
    {"DELETE", "/tasks/{their:inbox}", "", 404},
    {"PATCH", "/tasks/999999", R"({"title": "nobody's"})", 404},
    {"PATCH", "/vault/items/{their:vault_item}",
     R"({"secret_encrypted": "AAECAwQFBgcICQoL.AAECAwQFBgcICQoLDA0ODw=="})", 404},
    {"DELETE", "/vault/items/{their:vault_item}", "", 404},
};

TEST_F(HttpCrossUser, ReadsShowOnlyTheReadersRows) {
  for (int round = 0; round < 2; ++round) {  // the second round is served from the week cache
    for (const char* path : kReads) {
      for (auto [me, them] : {std::pair{&ada, &bob}, std::pair{&bob, &ada}}) {
        auto r = call(*me, "GET", fill_in(path, *me, *them));
        ASSERT_EQ(r.status, 200) << me->name << " " << path << " " << r.body;
        EXPECT_TRUE(shows(r.body, *me)) << me->name << " " << path << " " << r.body;
        EXPECT_FALSE(shows(r.body, *them)) << me->name << " " << path << " " << r.body;
      }
    }
  }
}

TEST_F(HttpCrossUser, WritesWithTheOtherUsersIdsLeaveTheirRowsAlone) {
  std::map<std::string, std::string> before;
  for (const char* path : kReads) before[path] = call(ada, "GET", fill_in(path, ada, bob)).body;

  // The other person's task, by id or by uid, is answered as an unknown one is, word for word.
  const std::string unknown = call(bob, "PATCH", "/tasks/999999", json{{"title", "x"}}).body;
  EXPECT_EQ(
      call(bob, "PATCH", "/tasks/00000000-0000-4000-8000-000000000000", json{{"title", "x"}}).body,
      unknown);
  // Each write twice where a task is in its path: by the task's id, then by its uid.
  for (const auto& w : kWrites) {
    std::vector<std::string> paths{w.path};
    std::string by_uid = w.path;
    for (const char* who : {"/tasks/{my:", "/tasks/{their:"})
      if (by_uid.rfind(who, 0) == 0) by_uid.insert(std::strlen(who), "uid:");
    if (by_uid != w.path) paths.push_back(by_uid);
    for (const auto& pattern : paths) {
      std::string path = fill_in(pattern, bob, ada);
      json body = *w.body ? json::parse(fill_in(w.body, bob, ada)) : json();
      auto r = call(bob, w.method, path, body);
      EXPECT_EQ(r.status, w.status) << w.method << " " << pattern << " " << r.body;
      if (r.status >= 400) {
        EXPECT_FALSE(r.message().empty()) << w.method << " " << pattern;
      }
      if (pattern.rfind("/tasks/{their:", 0) == 0) {
        EXPECT_EQ(r.body, unknown) << pattern;
      }
    }
  }

  for (const char* path : kReads)
    EXPECT_EQ(call(ada, "GET", fill_in(path, ada, bob)).body, before[path]) << path;
}

}  // namespace
}  // namespace quorvia::server::testing
