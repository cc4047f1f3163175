// GET /api/search over HTTP against a real service: the answer's shape, its ranges in the
// original text, whose tasks it holds, and the refusals.
#include <gtest/gtest.h>

#include "common/url.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

using nlohmann::json;

// Binds one user's token to a shared TestServer so a test can act as several people. The server is
// held by reference, so it must outlive every Person made from it.
struct Person {
  TestServer& s;
  std::string token;
  // Prefixes "/api" so tests can pass paths like "/tasks". The body defaults to null for reads.
  HttpResult call(const std::string& method, const std::string& path, const json& body = nullptr) {
    return s.call(method, "/api" + path, token, body);
  }
  // Returns the server's JSON for the new task. A status other than 201 is recorded as a failure
  // without stopping the test.
  json create(const json& body) {
    auto r = call("POST", "/tasks", body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json;
  }
  std::string path(const json& task) {
    return "/tasks/" + std::to_string(task["id"].get<int64_t>());
  }
  // Only the query is percent-encoded. The extra text is appended as is, so it must already start
  // with '&' and be encoded.
  HttpResult search(const std::string& q, const std::string& more = "") {
    return call("GET", "/search?q=" + percent_encode(q) + more);
  }
};

TEST(HttpSearch, HitsCarryTheTaskAndWhereItMatchedInUtf16Units) {
  TestServer s;
  s.set_today("2026-12-17");
  Person ada{s, s.new_user("ada@example.com")};
  Person bo{s, s.new_user("bo@example.com")};

  // "🎉 " takes three UTF-16 units before the word; the ZWNJ stays inside the marked range.
  const json party = ada.create({{"title", "🎉 Buy کتاب for می\u200cخواهم"}, {"day", "2026-12-18"}});
  ASSERT_EQ(ada.call("PATCH", ada.path(party), {{"note", "The کتاب is blue"}}).status, 200);
  const auto step = ada.call("POST", ada.path(party) + "/steps", {{"title", "order كتاب"}});
  ASSERT_EQ(step.status, 201) << step.body;
  const json done = ada.create({{"title", "Sold کتاب"}, {"day", "2026-12-17"}});
  ASSERT_EQ(ada.call("POST", ada.path(done) + "/complete").status, 200);
  const json inbox = ada.create({{"title", "کتابخانه"}});
  bo.create({{"title", "Bo's کتاب"}, {"day", "2026-12-17"}});

  // Typed with the Arabic kaf: the same word.
  auto r = ada.search("  كتاب ");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto& hits = r.json["hits"];
  // Bo's task never appears among Ada's hits. The expected order is the dated open task, then the
  // inbox task whose title only begins with the word, then the finished one.
  ASSERT_EQ(hits.size(), 3u) << r.body;
  EXPECT_EQ(hits[0]["task"]["id"], party["id"]);
  EXPECT_EQ(hits[1]["task"]["id"], inbox["id"]);
  EXPECT_EQ(hits[2]["task"]["id"], done["id"]);
  // The task is the same object the other reads answer, steps included.
  EXPECT_EQ(hits[0]["task"]["uid"], party["uid"]);
  ASSERT_EQ(hits[0]["task"]["steps"].size(), 1u);
  const json matches = hits[0]["matches"];
  const json step_id = step.json["id"];
  // Worked ranges: in the title the emoji takes two units and the space one, and "Buy " adds four,
  // so the word spans 7 to 11. "The " puts the note's match at 4 to 8, and "order " puts the
  // step's at 6 to 10.
  EXPECT_EQ(matches, json::parse(R"([{"field":"title","start":7,"end":11},)"
                                 R"({"field":"note","start":4,"end":8},)"
                                 R"({"field":"step","step_id":)" +
                                 step_id.dump() + R"(,"start":6,"end":10}])"))
      << matches.dump();
  EXPECT_EQ(hits[1]["matches"], json::parse(R"([{"field":"title","start":0,"end":4}])"));

  auto zwnj = ada.search("میخواهم");
  ASSERT_EQ(zwnj.json["hits"].size(), 1u) << zwnj.body;
  // In the title, 11 units after the word, " for " reaches 16. Two letters, the ZWNJ and five more
  // letters then end at 24, so a query typed without the ZWNJ still gets a range that covers it.
  EXPECT_EQ(zwnj.json["hits"][0]["matches"],
            json::parse(R"([{"field":"title","start":16,"end":24}])"));

  // Bo finds only his own; the limit cuts the ranked list.
  auto bos = bo.search("کتاب");
  ASSERT_EQ(bos.json["hits"].size(), 1u) << bos.body;
  EXPECT_EQ(bos.json["hits"][0]["task"]["title"], "Bo's کتاب");
  auto first = ada.search("کتاب", "&limit=1");
  ASSERT_EQ(first.json["hits"].size(), 1u);
  EXPECT_EQ(first.json["hits"][0]["task"]["id"], party["id"]);
  // A query of marks only asks for nothing.
  EXPECT_EQ(ada.search("\u0640\u064E").json, json::parse(R"({"hits":[]})"));
}

TEST(HttpSearch, RefusesBadQueriesAndStrangers) {
  TestServer s;
  Person ada{s, s.new_user("ada@example.com")};
  // 201 ASCII letters are refused, while 200 copies of a two-byte UTF-8 letter (400 bytes) are
  // accepted. So the length limit these cases expect counts characters, not bytes.
  const std::string long_query(201, 'a');
  const std::string long_persian = [] {
    std::string out;
    for (int i = 0; i < 200; ++i) out += "ک";
    return out;
  }();
  struct Case {
    std::string target;
    int status;
  };
  // Limits 1 through 50 are accepted, and 0, 51, non-numbers and empty values are refused. A
  // malformed percent escape is refused too.
  const std::vector<Case> cases = {
      {"/search", 400},
      {"/search?q=", 400},
      {"/search?q=%20%20", 400},
      {"/search?q=" + long_query, 400},
      {"/search?q=" + percent_encode(long_persian), 200},
      {"/search?q=a&limit=0", 400},
      {"/search?q=a&limit=51", 400},
      {"/search?q=a&limit=x", 400},
      {"/search?q=a&limit=", 400},
      {"/search?q=a&limit=50", 200},
      {"/search?q=%zz", 400},
  };
  // Every refused case must also carry a non-empty message, not just the 400 status.
  for (const auto& c : cases) {
    auto r = ada.call("GET", c.target);
    EXPECT_EQ(r.status, c.status) << c.target << " " << r.body;
    if (c.status == 400) {
      EXPECT_FALSE(r.message().empty()) << c.target;
    }
  }
  // A valid query sent with no token gets 401.
  EXPECT_EQ(s.call("GET", "/api/search?q=abc", "").status, 401);
}

}  // namespace
}  // namespace quorvia::server::testing
