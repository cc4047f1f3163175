// Step cleaning as a table, and the provider client against a fake provider on loopback.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/breakdown.hpp"
#include "fake_http.hpp"

using namespace quorvia::server;
using namespace quorvia::server::testing;
using json = nlohmann::json;
using Steps = std::vector<std::string>;

// Each case feeds one raw answer to clean_steps and names the step list it must yield; the label
// is streamed into the failure message, so a broken row is named.
TEST(AiBreakdown, CleanStepsTable) {
  const std::string long_line(201, 'x');
  // Kept only if the 200 cap counts characters: a byte count would drop this line along with
  // long_line, which has 201 characters.
  const std::string longest = std::string(199, 'y') + "\u00e9";  // 200 characters, 201 bytes
  struct Case {
    const char* what;
    std::string answer;
    Steps steps;
  };
  const Case cases[] = {
      {"plain lines",
       "Open the laptop\nFind the form\nFill in page one",
       {"Open the laptop", "Find the form", "Fill in page one"}},
      {"numbering of every kind",
       "1. Open\n2) Find\n(3) Fill\nStep 4: Send\n5 - Relax",
       {"Open", "Find", "Fill", "Send", "Relax"}},
      {"bullets, checkboxes and markup",
       "- **Open** the `laptop`\n* __Find__ it\n\u2022 Fill\n- [ ] Tick",
       {"Open the laptop", "Find it", "Fill", "Tick"}},
      {"talk around the list is dropped",
       "Sure! Here are your steps:\n\n1. Open\n2. Find\n3. Fill\n\nGood luck!",
       {"Open", "Find", "Fill"}},
      {"headings dropped", "## Steps\n### Before you start:\n- Open\n- Find", {"Open", "Find"}},
      {"duplicates dropped, first kept", "1. Call Bob.\n2. call bob\n3. Eat", {"Call Bob.", "Eat"}},
      {"at most seven", "a\nb\nc\nd\ne\nf\ng\nh\ni", {"a", "b", "c", "d", "e", "f", "g"}},
      {"over 200 characters dropped, 200 kept",
       long_line + "\n" + longest + "\nok",
       {longest, "ok"}},
      {"JSON array in a fence",
       "```json\n[\"1. Open\", \"Find\", 3, \"Fill\"]\n```",
       {"Open", "Find", "Fill"}},
      {"quotes and blank lines", "\"Open\"\n\n   \n\"Find\"", {"Open", "Find"}},
      {"empty", "", {}},
      {"a year is not numbering",
       "2024 taxes: gather receipts\n1999 was a year",
       {"2024 taxes: gather receipts", "1999 was a year"}},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_steps(c.answer), c.steps) << c.what;
}

namespace {

// Wraps content as the assistant message of a status-200 chat completion body, so each case only
// spells out the text the provider would say.
FakeAnswer completion(const std::string& content) {
  json body = {{"id", "x"},
               {"object", "chat.completion"},
               {"choices", json::array({{{"index", 0},
                                         {"message", {{"role", "assistant"}, {"content", content}}},
                                         {"finish_reason", "stop"}}})}};
  return {200, body.dump(), {}};
}

}  // namespace

TEST(AiBreakdown, ProviderAnswersAndFailures) {
  FakeAnswer next = completion("1. Open the file\n2. Read page one\n3. Write one line");
  // The handler captures next by reference and answers with whatever it holds when a request
  // arrives, so reassigning it in the loop below changes later answers without a new server.
  FakeHttp fake([&](const FakeRequest&) { return next; });
  // The 500 ms timeout is what makes the slow case fail: its answer is delayed 3000 ms.
  AiProvider ai({fake.url("/v1/"), "tiny-model", "sk-secret", std::chrono::milliseconds(500)});
  ASSERT_TRUE(ai.configured());

  auto good = ai.break_down("Write the report", std::string("due Friday"));
  ASSERT_TRUE(good.ok()) << good.error().message;
  EXPECT_EQ(good.value(), (Steps{"Open the file", "Read page one", "Write one line"}));
  // seen() keeps every request; back() is the one just made.
  auto sent = fake.seen().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/v1/chat/completions");
  EXPECT_EQ(sent.header("Authorization"), "Bearer sk-secret");
  json body = json::parse(sent.body);
  EXPECT_EQ(body["model"], "tiny-model");
  // The second message joins task and note with a newline; the check at the end shows the Note
  // line is left out when no note is given.
  EXPECT_EQ(body["messages"][1]["content"], "Task: Write the report\nNote: due Friday");

  struct Case {
    const char* what;
    FakeAnswer answer;
  };
  FakeAnswer slow = completion("1. a\n2. b\n3. c");
  slow.delay = std::chrono::milliseconds(3000);
  // Every failure, whether HTTP status, unparsable body, prose or a list that is too short, must
  // surface as bad_gateway with a message. Two steps are refused here while the three-step answer
  // above passes.
  const Case failures[] = {
      {"500", {500, R"({"error":{"message":"boom"}})", {}}},
      {"junk body", {200, "<html>hello</html>", {}}},
      {"not a list", completion("I can't help with that.")},
      {"too few steps", completion("1. Do it\n2. Done")},
      {"slow", slow},
  };
  for (const auto& c : failures) {
    next = c.answer;
    auto r = ai.break_down("Write the report", std::nullopt);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().kind, ErrorKind::bad_gateway) << c.what;
    EXPECT_FALSE(r.error().message.empty()) << c.what;
  }
  // Still the last request, from the slow case: it was sent even though its answer came too late.
  EXPECT_EQ(json::parse(fake.seen().back().body)["messages"][1]["content"],
            "Task: Write the report");
}

// Both a URL and a model are needed; the empty key in both calls shows it is not what is tested
// here.
TEST(AiBreakdown, NotConfiguredWithoutUrlOrModel) {
  EXPECT_FALSE(AiProvider({"", "m", "", {}}).configured());
  EXPECT_FALSE(AiProvider({"http://127.0.0.1:1/v1", "", "", {}}).configured());
}
