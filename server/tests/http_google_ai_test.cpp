// Google sign-in and AI breakdown over HTTP: a real service, a fake Google key set and a fake AI
// provider on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "fake_http.hpp"
#include "test_keys.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

using nlohmann::json;

// The one message every refused Google token gets; RefusalsAre400WithOneSentence compares the
// whole body to it, so a foreign signature, a malformed token, a non-string token and a missing
// field all look the same to the caller.
const char* kRefused = "Google sign-in failed — try again.";

// The fake key endpoint is declared before the server, so it is constructed first and its url
// exists when the server's options lambda runs; swapping the two members would read an unbuilt
// FakeHttp.
struct GoogleSite {
  // Every request gets the same set of one key, test_rsa_key(0) under kid "k1"; a token signed
  // with any other key index still names "k1" but fails the signature check.
  FakeHttp google{[](const FakeRequest&) {
    return FakeAnswer{200, json{{"keys", json::array({test_rsa_key(0).jwk("k1")})}}.dump(), {}};
  }};
  // Two client ids are accepted; id_token always uses "desktop-id" as its audience, so the second
  // entry is the one these tokens match.
  TestServer s{[this] {
    ServerOptions o;
    o.api.google.jwks_url = google.url("/certs");
    o.api.google.client_ids = {"web-id", "desktop-id"};
    return o;
  }()};

  // The `key` argument picks the signing key (0 matches the published key). An empty `hd` means
  // the token carries no hd claim at all.
  std::string id_token(const std::string& sub, const std::string& email, bool verified, int key = 0,
                       const std::string& hd = "") {
    // Times come from the server's own clock, not the wall clock, so iat and exp stay valid
    // relative to the server even after a test moves its time.
    int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(s.now().time_since_epoch()).count();
    // iat is 5 seconds before the server's now and exp an hour after, so the token is current
    // whenever it is checked.
    json claims = {{"iss", "accounts.google.com"},
                   {"aud", "desktop-id"},
                   {"sub", sub},
                   {"email", email},
                   {"email_verified", verified},
                   {"name", "G " + sub},
                   {"iat", now - 5},
                   {"exp", now + 3600}};
    // The hd claim is left out rather than sent empty, so passing "" in a test means a token with
    // no Workspace domain.
    if (!hd.empty()) claims["hd"] = hd;
    return test_rsa_key(key).sign_jwt({{"alg", "RS256"}, {"kid", "k1"}}, claims);
  }
  // No bearer token is sent: Google sign-in is the caller's first request.
  HttpResult sign_in(const std::string& token) {
    return s.call("POST", "/api/auth/google", "", {{"id_token", token}});
  }
};

// Reads user.id from a sign-in answer; only meaningful on a success, since refusals carry just a
// message.
int64_t user_id(const HttpResult& r) { return r.json["user"]["id"].get<int64_t>(); }

}  // namespace

// Covers the three ways a sign-in resolves an account: by the Google subject, by linking a
// verified email, or by creating a new account.
TEST(HttpGoogle, FindsLinksOrCreatesAccounts) {
  GoogleSite g;
  g.s.new_user("bob@example.com");
  g.s.new_user("carol@example.com");
  // Bob's id comes from a password login, which relies on new_user accounts accepting "correct
  // horse".
  int64_t bob = g.s.call("POST", "/api/auth/login-password", "",
                         {{"email", "bob@example.com"}, {"password", "correct horse"}})
                    .json["user"]["id"];

  // A new Google user: a new account without a password.
  auto fresh = g.sign_in(g.id_token("g-new", "new@example.com", true));
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  EXPECT_FALSE(fresh.json["user"]["has_password"].get<bool>());
  EXPECT_EQ(fresh.json["user"]["email"], "new@example.com");
  // The access_token from the sign-in answer is used as a bearer token to prove it opens a real
  // session.
  auto profile = g.s.call("GET", "/api/auth/sessions", fresh.json["access_token"]);
  EXPECT_EQ(profile.status, 200) << "the answered token is a working session";
  // The same subject with a new email finds the same account, so the subject, not the email,
  // identifies a returning Google user.
  EXPECT_EQ(user_id(g.sign_in(g.id_token("g-new", "renamed@example.com", true))), user_id(fresh));

  // A verified email of an existing account in the token's Workspace domain links it, whatever
  // the case of the email.
  auto linked = g.sign_in(g.id_token("g-bob", "Bob@Example.com", true, 0, "example.com"));
  ASSERT_EQ(linked.status, 200) << linked.body;
  EXPECT_EQ(user_id(linked), bob);
  // has_password true shows this is Bob's existing password account, not a fresh one.
  EXPECT_TRUE(linked.json["user"]["has_password"].get<bool>());
  // From then on the subject finds it, even after the Google email changed.
  EXPECT_EQ(user_id(g.sign_in(g.id_token("g-bob", "bobby@example.com", true))), bob);
  // Another Google account claiming Bob's email can't take the account over.
  auto thief = g.sign_in(g.id_token("g-other", "bob@example.com", true));
  // A different subject claiming Bob's verified address gets 409: neither Bob's account nor a new
  // account with his email.
  EXPECT_EQ(thief.status, 409);

  // An unverified email never reaches Carol's account, nor takes her address.
  auto unverified = g.sign_in(g.id_token("g-carol?", "carol@example.com", false));
  // An unverified email still signs in, but only into a new account.
  ASSERT_EQ(unverified.status, 200) << unverified.body;
  int64_t carol = g.s.call("POST", "/api/auth/login-password", "",
                           {{"email", "carol@example.com"}, {"password", "correct horse"}})
                      .json["user"]["id"];
  EXPECT_NE(user_id(unverified), carol);
  // The new account stores no email, so the unverified address cannot occupy Carol's.
  EXPECT_TRUE(unverified.json["user"]["email"].is_null());
  // ...and Carol can still link her own Google account later.
  EXPECT_EQ(user_id(g.sign_in(g.id_token("g-carol", "carol@example.com", true, 0, "example.com"))),
            carol);
}

// Linking by email needs Google to run the address: a matching hd claim, or a gmail.com or
// googlemail.com address.
TEST(HttpGoogle, LinksAnExistingAccountOnlyForAddressesGoogleRuns) {
  GoogleSite g;
  std::string dave = g.s.new_user("dave@example.org");
  g.s.new_user("erin@gmail.com");
  g.s.new_user("finn@googlemail.com");
  // Google verified these addresses once, but another provider runs them: whoever opened the
  // Google account may not be their owner.
  for (const char* hd : {"", "other.example"}) {
    // "" sends no hd claim; "other.example" sends a domain that differs from the address's.
    auto r = g.sign_in(g.id_token("g-dave", "dave@example.org", true, 0, hd));
    EXPECT_EQ(r.status, 409) << hd;
    EXPECT_EQ(r.message(), "This email already has an account. Sign in with your password.");
  }
  // dave holds the session token new_user made; a session list of one shows the refused sign-ins
  // opened none.
  EXPECT_EQ(g.s.call("GET", "/api/auth/sessions", dave).json.size(), 1u) << "no session was added";
  for (const char* email : {"Erin@Gmail.com", "finn@googlemail.com"}) {
    // The subject is built from the email so each address has its own Google subject.
    auto r = g.sign_in(g.id_token(std::string("g-") + email, email, true));
    ASSERT_EQ(r.status, 200) << email << r.body;
    EXPECT_TRUE(r.json["user"]["has_password"].get<bool>()) << "the existing account";
  }
}

TEST(HttpGoogle, RefusalsAre400WithOneSentence) {
  GoogleSite g;
  // In order: a token signed by key 1, which the key set does not publish; a string that is not a
  // JWT; a number instead of a string; and a body without id_token.
  const json bodies[] = {
      {{"id_token", g.id_token("x", "x@example.com", true, 1)}},  // signed by a stranger
      {{"id_token", "not.a.jwt"}},
      {{"id_token", 42}},
      json::object(),
  };
  for (const auto& b : bodies) {
    auto r = g.s.call("POST", "/api/auth/google", "", b);
    EXPECT_EQ(r.status, 400) << b.dump();
    // The whole body is compared, so a refusal carries the message and nothing else.
    EXPECT_EQ(r.json, (json{{"message", kRefused}})) << b.dump();
  }
  // A server without Google client ids refuses every token the same way.
  TestServer plain;
  auto r = plain.call("POST", "/api/auth/google", "", {{"id_token", g.id_token("x", "", true)}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.message(), kRefused);
}

namespace {

// The fake provider answers every call with `next`, which starts as a 500, so a breakdown without
// a prior answer() fails. per_minute and provider are declared before the server, so both are set
// when the options lambda reads them.
struct AiSite {
  explicit AiSite(int per_minute = 6) : per_minute(per_minute) {}
  int per_minute;
  FakeAnswer next{500, "{}", {}};
  // The handler reads `next` on each call, so a test changes the provider's reply by assigning
  // `next` between requests.
  FakeHttp provider{[this](const FakeRequest&) { return next; }};
  TestServer s{[this] {
    ServerOptions o;
    // Points the service's AI settings at the fake provider's /v1 path.
    o.api.ai = {provider.url("/v1"), "tiny", "sk-test", std::chrono::seconds(5)};
    o.api.ai_breakdowns_per_minute = per_minute;
    return o;
  }()};
  // Two users are created so tests can check that one person's breakdowns never touch the other's
  // tasks.
  std::string ada = s.new_user("ada@example.com");
  std::string eve = s.new_user("eve@example.com");

  // Wraps the content in the chat-completions shape, choices[0].message.content, as the provider's
  // 200 reply.
  void answer(const std::string& content) {
    next = {200,
            json{{"choices",
                  json::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})}}
                .dump(),
            {}};
  }
  // Creates a task and returns its breakdown path; the create is an ordinary request, which
  // matters when it is called while breakdowns are pending.
  std::string breakdown_path(const std::string& token, const std::string& title) {
    auto t = s.call("POST", "/api/tasks", token, {{"title", title}});
    return "/api/tasks/" + std::to_string(t.json["id"].get<int64_t>()) + "/breakdown";
  }
  json task_in_inbox(const std::string& token, int64_t id) {
    auto inbox = s.call("GET", "/api/tasks/inbox", token);
    for (const auto& t : inbox.json)
      if (t["id"].get<int64_t>() == id) return t;
    // A task missing from the inbox comes back as JSON null.
    return nullptr;
  }
};

}  // namespace

TEST(HttpAi, BreakdownAppendsStepsAndHistory) {
  AiSite a;
  EXPECT_EQ(a.s.call("GET", "/api/tasks/ai/status", a.ada).json, (json{{"configured", true}}));
  // A category named "Secret" exists only so the test can check its name never reaches the
  // provider.
  auto category =
      a.s.call("POST", "/api/categories", a.ada, {{"name", "Secret"}, {"icon", "Briefcase"}});
  auto task = a.s.call("POST", "/api/tasks", a.ada,
                       {{"title", "Do taxes"}, {"category_id", category.json["id"]}});
  ASSERT_EQ(task.status, 201) << task.body;
  int64_t id = task.json["id"];
  std::string path = "/api/tasks/" + std::to_string(id);
  a.s.call("PATCH", path, a.ada, {{"note", "forms in the drawer"}});
  // A hand-made step comes first, so the test can see breakdown steps are appended after it, not
  // replacing it.
  a.s.call("POST", path + "/steps", a.ada, {{"title", "Breathe"}});
  // Eve has a task of her own; it must stay untouched.
  auto eves = a.s.call("POST", "/api/tasks", a.eve, {{"title", "Eve's"}});

  // The reply mixes a preamble, numbering and Markdown bold; the expected titles show the preamble
  // dropped, "1. " stripped and "**Open** the tax site" becoming "Open the tax site".
  a.answer("Here you go:\n1. Find the forms\n2. **Open** the tax site\n3. Fill in page one\n");
  auto r = a.s.call("POST", path + "/breakdown", a.ada);
  ASSERT_EQ(r.status, 200) << r.body;

  std::vector<std::string> titles;
  json mine = a.task_in_inbox(a.ada, id);
  for (const auto& st : mine["steps"]) titles.push_back(st["title"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"Breathe", "Find the forms", "Open the tax site",
                                              "Fill in page one"}));
  auto history = a.s.call("GET", path + "/history", a.ada).json;
  bool recorded = false;
  // Passes if any history entry records AI_BREAKDOWN.
  for (const auto& h : history) recorded = recorded || h["action"] == "AI_BREAKDOWN";
  EXPECT_TRUE(recorded) << history.dump();
  EXPECT_TRUE(a.task_in_inbox(a.eve, eves.json["id"])["steps"].empty());

  // Only the title and the note leave the server.
  json sent = json::parse(a.provider.seen().back().body);
  // The last chat message is exactly the title and the note, one per line.
  EXPECT_EQ(sent["messages"].back()["content"], "Task: Do taxes\nNote: forms in the drawer");
  EXPECT_EQ(a.provider.seen().back().body.find("Secret"), std::string::npos);
  EXPECT_EQ(a.provider.seen().back().body.find("ada@"), std::string::npos);
}

// A provider failure maps to 502 and leaves no steps and no history entry behind.
TEST(HttpAi, ProviderFailureIs502AndChangesNothing) {
  AiSite a;
  auto task = a.s.call("POST", "/api/tasks", a.ada, {{"title", "Call mum"}});
  std::string path = "/api/tasks/" + std::to_string(task.json["id"].get<int64_t>());
  a.next = {500, R"({"error":"down"})", {}};
  auto r = a.s.call("POST", path + "/breakdown", a.ada);
  EXPECT_EQ(r.status, 502);
  EXPECT_FALSE(r.message().empty());
  EXPECT_TRUE(a.task_in_inbox(a.ada, task.json["id"])["steps"].empty());
  for (const auto& h : a.s.call("GET", path + "/history", a.ada).json)
    EXPECT_NE(h["action"], "AI_BREAKDOWN");
  // Eve can't have Ada's task broken down (nor learn it exists); the provider never hears of it.
  int before = a.provider.requests();
  // 404 rather than 403, so Eve cannot tell Ada's task exists; the unchanged request count shows
  // the refusal comes before any provider call.
  EXPECT_EQ(a.s.call("POST", path + "/breakdown", a.eve).status, 404);
  EXPECT_EQ(a.provider.requests(), before);
}

}  // namespace quorvia::server::testing

namespace quorvia::server::testing {

TEST(HttpAi, SlowProviderCallsHoldNeitherTheRequestWorkersNorASecondTurn) {
  AiSite a;
  a.answer("1. One\n2. Two\n3. Three");
  // The answer is copied before the handler is replaced, so the blocking handler returns it
  // without reading a.next.
  FakeAnswer ok = a.next;
  std::promise<void> release;
  // A shared future acts as a gate: each provider call waits on it for up to 20 seconds.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> waiting{0};
  a.provider.set_handler([&](const FakeRequest&) {
    // Counts provider calls that have arrived and are now blocked.
    ++waiting;
    released.wait_for(std::chrono::seconds(20));
    return ok;
  });
  // Both tasks are created before any provider call blocks.
  std::string adas = a.breakdown_path(a.ada, "Ada's"), eves = a.breakdown_path(a.eve, "Eve's");
  // Two people's breakdowns wait on the provider: as many as the service has request workers.
  auto first = std::async(std::launch::async, [&] { return a.s.call("POST", adas, a.ada); });
  auto second = std::async(std::launch::async, [&] { return a.s.call("POST", eves, a.eve); });
  // Polls for up to 500 × 10 ms = 5 s until both breakdowns are inside the provider.
  for (int i = 0; i < 500 && waiting < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(waiting.load(), 2);
  // Reads and another breakdown of Ada's are answered meanwhile; hers is refused, not queued.
  auto read =
      std::async(std::launch::async, [&] { return a.s.call("GET", "/api/tasks/inbox", a.eve); });
  // breakdown_path runs inside the async, so creating the task "More" must also be served while
  // both breakdowns are blocked.
  auto again = std::async(std::launch::async,
                          [&] { return a.s.call("POST", a.breakdown_path(a.ada, "More"), a.ada); });
  bool answered = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready &&
                  again.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // The gate opens before any assertion: an ASSERT failure would return, and the std::async
  // futures' destructors would then wait out the 20-second handlers.
  release.set_value();
  ASSERT_TRUE(answered) << "held behind the provider calls";
  EXPECT_EQ(read.get().status, 200);
  auto refused = again.get();
  // Ada already has a breakdown in flight, so hers is refused at once with 429 instead of waiting
  // for a worker.
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.message(), "A breakdown is already running. Wait for it to finish.");
  EXPECT_EQ(first.get().status, 200);
  EXPECT_EQ(second.get().status, 200);
  // Exactly two provider calls: the refused breakdown never reached the provider.
  EXPECT_EQ(a.provider.requests(), 2);
}

TEST(HttpAi, ARepeatGetsTheKeptAnswerAndEachPersonHasAMinutesBudget) {
  // A budget of two breakdowns per person per minute.
  AiSite a(2);
  a.answer("1. One\n2. Two\n3. Three");
  std::string path = a.breakdown_path(a.ada, "Ada's");
  // No body; only the Idempotency-Key header is sent.
  auto once = a.s.call("POST", path, a.ada, nullptr, {{"Idempotency-Key", "k1"}});
  ASSERT_EQ(once.status, 200) << once.body;
  auto repeat = a.s.call("POST", path, a.ada, nullptr, {{"Idempotency-Key", "k1"}});
  EXPECT_EQ(repeat.status, 200);
  EXPECT_EQ(repeat.body, once.body);
  EXPECT_EQ(repeat.header("Idempotent-Replayed"), "true");
  EXPECT_EQ(a.provider.requests(), 1) << "the provider was asked again";

  // k1 and its replay made one provider call, so k2 is the second real breakdown and uses up the
  // budget of two; the replay did not count.
  EXPECT_EQ(a.s.call("POST", path, a.ada, nullptr, {{"Idempotency-Key", "k2"}}).status, 200);
  // The third distinct key in the same minute is over budget.
  auto over = a.s.call("POST", path, a.ada, nullptr, {{"Idempotency-Key", "k3"}});
  EXPECT_EQ(over.status, 429);
  EXPECT_EQ(over.message(), "Too many breakdowns. Wait a minute and try again.");
  EXPECT_EQ(a.provider.requests(), 2);
  EXPECT_EQ(a.s.call("POST", a.breakdown_path(a.eve, "Eve's"), a.eve).status, 200)
      << "the budget is per person";
  // 61 seconds later the minute has passed and Ada's budget is available again.
  a.s.set_now(a.s.now() + std::chrono::seconds(61));
  EXPECT_EQ(a.s.call("POST", path, a.ada, nullptr, {{"Idempotency-Key", "k4"}}).status, 200);
}

}  // namespace quorvia::server::testing
