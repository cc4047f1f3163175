// Sign-in, sessions, passwords and the profile, over HTTP against a real service.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "domain/accounts.hpp"
#include "domain/password.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

using nlohmann::json;

TEST(HttpAuth, SignInSessionsAndRevocation) {
  TestServer s;
  // The account is stored with mixed case. Sign-in below uses a different case and extra blanks
  // around the email.
  s.new_user("Ada@Example.com", "correct horse");

  // Wrong password and unknown email look the same, and are never 401.
  for (auto [email, pw] :
       {std::pair{"ada@example.com", "wrong horse"}, {"nobody@example.com", "correct horse"}}) {
    auto r = s.call("POST", "/api/auth/login-password", "", {{"email", email}, {"password", pw}});
    // Both failures get the same 400 and the same text, so the answer does not reveal whether the
    // email exists.
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.message(), "Wrong email or password.");
  }
  // The password is taken exactly as typed: blanks are part of it.
  EXPECT_EQ(s.call("POST", "/api/auth/login-password", "",
                   {{"email", "ada@example.com"}, {"password", " correct horse"}})
                .status,
            400);

  // Email trimmed and case-insensitive; the answer carries the token and the whole user.
  auto r = s.call("POST", "/api/auth/login-password", "",
                  {{"email", "  ADA@example.COM "}, {"password", "correct horse"}},
                  {{"User-Agent", "Phone"}});
  ASSERT_EQ(r.status, 200) << r.body;
  std::string phone = r.json["access_token"];
  // 32 bytes make 256 bits, and at 6 bits per base64url character without padding that needs 43
  // characters.
  EXPECT_EQ(phone.size(), 43u);  // 32 bytes, base64url
  const json& user = r.json["user"];
  // The answer echoes the email as it was stored at sign-up, not as it was typed at this sign-in.
  EXPECT_EQ(user["email"], "Ada@Example.com");
  EXPECT_EQ(user["has_password"], true);
  // These four values are the profile defaults for a new account.
  EXPECT_EQ(user["important_slots"], 3);
  EXPECT_EQ(user["calendar"], "gregorian");
  EXPECT_EQ(user["week_start_day"], 6);
  EXPECT_TRUE(user["mobile"].is_null());

  std::string laptop = s.login("ada@example.com", "correct horse", "Laptop");
  auto sessions = s.call("GET", "/api/auth/sessions", laptop);
  ASSERT_EQ(sessions.status, 200);
  // Three sessions are listed: the one new_user made at sign-up, the phone's, and the laptop's.
  ASSERT_EQ(sessions.json.size(), 3u);  // new_user's own sign-in, the phone, the laptop
  json phone_session;
  for (const auto& e : sessions.json) {
    // Only the session of the token that made the request is marked current.
    EXPECT_EQ(e["is_current"], e["user_agent"] == "Laptop");
    if (e["user_agent"] == "Phone") phone_session = e;
    EXPECT_TRUE(e.contains("last_seen_at"));
  }
  ASSERT_TRUE(phone_session.is_object());

  // Signing the phone out from the laptop: the phone's next request is 401.
  EXPECT_EQ(s.call("GET", "/api/tasks/inbox", phone).status, 200);
  // The phone's session is removed by its numeric id, using a different session's token.
  EXPECT_EQ(
      s.call("DELETE", "/api/auth/sessions/" + std::to_string(phone_session["id"].get<int64_t>()),
             laptop)
          .status,
      200);
  auto after = s.call("GET", "/api/tasks/inbox", phone);
  EXPECT_EQ(after.status, 401);
  EXPECT_FALSE(after.message().empty());

  // Deleting one's own current session signs this device out.
  int64_t own = 0;
  for (const auto& e : s.call("GET", "/api/auth/sessions", laptop).json)
    if (e["is_current"]) own = e["id"];
  EXPECT_EQ(s.call("DELETE", "/api/auth/sessions/" + std::to_string(own), laptop).status, 200);
  EXPECT_EQ(s.call("GET", "/api/tasks/inbox", laptop).status, 401);

  // Missing, malformed and unknown tokens.
  EXPECT_EQ(s.call("GET", "/api/tasks/inbox", "").status, 401);
  // Only the bearer scheme counts, so Basic credentials are treated as no token at all.
  EXPECT_EQ(s.call("GET", "/api/tasks/inbox", "", nullptr, {{"Authorization", "Basic abc"}}).status,
            401);
  EXPECT_EQ(s.call("GET", "/api/tasks/inbox", "not-a-real-token").status, 401);
}

// last_seen_at is rewritten at most once a minute. After 30 s it is unchanged, and after 30 + 31 =
// 61 s it moves.
TEST(HttpAuth, LastSeenMovesAtMostOncePerMinute) {
  TestServer s;
  std::string t = s.new_user("ada@example.com");
  auto seen = [&] {
    return s.call("GET", "/api/auth/sessions", t).json[0]["last_seen_at"].get<std::string>();
  };
  std::string first = seen();
  s.set_now(s.now() + std::chrono::seconds(30));
  EXPECT_EQ(seen(), first);
  s.set_now(s.now() + std::chrono::seconds(31));
  EXPECT_NE(seen(), first);
}

// With login_attempts = 3, the three wrong passwords use up the allowance. The fourth try is
// refused with 429 even though its password is correct.
TEST(HttpAuth, FailedSignInsAreLimitedPerEmailAndPerAddress) {
  ServerOptions options;
  options.api.login_attempts = 3;
  TestServer s(options);
  s.new_user("ada@example.com");
  auto attempt = [&](const char* email, const char* pw) {
    return s.call("POST", "/api/auth/login-password", "", {{"email", email}, {"password", pw}});
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(attempt("ada@example.com", "wrong password").status, 400);
  auto blocked = attempt("ada@example.com", "correct horse");
  EXPECT_EQ(blocked.status, 429);
  EXPECT_FALSE(blocked.message().empty());
  // The same address is blocked for other emails too.
  EXPECT_EQ(attempt("other@example.com", "whatever1").status, 429);
  // The window passes.
  s.set_now(s.now() + std::chrono::minutes(15));
  // After the 15-minute window, the correct password is accepted again.
  EXPECT_EQ(attempt("ada@example.com", "correct horse").status, 200);
}

TEST(HttpAuth, ConcurrentWrongGuessesAreCountedBeforeTheyAreChecked) {
  ServerOptions options;
  options.api.login_attempts = 10;
  TestServer s(options);
  s.new_user("ada@example.com");
  uint64_t checks_before = password_checks();
  std::atomic<int> next{0}, evaluated{0}, refused{0}, other{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c)
    clients.emplace_back([&] {
      // fetch_add gives each of the 8 threads a distinct ticket, so exactly tickets 0 to 99 send a
      // request: 100 guesses in all.
      while (next.fetch_add(1) < 100) {
        auto r = s.call("POST", "/api/auth/login-password", "",
                        {{"email", "ada@example.com"}, {"password", "wrong guess"}});
        (r.status == 400 ? evaluated : r.status == 429 ? refused : other)++;
      }
    });
  for (auto& t : clients) t.join();
  // With a limit of 10, at most 10 guesses reach a password check, however the 8 threads
  // interleave.
  EXPECT_LE(evaluated.load(), 10);
  // A refused guess never pays for a hash: counting after the check would still answer 429, but
  // every guess would cost a verification.
  EXPECT_LE(password_checks() - checks_before, 10u);
  // Each of the 100 guesses is answered either 400 or 429.
  EXPECT_EQ(evaluated + refused, 100);
  EXPECT_EQ(other.load(), 0);
}

TEST(HttpAuth, SetPasswordReplacesTheCallersTokenAndRevokesTheOthers) {
  TestServer s;
  std::string t = s.new_user("ada@example.com", "first password");
  std::string other = s.login("ada@example.com", "first password");
  std::string bob = s.new_user("bob@example.com");

  struct Case {
    json body;
    int status;
    const char* message;
  };
  // The cases cover a missing current password, a wrong one, 5 characters (below the minimum of
  // 8), and 257 characters (above the maximum of 256).
  const Case cases[] = {
      {{{"password", "new password"}}, 400, "Enter your current password."},
      {{{"password", "new password"}, {"current_password", "nope nope"}},
       400,
       "Current password is wrong."},
      {{{"password", "short"}, {"current_password", "first password"}},
       400,
       "Password must be at least 8 characters."},
      {{{"password", std::string(257, 'x')}, {"current_password", "first password"}},
       400,
       "Password must be at most 256 characters."},
  };
  for (const auto& c : cases) {
    auto r = s.call("POST", "/api/auth/set-password", t, c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    EXPECT_EQ(r.message(), c.message);
  }

  // Length counts characters: eight two-byte letters are enough; 256 is not truncated.
  std::string persian = "\u0633\u0644\u0627\u0645\u0633\u0644\u0627\u0645";
  auto r = s.call("POST", "/api/auth/set-password", t,
                  {{"password", persian}, {"current_password", "first password"}});
  ASSERT_EQ(r.status, 200) << r.body;
  // The new token replaces the caller's one, and the token used for the request stops working.
  std::string fresh = r.json["access_token"];
  EXPECT_EQ(s.call("GET", "/api/tasks/inbox", t).status, 401);
  EXPECT_EQ(s.call("GET", "/api/tasks/inbox", fresh).status, 200);
  // A token taken from another of her devices does not survive the change; nobody else is
  // signed out.
  EXPECT_EQ(s.call("GET", "/api/tasks/inbox", other).status, 401);
  // Only the session of the fresh token is left for this account.
  EXPECT_EQ(s.call("GET", "/api/auth/sessions", fresh).json.size(), 1u);
  EXPECT_EQ(s.call("GET", "/api/tasks/inbox", bob).status, 200);

  // The new password is 255 'a' plus 'b', which is 256 characters. A sign-in whose last character
  // differs fails, so all 256 characters are compared.
  std::string long_pw(255, 'a');
  r = s.call("POST", "/api/auth/set-password", fresh,
             {{"password", long_pw + "b"}, {"current_password", persian}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(s.call("POST", "/api/auth/login-password", "",
                   {{"email", "ada@example.com"}, {"password", long_pw + "c"}})
                .status,
            400);
  EXPECT_NO_THROW(s.login("ada@example.com", long_pw + "b"));
}

TEST(HttpAuth, SetPasswordWithoutEmailOnRecordNeedsAFreeEmail) {
  TestServer s;
  s.new_user("taken@example.com");
  // An account without email or password (as a Google sign-in makes them).
  auto user = s.store().write([&](Tx& tx) -> Result<User> {
    // The user is made directly in the store, with no email and no password.
    return *tx.create_user(NewUser{{}, "G", {}, s.now()});
  });
  // The session stores only the token's hash, while the client keeps the raw token.
  std::string token = new_token();
  s.store().transact(Store::Mode::write, [&](Tx& tx) {
    tx.create_session(user->id, token_hash(token), "", s.now());
    return true;
  });

  // An account with no email on record must supply one together with its first password.
  EXPECT_EQ(
      s.call("POST", "/api/auth/set-password", token, {{"password", "a good password"}}).message(),
      "Enter your email.");
  EXPECT_EQ(s.call("POST", "/api/auth/set-password", token,
                   {{"password", "a good password"}, {"email", "nope"}})
                .status,
            400);
  // The email is compared without regard to case, so an existing address in another case answers
  // 409.
  EXPECT_EQ(s.call("POST", "/api/auth/set-password", token,
                   {{"password", "a good password"}, {"email", "TAKEN@example.com"}})
                .status,
            409);
  auto r = s.call("POST", "/api/auth/set-password", token,
                  {{"password", "a good password"}, {"email", " g@example.com "}});
  // Blanks around the email are trimmed before it is stored.
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["user"]["email"], "g@example.com");
  EXPECT_EQ(r.json["user"]["has_password"], true);
  EXPECT_NO_THROW(s.login("g@example.com", "a good password"));
}

TEST(HttpAuth, ProfileValidatesEachFieldAndAnswersTheWholeUser) {
  TestServer s;
  std::string t = s.new_user("ada@example.com");
  // The bad values are: a name of 101 characters or a non-string name; important_slots outside 1
  // to 10 or not an integer; an unknown calendar; a week_start_day outside 0 to 6.
  const json bad[] = {
      {{"name", std::string(101, 'n')}}, {{"name", 5}},
      {{"important_slots", 0}},          {{"important_slots", 11}},
      {{"important_slots", "3"}},        {{"important_slots", 2.5}},
      {{"calendar", "julian"}},          {{"week_start_day", 7}},
      {{"week_start_day", -1}},
  };
  for (const auto& body : bad) {
    auto r = s.call("PATCH", "/api/auth/profile", t, body);
    EXPECT_EQ(r.status, 400) << body.dump();
    EXPECT_FALSE(r.message().empty()) << body.dump();
  }
  // A body that is a JSON array rather than an object is refused.
  EXPECT_EQ(s.call("PATCH", "/api/auth/profile", t, "[1]").status, 400);

  auto r = s.call(
      "PATCH", "/api/auth/profile", t,
      {{"name", " Ada "}, {"important_slots", 10}, {"calendar", "jalali"}, {"week_start_day", 0}});
  ASSERT_EQ(r.status, 200) << r.body;
  // Unlike emails, the name is stored with its blanks as given.
  EXPECT_EQ(r.json["name"], " Ada ");
  EXPECT_EQ(r.json["important_slots"], 10);
  EXPECT_EQ(r.json["calendar"], "jalali");
  EXPECT_EQ(r.json["week_start_day"], 0);
  EXPECT_EQ(r.json["email"], "ada@example.com");
  // A partial change keeps the rest.
  r = s.call("PATCH", "/api/auth/profile", t, {{"important_slots", 1}});
  EXPECT_EQ(r.json["calendar"], "jalali");
  EXPECT_EQ(r.json["important_slots"], 1);
}

}  // namespace
}  // namespace quorvia::server::testing

namespace quorvia::server::testing {
namespace {

// A sign-up link makes exactly one account, for a week, and is kept only as a hash.
TEST(HttpInvites, ALinkMakesOneAccountWithinAWeek) {
  TestServer s;
  std::string ada = s.new_user("ada@example.com");
  std::string bob = s.new_user("bob@example.com");
  // Each invite token is 43 characters: 32 random bytes in base64url.
  auto make = [&](const std::string& token) {
    auto r = s.call("POST", "/api/auth/invites", token);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json.value("token", "");
  };
  auto accept = [&](const std::string& invite, const std::string& email) {
    return s.call(
        "POST", "/api/auth/invites/accept", "",
        {{"invite", invite}, {"email", email}, {"name", " Cy "}, {"password", "cy's horse"}});
  };
  const std::string link = make(ada);
  const std::string bobs = make(bob);
  EXPECT_EQ(link.size(), 43u);
  // Creating an invite needs a signed-in caller.
  EXPECT_EQ(s.call("POST", "/api/auth/invites", "").status, 401);

  // Refusals leave the link as it was: a bad email, a short password, a taken address.
  EXPECT_EQ(accept(link, "not an email").status, 400);
  EXPECT_EQ(s.call("POST", "/api/auth/invites/accept", "",
                   {{"invite", link}, {"email", "cy@example.com"}, {"password", "x"}})
                .status,
            400);
  auto taken = accept(link, "BOB@example.com");
  EXPECT_EQ(taken.status, 409);
  EXPECT_EQ(taken.message(), "An account with this email already exists. Sign in instead.");
  // An empty link, an unknown one, and the real link with one extra character all get the same 400
  // and the same text.
  for (const std::string& bad : {std::string(), std::string("nope"), link + "x"}) {
    auto r = accept(bad, "cy@example.com");
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.message(), "This invite link has expired or was already used. Ask for a new one.");
  }

  auto made = accept(link, " cy@example.com ");
  ASSERT_EQ(made.status, 201) << made.body;
  EXPECT_EQ(made.json["user"]["email"], "cy@example.com");
  // On sign-up, the name " Cy " is stored trimmed as "Cy".
  EXPECT_EQ(made.json["user"]["name"], "Cy");
  const std::string cy = made.json["access_token"];
  EXPECT_EQ(s.call("GET", "/api/auth/sessions", cy).status, 200);
  EXPECT_EQ(s.login("cy@example.com", "cy's horse").size(), 43u);
  // Used once, it is spent; another person's link is untouched by it.
  EXPECT_EQ(accept(link, "dee@example.com").status, 400);
  EXPECT_EQ(accept(bobs, "dee@example.com").status, 201);

  // A week later an unused link has expired. Until then the database knows it by its hash only.
  const std::string late = make(ada);
  // The stored invite is found only by the hash of its token. Looking it up by the raw token finds
  // nothing.
  EXPECT_TRUE(s.store().read([&](Tx& tx) { return tx.invite_is_open(token_hash(late), s.now()); }));
  EXPECT_FALSE(s.store().read([&](Tx& tx) { return tx.invite_is_open(late, s.now()); }));
  // Seven days and one second after the invite was made, it has expired.
  s.set_now(s.now() + std::chrono::days(7) + std::chrono::seconds(1));
  EXPECT_EQ(accept(late, "eve@example.com").status, 400);
}

TEST(HttpInvites, OpenLinksPerPersonAreBounded) {
  TestServer s;
  std::string ada = s.new_user("ada@example.com");
  std::string bob = s.new_user("bob@example.com");
  // Twenty open links are allowed per person, so the 21st request answers 409. The limit is
  // counted separately for each person.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(s.call("POST", "/api/auth/invites", ada).status, 201);
  auto r = s.call("POST", "/api/auth/invites", ada);
  EXPECT_EQ(r.status, 409);
  EXPECT_FALSE(r.message().empty());
  EXPECT_EQ(s.call("POST", "/api/auth/invites", bob).status, 201);
  // Expired links no longer count.
  s.set_now(s.now() + std::chrono::days(8));
  EXPECT_EQ(s.call("POST", "/api/auth/invites", ada).status, 201);
}

}  // namespace
}  // namespace quorvia::server::testing
