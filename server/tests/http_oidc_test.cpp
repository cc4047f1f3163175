// Sign-in through the household's own OpenID Connect provider, against a small provider on
// loopback that signs with keys made for the tests: the whole browser round trip, every check
// that refuses a token, and how an identity reaches an account.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "common/url.hpp"
#include "fake_http.hpp"
#include "oidc/client.hpp"
#include "test_keys.hpp"
#include "test_server.hpp"

namespace quorvia::server::testing {
namespace {

using nlohmann::json;

// The provider: discovery, key set, token endpoint. What its next ID token says is the test's.
struct Provider {
  std::mutex m;
  std::string issuer;  // set once the fake has a port
  int key = 0;         // which test key signs
  std::string kid = "key-0";
  json jwks = json{{"keys", json::array({test_rsa_key(0).jwk("key-0")})}};
  json overrides = json::object();  // claims to put in (or, when null, take out of) the token
  std::optional<std::string> nonce_override;
  std::function<int64_t()> now_s;
  std::string last_challenge;  // from the authorization request (read by the test)
  int discovery_reads = 0;

  FakeHttp http{[this](const FakeRequest& req) { return answer(req); }};

  FakeAnswer answer(const FakeRequest& req) {
    std::lock_guard lock(m);
    if (req.target == "/realm/.well-known/openid-configuration") {
      ++discovery_reads;
      return {200,
              json{{"issuer", issuer},
                   {"authorization_endpoint", issuer + "/authorize"},
                   {"token_endpoint", issuer + "/token"},
                   {"jwks_uri", issuer + "/jwks"}}
                  .dump(),
              {{"Cache-Control", "max-age=600"}}};
    }
    if (req.target == "/realm/jwks") return {200, jwks.dump(), {{"Cache-Control", "max-age=600"}}};
    if (req.target == "/realm/token" && req.method == "POST") {
      auto form = parse_query(req.body);
      auto get = [&](const char* k) { return query_value(form, k).value_or(""); };
      // The code is the nonce the browser brought back (a real provider remembers it).
      if (get("grant_type") != "authorization_code" || get("client_id") != "board" ||
          get("client_secret") != "s3cret" || get("redirect_uri").empty())
        return {400, R"({"error":"invalid_request"})", {}};
      if (base64url_encode(sha256_bytes(get("code_verifier"))) != challenge_of(get("code")))
        return {400, R"({"error":"invalid_grant"})", {}};
      json claims = {{"iss", issuer},
                     {"aud", "board"},
                     {"sub", "person-1"},
                     {"email", "ada@home.example"},
                     {"email_verified", true},
                     {"name", "Ada"},
                     {"nonce", nonce_override.value_or(get("code"))},
                     {"iat", now_s() - 5},
                     {"exp", now_s() + 300}};
      for (const auto& [k, v] : overrides.items()) {
        if (v.is_null())
          claims.erase(k);
        else
          claims[k] = v;
      }
      std::string token =
          test_rsa_key(key).sign_jwt({{"alg", "RS256"}, {"kid", kid}, {"typ", "JWT"}}, claims);
      return {200, json{{"id_token", token}, {"token_type", "Bearer"}}.dump(), {}};
    }
    return {404, "{}", {}};
  }
  std::map<std::string, std::string> challenges;  // by nonce
  std::string challenge_of(const std::string& nonce) {
    auto it = challenges.find(nonce);
    return it == challenges.end() ? "" : it->second;
  }
};

ServerOptions with_oidc(Provider& p) {
  p.issuer = p.http.url("/realm");
  ServerOptions o;
  o.api.oidc.issuer = p.issuer;
  o.api.oidc.client_id = "board";
  o.api.oidc.client_secret = "s3cret";
  o.api.oidc.name = "Sign in with Home";
  o.api.oidc.allowed_domains = {"home.example"};
  o.api.oidc.redirect_uri = "http://127.0.0.1/api/auth/oidc/callback";
  return o;
}

class HttpOidc : public ::testing::Test {
 protected:
  void SetUp() override {
    p.now_s = [this] {
      return std::chrono::duration_cast<std::chrono::seconds>(s.now().time_since_epoch()).count();
    };
  }

  struct Trip {
    std::string state, nonce;
  };
  // The browser leaves for the provider: answers what the provider is asked to echo.
  Trip leave(const std::string& token = "") {
    HttpResult r = token.empty() ? s.call("GET", "/api/auth/oidc/start?return_to=/app", "")
                                 : s.call("POST", "/api/auth/oidc/link", token);
    std::string url = token.empty() ? r.header("Location") : r.json.value("url", "");
    EXPECT_EQ(url.rfind(p.issuer + "/authorize?", 0), 0u) << r.status << " " << r.body;
    auto q = parse_query(url.substr(url.find('?') + 1));
    auto get = [&](const char* k) { return query_value(q, k).value_or(""); };
    EXPECT_EQ(get("response_type"), "code");
    EXPECT_EQ(get("client_id"), "board");
    EXPECT_EQ(get("code_challenge_method"), "S256");
    EXPECT_NE(get("scope").find("openid"), std::string::npos);
    {
      std::lock_guard lock(p.m);
      p.challenges[get("nonce")] = get("code_challenge");
    }
    return {get("state"), get("nonce")};
  }
  // …and comes back with the provider's code: answers where the service sends it then.
  std::string come_back(const Trip& t) {
    auto r = s.call("GET",
                    "/api/auth/oidc/callback?state=" + percent_encode(t.state) +
                        "&code=" + percent_encode(t.nonce),
                    "");
    EXPECT_EQ(r.status, 302) << r.body;
    return r.header("Location");
  }
  static std::string token_in(const std::string& location) {
    const std::string key = "#oidc_token=";
    auto at = location.find(key);
    if (at == std::string::npos) return "";
    auto end = location.find('&', at);
    return *percent_decode(location.substr(at + key.size(), end - at - key.size()));
  }

  Provider p;
  TestServer s{with_oidc(p)};
};

TEST_F(HttpOidc, MethodsTellTheSignInScreenWhatToShow) {
  auto r = s.call("GET", "/api/auth/methods", "");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.json["oidc"]["name"], "Sign in with Home");
  EXPECT_EQ(r.json["password"], true);
  TestServer plain;
  auto none = plain.call("GET", "/api/auth/methods", "");
  EXPECT_TRUE(none.json["oidc"].is_null());
  EXPECT_EQ(plain.call("GET", "/api/auth/oidc/start", "").status, 404);
}

TEST_F(HttpOidc, AVerifiedEmailInAnAllowedDomainSignsInAndComesBackToTheSameAccount) {
  std::string first = come_back(leave());
  ASSERT_EQ(first.rfind("/auth#oidc_token=", 0), 0u) << first;
  std::string token = token_in(first);
  auto me = s.call("GET", "/api/tasks/inbox", token);
  EXPECT_EQ(me.status, 200);
  ASSERT_EQ(s.call("POST", "/api/tasks", token, {{"title", "from the provider"}}).status, 201);
  std::string again = token_in(come_back(leave()));
  EXPECT_NE(again, token);
  EXPECT_NE(s.call("GET", "/api/tasks/inbox", again).body.find("from the provider"),
            std::string::npos);
  // An existing account with that email is the one signed into (the domain vouches for it).
  s.new_user("bo@home.example");
  p.overrides = {{"sub", "person-2"}, {"email", "bo@home.example"}};
  std::string bo = token_in(come_back(leave()));
  ASSERT_FALSE(bo.empty());
  EXPECT_EQ(s.call("GET", "/api/tasks/inbox", bo).body, "[]");
}

TEST_F(HttpOidc, EveryBadTokenOrTripIsRefused) {
  s.new_user("eve@elsewhere.example");
  struct Case {
    const char* name;
    json overrides;
    std::optional<std::string> nonce;
  };
  const Case cases[] = {
      {"wrong issuer", {{"iss", "http://127.0.0.1:1/realm"}}, std::nullopt},
      {"wrong audience", {{"aud", "someone-else"}}, std::nullopt},
      {"expired", {{"exp", p.now_s() - 3600}}, std::nullopt},
      {"no nonce", {{"nonce", nullptr}}, std::nullopt},
      {"unverified email", {{"email_verified", false}}, std::nullopt},
      {"domain not allowed",
       {{"sub", "person-9"}, {"email", "eve@elsewhere.example"}},
       std::nullopt},
      {"no email", {{"email", nullptr}}, std::nullopt},
  };
  for (const auto& c : cases) {
    p.overrides = c.overrides;
    std::string where = come_back(leave());
    EXPECT_EQ(where.rfind("/auth#oidc_error=", 0), 0u) << c.name << ": " << where;
  }
  p.overrides = json::object();

  // A nonce from an earlier sign-in in the token, however valid the rest.
  Trip earlier = leave();
  Trip now = leave();
  p.nonce_override = earlier.nonce;
  EXPECT_EQ(come_back(now).rfind("/auth#oidc_error=", 0), 0u) << "replayed nonce";
  p.nonce_override.reset();
  // A state the service never gave out, and one used before.
  Trip ok = leave();
  EXPECT_EQ(come_back({"made-up-state", ok.nonce}).rfind("/auth#oidc_error=", 0), 0u);
  ASSERT_EQ(come_back(ok).rfind("/auth#oidc_token=", 0), 0u);
  EXPECT_EQ(come_back(ok).rfind("/auth#oidc_error=", 0), 0u) << "a state is good once";
  // A trip left too long.
  Trip slow = leave();
  s.set_now(s.now() + std::chrono::minutes(11));
  EXPECT_EQ(come_back(slow).rfind("/auth#oidc_error=", 0), 0u);
  // A token signed by a key the provider doesn't publish.
  p.key = 1;
  EXPECT_EQ(come_back(leave()).rfind("/auth#oidc_error=", 0), 0u) << "foreign key";
  // The account of the other domain was never touched.
  EXPECT_EQ(s.call("POST", "/api/auth/login-password", "",
                   {{"email", "eve@elsewhere.example"}, {"password", "correct horse"}})
                .status,
            200);
}

TEST_F(HttpOidc, ARotatedKeyIsFetchedWhenATokenNamesIt) {
  ASSERT_EQ(come_back(leave()).rfind("/auth#oidc_token=", 0), 0u);
  {
    std::lock_guard lock(p.m);
    p.key = 1;
    p.kid = "key-1";
    p.jwks = json{{"keys", json::array({test_rsa_key(1).jwk("key-1")})}};
  }
  s.set_now(s.now() + std::chrono::seconds(61));
  EXPECT_EQ(come_back(leave()).rfind("/auth#oidc_token=", 0), 0u);
  // The discovery document is kept as its Cache-Control says.
  EXPECT_EQ(p.discovery_reads, 1);
}

TEST_F(HttpOidc, APersonLinksTheirAccountFromTheProfile) {
  std::string eve = s.new_user("eve@elsewhere.example");
  p.overrides = {{"sub", "eve-at-home"}, {"email", "eve@elsewhere.example"}};
  // Not allowed on its own…
  EXPECT_EQ(come_back(leave()).rfind("/auth#oidc_error=", 0), 0u);
  // …but linked by Eve herself, signed in.
  EXPECT_EQ(come_back(leave(eve)), "/app/profile#oidc_linked=1");
  std::string token = token_in(come_back(leave()));
  ASSERT_FALSE(token.empty());
  ASSERT_EQ(s.call("POST", "/api/tasks", eve, {{"title", "eve's own"}}).status, 201);
  EXPECT_NE(s.call("GET", "/api/tasks/inbox", token).body.find("eve's own"), std::string::npos);
  // Linking needs a session, never an API token.
  auto api_token =
      s.call("POST", "/api/tokens", eve, {{"name", "x"}, {"scopes", {"tasks:read"}}}).json["token"];
  EXPECT_EQ(s.call("POST", "/api/auth/oidc/link", api_token.get<std::string>()).status, 403);
  EXPECT_EQ(s.call("POST", "/api/auth/oidc/link", "").status, 401);
}

}  // namespace
}  // namespace quorvia::server::testing

namespace quorvia::server::testing {
namespace {

TEST(OidcSecretFile, IsReadOnlyWhenOnlyItsOwnerCanReadIt) {
  TempDir dir;
  const std::string path = (dir.path / "secret").string();
  std::ofstream(path) << "  s3cret\n";
  std::string why;
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(read_oidc_secret(path, why), "s3cret") << why;
  for (auto others : {std::filesystem::perms::group_read, std::filesystem::perms::others_read}) {
    std::filesystem::permissions(path, others, std::filesystem::perm_options::add);
    why.clear();
    EXPECT_FALSE(read_oidc_secret(path, why));
    EXPECT_NE(why.find("chmod 600"), std::string::npos) << why;
    std::filesystem::permissions(path, others, std::filesystem::perm_options::remove);
  }
  EXPECT_FALSE(read_oidc_secret((dir.path / "missing").string(), why));
}

}  // namespace
}  // namespace quorvia::server::testing
