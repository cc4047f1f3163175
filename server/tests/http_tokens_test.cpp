// Personal API tokens: each reaches exactly the routes its scopes name, on its owner's rows only,
// and stops the moment it is revoked.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "api/tokens.hpp"
#include "domain/access.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

using nlohmann::json;

struct Person {
  std::string name;
  std::string token;  // a session
  std::map<std::string, int64_t> ids;
  std::string task_uid;
};

// Fixture with two signed-in users. Each has one category, one task in that category, one step and
// a reminder, so tokens made for ada can be aimed at bob's rows.
class HttpTokens : public ::testing::Test {
 protected:
  // Both users are filled before every test, so each one owns rows with real ids.
  void SetUp() override {
    fill(ada);
    fill(bob);
  }

  // The category is made first because the task names its id; the step and the reminder hang off
  // the task's path. An ASSERT failing here leaves only fill, not the test, so later lookups may
  // still run.
  void fill(Person& p) {
    p.token = s.new_user(p.name + "@example.com");
    auto category = post(p, "/categories", {{"name", p.name + " work"}, {"icon", "Briefcase"}});
    auto task =
        post(p, "/tasks",
             {{"title", p.name + " task"}, {"day", "2026-12-14"}, {"category_id", category["id"]}});
    std::string at = "/tasks/" + std::to_string(task["id"].get<int64_t>());
    auto step = post(p, at + "/steps", {{"title", p.name + " step"}});
    // The reminder route answers 200 rather than 201, so it goes through call instead of post.
    ASSERT_EQ(call(p.token, "POST", at + "/reminder",
                   {{"remind_at", "2026-12-15T09:00:00.000Z"}, {"repeat", "NONE"}})
                  .status,
              200);
    // These keys are the ones concrete and the tests look up.
    p.ids["task"] = task["id"];
    p.ids["step"] = step["id"];
    p.ids["category"] = category["id"];
    p.task_uid = task["uid"];
  }

  // Paths are given without the "/api" prefix. The body defaults to JSON null.
  HttpResult call(const std::string& token, const std::string& method, const std::string& path,
                  const json& body = nullptr) {
    return s.call(method, "/api" + path, token, body);
  }
  // The reply is returned even when the status is not 201, so a failed create shows up later as a
  // missing field.
  json post(const Person& p, const std::string& path, const json& body) {
    auto r = call(p.token, "POST", path, body);
    EXPECT_EQ(r.status, 201) << path << " " << r.body;
    return r.json;
  }
  // An empty string comes back when the reply has no "token" field.
  std::string make_token(const Person& p, std::vector<std::string> scopes) {
    auto r = call(p.token, "POST", "/tokens", {{"name", "script"}, {"scopes", scopes}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json.value("token", "");
  }

  // A route's pattern with the person's own ids in it ("{}" after a step's place is the step).
  static std::string concrete(const std::string& pattern, const Person& p) {
    std::string out;
    std::string previous;
    // Example: "/tasks/{task}/steps/{}" with task 5 and step 9 gives "/tasks/5/steps/9". A "{}"
    // after any other segment becomes 999999, a row neither user owns.
    for (auto seg : split_path(pattern)) {
      std::string part(seg);
      if (part == "{task}")
        part = std::to_string(p.ids.at("task"));
      else if (part == "{}")
        part = std::to_string(previous == "steps"        ? p.ids.at("step")
                              : previous == "categories" ? p.ids.at("category")
                                                         : 999999);
      // The raw segment is kept, so a placeholder is read by the segment that precedes it in the
      // pattern.
      previous = std::string(seg);
      out += "/" + part;
    }
    return out;
  }

  TestServer s;
  Person ada{"ada", "", {}, ""};
  Person bob{"bob", "", {}, ""};
};

TEST_F(HttpTokens, EachScopeReachesExactlyItsRoutesAndEverythingElseIs403) {
  // A separate router with every route, used only to list the patterns. The requests themselves
  // still go through s.
  Router router;
  Api api(s.store(), [] { return quorvia::now(); });
  add_all_routes(router, api);

  std::map<std::string, std::string> tokens;
  // One token per scope, each holding only that scope.
  for (auto scope : kTokenScopes)
    tokens[std::string(scope)] = make_token(ada, {std::string(scope)});
  // Deletions run last, so the rows every other route names are still there.
  auto routes = router.routes();
  // stable_partition moves DELETE routes to the end and keeps the order within each group.
  std::stable_partition(routes.begin(), routes.end(),
                        [](const auto& r) { return r.method != "DELETE"; });
  int closed = 0, open = 0;
  for (const auto& route : routes) {
    const std::string path = concrete(route.pattern, ada);
    // Routes that need no sign-in take no notice of a token.
    if (call("", route.method, path).status != 401) continue;
    // No scope here means no token may use the route.
    auto needs = token_scope(route.method, route.pattern);
    for (const auto& [scope, token] : tokens) {
      // An empty object lets write routes parse a body. For the matching scope, any answer but 401
      // or 403 counts as reached, so 400 or 404 still pass.
      auto r = call(token, route.method, path, json::object());
      const std::string what = route.method + " " + route.pattern + " with " + scope;
      if (needs && *needs == scope) {
        ++open;
        EXPECT_NE(r.status, 403) << what << " " << r.body;
        EXPECT_NE(r.status, 401) << what << " " << r.body;
      } else {
        ++closed;
        EXPECT_EQ(r.status, 403) << what << " " << r.body;
        EXPECT_FALSE(r.message().empty()) << what;
      }
    }
  }
  // Every token route is hit once by its own scope's token, so open must equal the table's size.
  EXPECT_EQ(open, static_cast<int>(token_routes().size()))
      << "each route a token may use is in the router exactly once";
  EXPECT_GT(closed, 0);

  // The routes no token ever reaches include every way to the vault, the sessions, the
  // password, the profile, the tokens and the feeds.
  std::string all = make_token(ada, {"tasks:read", "tasks:write", "categories", "export"});
  for (auto [method, path] :
       std::initializer_list<std::pair<const char*, const char*>>{{"GET", "/vault/status"},
                                                                  {"GET", "/vault/items"},
                                                                  {"GET", "/vault/unlock-info"},
                                                                  {"GET", "/auth/sessions"},
                                                                  {"POST", "/auth/set-password"},
                                                                  {"PATCH", "/auth/profile"},
                                                                  {"GET", "/tokens"},
                                                                  {"POST", "/tokens"},
                                                                  {"GET", "/feeds"},
                                                                  {"POST", "/feeds"},
                                                                  {"POST", "/import"}}) {
    auto r = call(all, method, path, json::object());
    EXPECT_EQ(r.status, 403) << method << " " << path << " " << r.body;
  }
}

// The API description names the scope of every route a token reaches, and of no other.
TEST(TokenRoutes, AreTheOnesTheApiDescriptionGivesScopes) {
  // Replaces any "{...}" segment with "{}", so "{task}" and "{id}" compare equal across the table
  // and the document.
  auto unnamed = [](std::string_view path) {
    std::string out;
    for (auto seg : split_path(path))
      out += "/" + (seg.front() == '{' ? std::string("{}") : std::string(seg));
    return out;
  };
  std::set<std::string> table, described;
  for (const auto& r : token_routes())
    table.insert(std::string(r.method) + " " + unnamed(r.pattern) + " " + std::string(r.scope));
  auto doc = json::parse(openapi_document());
  ASSERT_TRUE(doc["components"]["securitySchemes"].contains("apiToken"));
  for (const auto& [path, item] : doc["paths"].items())
    for (const auto& [method, op] : item.items()) {
      // Operations without a security list are not token routes.
      if (!op.contains("security")) continue;
      for (const auto& requirement : op["security"])
        for (const auto& scope : requirement.value("apiToken", json::array())) {
          // OpenAPI keys methods in lower case; the table uses upper case.
          std::string upper = method;
          for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          described.insert(upper + " " + unnamed(path) + " " + scope.get<std::string>());
        }
    }
  // Set equality fails on a route missing from either side.
  EXPECT_EQ(described, table);
}

TEST_F(HttpTokens, ReachOnlyTheirOwnersRows) {
  std::string all = make_token(ada, {"tasks:read", "tasks:write", "categories", "export"});
  const std::string bobs = "/tasks/" + std::to_string(bob.ids["task"]);
  for (auto [method, path] : std::initializer_list<std::pair<std::string, std::string>>{
           {"GET", bobs + "/history"},
           {"GET", bobs + "/reminder"},
           {"GET", "/tasks/" + bob.task_uid + "/history"},
           {"PATCH", bobs},
           {"POST", bobs + "/complete"},
           {"PATCH", bobs + "/steps/" + std::to_string(bob.ids["step"])},
           {"DELETE", bobs},
           {"DELETE", "/categories/" + std::to_string(bob.ids["category"])}}) {
    // The title body would change a row if the route reached it. A 404 rather than 403 makes
    // another owner's row look absent.
    auto r = call(all, method, path, json{{"title", "taken"}});
    EXPECT_EQ(r.status, 404) << method << " " << path << " " << r.body;
  }
  for (const char* path :
       {"/tasks/week?start=2026-12-14", "/categories", "/export", "/export.ics"}) {
    auto r = call(all, "GET", path);
    ASSERT_EQ(r.status, 200) << path;
    // Names end in a space ("ada task"), so "ada " and "bob " match only the users' own rows.
    EXPECT_NE(r.body.find("ada "), std::string::npos) << path;
    EXPECT_EQ(r.body.find("bob "), std::string::npos) << path << " " << r.body;
  }
  // bob's own session still reaches his task, which was neither changed nor deleted.
  EXPECT_EQ(call(bob.token, "GET", bobs + "/history").status, 200) << "bob's task is untouched";
  EXPECT_EQ(call(bob.token, "GET", "/categories").json.size(), 1u);
}

TEST_F(HttpTokens, AreShownOnceKeptAsAHashAndListedWithTheirLastUse) {
  auto made = call(ada.token, "POST", "/tokens",
                   {{"name", " my script "}, {"scopes", {"export", "tasks:read"}}});
  ASSERT_EQ(made.status, 201) << made.body;
  const std::string token = made.json["token"];
  EXPECT_EQ(token.rfind("qv_", 0), 0u);
  // 256 bits in unpadded base64url take ceil(256 / 6) = 43 characters.
  EXPECT_EQ(token.size(), 3u + 43u) << "qv_ and 256 bits in base64url";
  EXPECT_EQ(made.json["name"], "my script");
  EXPECT_EQ(made.json["scopes"], json({"tasks:read", "export"}));
  // Only the hash is in the database.
  s.store().transact(Store::Mode::read, [&](Tx& tx) {
    EXPECT_TRUE(tx.find_api_token(token_hash(token)));
    EXPECT_FALSE(tx.find_api_token(token));
    return true;
  });

  // Fetches the list again on each call, so every check sees the current last use.
  auto listed = [&] { return call(ada.token, "GET", "/tokens").json.at(0); };
  EXPECT_FALSE(listed().contains("token"));
  EXPECT_TRUE(listed()["last_used_at"].is_null());
  ASSERT_EQ(call(token, "GET", "/tasks/inbox").status, 200);
  const json first_use = listed()["last_used_at"];
  // The first use stamps the current time.
  EXPECT_EQ(first_use, format_iso8601(s.now()));
  // Recorded at most once a minute.
  s.set_now(s.now() + std::chrono::seconds(30));
  ASSERT_EQ(call(token, "GET", "/tasks/inbox").status, 200);
  EXPECT_EQ(listed()["last_used_at"], first_use);
  // 61 s after the first use, the stamp moves to the new time.
  s.set_now(s.now() + std::chrono::seconds(31));
  ASSERT_EQ(call(token, "GET", "/tasks/inbox").status, 200);
  EXPECT_EQ(listed()["last_used_at"], format_iso8601(s.now()));
  EXPECT_TRUE(call(bob.token, "GET", "/tokens").json.empty()) << "bob sees none of ada's";

  // Refused bodies: no scopes, an unknown scope, a blank name, scopes as a string, and no name.
  for (const auto& bad :
       {json{{"name", "x"}, {"scopes", json::array()}}, json{{"name", "x"}, {"scopes", {"vault"}}},
        json{{"name", " "}, {"scopes", {"export"}}}, json{{"name", "x"}, {"scopes", "export"}},
        json{{"scopes", {"export"}}}})
    EXPECT_EQ(call(ada.token, "POST", "/tokens", bad).status, 400) << bad;
}

TEST_F(HttpTokens, RevokingStopsTheTokenAtOnceForEveryInstance) {
  std::string token = make_token(ada, {"tasks:read"});
  ASSERT_EQ(call(token, "GET", "/tasks/inbox").status, 200);
  Id id = call(ada.token, "GET", "/tokens").json.at(0)["id"];
  // Another user's delete gets 404, and the token keeps working.
  EXPECT_EQ(call(bob.token, "DELETE", "/tokens/" + std::to_string(id)).status, 404)
      << "only its owner revokes it";
  ASSERT_EQ(call(token, "GET", "/tasks/inbox").status, 200);
  ASSERT_EQ(call(ada.token, "DELETE", "/tokens/" + std::to_string(id)).status, 200);
  EXPECT_EQ(call(token, "GET", "/tasks/inbox").status, 401);
  // Nothing is remembered between requests: another process on the database refuses it too.
  auto other = open_store(s.db_url(), {.connections = 1});
  other->transact(Store::Mode::read, [&](Tx& tx) {
    EXPECT_FALSE(authenticate(tx, "Bearer " + token, s.now()));
    return true;
  });
  // Revoking a token leaves the owner's session signed in.
  EXPECT_EQ(call(ada.token, "GET", "/tasks/inbox").status, 200) << "the session is untouched";
}

}  // namespace
}  // namespace quorvia::server::testing
