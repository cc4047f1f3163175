// Google ID tokens against a fake key set on loopback, with keys made here.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "fake_http.hpp"
#include "google/id_token.hpp"
#include "test_keys.hpp"

using namespace quorvia;
using namespace quorvia::server;
using namespace quorvia::server::testing;
using json = nlohmann::json;

namespace {

// Every claim time and every clock step in the tests below is measured from this fixed instant, so
// whether a token counts as valid never depends on the machine's real clock.
constexpr int64_t kNow = 1'800'000'000;  // seconds

// Each test builds its own fake key server on loopback and a verifier pointed at it. The
// verifier's clock reads now_s, so a test moves time by adding to that value.
struct Fixture {
  std::atomic<int64_t> now_s{kNow};
  json keyset = json{{"keys", json::array({test_rsa_key(0).jwk("kid-a")})}};
  std::string cache_control = "public, max-age=3600";
  // The handler reads keyset and cache_control when each request arrives. A key pushed into keyset
  // later shows up only at the verifier's next download.
  FakeHttp google{[this](const FakeRequest&) {
    return FakeAnswer{200, keyset.dump(), {{"Cache-Control", cache_control}}};
  }};
  // Both client ids are accepted as audiences. google is declared before verifier, so its url
  // already exists when the verifier is built from it.
  GoogleIdTokenVerifier verifier{
      GoogleVerifierOptions{google.url("/oauth2/v3/certs"), {"web-client", "desktop-client"}},
      [this] { return TimePoint(std::chrono::seconds(now_s.load())); }};

  // Valid claims: issued 10 s before kNow and expiring an hour after it.
  static json claims() {
    return {{"iss", "https://accounts.google.com"},
            {"aud", "web-client"},
            {"sub", "1001"},
            {"email", "ada@example.com"},
            {"email_verified", true},
            {"name", "Ada"},
            {"iat", kNow - 10},
            {"exp", kNow + 3600}};
  }
  // key picks the test RSA key that signs the token, and kid only labels it. Signing with key 1
  // under "kid-a" therefore gives a well-formed token that the published kid-a key cannot verify.
  static std::string sign(const json& payload, const std::string& kid = "kid-a", int key = 0) {
    return test_rsa_key(key).sign_jwt({{"alg", "RS256"}, {"kid", kid}, {"typ", "JWT"}}, payload);
  }
  // Returns the verifier's reason for refusing, or "" if the token was accepted. The tests compare
  // against "" to mean accepted.
  std::string refused(const std::string& token) {
    auto r = verifier.verify(token);
    return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "";
  }
};

// Builds a JWT from three base64url parts without signing anything, so a test can choose any
// header and any signature bytes.
std::string unsigned_jwt(const json& header, const json& payload, const std::string& sig) {
  return base64url_encode(header.dump()) + "." + base64url_encode(payload.dump()) + "." +
         base64url_encode(sig);
}

}  // namespace

TEST(GoogleIdToken, AcceptsAGoodTokenForEitherClient) {
  Fixture f;
  auto r = f.verifier.verify(Fixture::sign(Fixture::claims()));
  ASSERT_TRUE(std::holds_alternative<GoogleIdentity>(r)) << std::get<std::string>(r);
  const auto& id = std::get<GoogleIdentity>(r);
  EXPECT_EQ(id.sub, "1001");
  EXPECT_EQ(id.email, "ada@example.com");
  EXPECT_TRUE(id.email_verified);
  EXPECT_EQ(id.name, "Ada");

  json desktop = Fixture::claims();
  desktop["aud"] = "desktop-client";
  desktop["iss"] = "accounts.google.com";
  // An exp 30 s in the past is still accepted, while the "expired beyond the skew" case below, at
  // 61 s past, is refused.
  desktop["exp"] = kNow - 30;  // within the minute of clock skew
  EXPECT_EQ(f.refused(Fixture::sign(desktop)), "");
}

TEST(GoogleIdToken, RefusesBadTokens) {
  Fixture f;
  auto with = [](const char* field, json value) {
    json c = Fixture::claims();
    c[field] = std::move(value);
    return Fixture::sign(c);
  };
  std::string good = Fixture::sign(Fixture::claims());
  std::string tampered = good;
  {
    // The first and last dots bound the payload. The good header and signature are kept while sub
    // changes to 1002, so the signature no longer covers the payload.
    auto dot1 = good.find('.'), dot2 = good.rfind('.');
    json c = Fixture::claims();
    c["sub"] = "1002";
    tampered = good.substr(0, dot1 + 1) + base64url_encode(c.dump()) + good.substr(dot2);
  }
  // HS256 keyed with the public key's PEM: the classic algorithm confusion.
  std::string pem = test_rsa_key(0).public_pem();
  // The signed part is the header plus the payload, and the HMAC over it uses the RSA public key's
  // PEM text as its secret.
  std::string hs_signed_part = base64url_encode(json{{"alg", "HS256"}, {"kid", "kid-a"}}.dump()) +
                               "." + base64url_encode(Fixture::claims().dump());
  std::string hs256 = hs_signed_part + "." + base64url_encode(hmac_sha256(pem, hs_signed_part));

  struct Case {
    const char* what;
    std::string token;
  };
  const Case cases[] = {
      {"wrong aud", with("aud", "someone-else")},
      {"aud missing",
       [] {
         json c = Fixture::claims();
         c.erase("aud");
         return Fixture::sign(c);
       }()},
      {"wrong iss", with("iss", "https://evil.example")},
      {"expired beyond the skew", with("exp", kNow - 61)},
      {"issued in the future", with("iat", kNow + 120)},
      {"no sub", with("sub", "")},
      {"alg none", unsigned_jwt({{"alg", "none"}, {"kid", "kid-a"}}, Fixture::claims(), "x")},
      {"alg none, empty signature",
       unsigned_jwt({{"alg", "none"}, {"kid", "kid-a"}}, Fixture::claims(), "")},
      {"HS256 with the public key", hs256},
      {"RS512 label",
       test_rsa_key(0).sign_jwt({{"alg", "RS512"}, {"kid", "kid-a"}}, Fixture::claims())},
      {"another key with the same kid", Fixture::sign(Fixture::claims(), "kid-a", 1)},
      {"unknown kid", Fixture::sign(Fixture::claims(), "kid-zz")},
      {"tampered payload", tampered},
      {"not a JWT", "hello"},
      {"two parts", "a.b"},
      {"four parts", good + ".x"},
      {"garbage parts", "!!.??.##"},
  };
  // Every case must come back with a non-empty reason. c.what names the case that was wrongly
  // accepted.
  for (const auto& c : cases) EXPECT_NE(f.refused(c.token), "") << c.what;
  // The good token still passes with the same verifier.
  EXPECT_EQ(f.refused(good), "");
}

// With max-age=3600, the key set is downloaded once and reused. This holds for accepted tokens and
// also for tokens with unknown kids.
TEST(GoogleIdToken, CachesTheKeySetForItsMaxAge) {
  Fixture f;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.refused(Fixture::sign(Fixture::claims())), "");
  // Unknown kids and refused tokens within the minute don't make extra downloads either.
  EXPECT_NE(f.refused(Fixture::sign(Fixture::claims(), "kid-zz")), "");
  EXPECT_NE(f.refused(Fixture::sign(Fixture::claims(), "kid-yy")), "");
  EXPECT_EQ(f.google.requests(), 1);

  f.now_s += 3599;
  // iat and exp follow the moved clock, because the default exp of kNow + 3600 would otherwise be
  // past the skew by then.
  auto fresh = [&] {
    json c = Fixture::claims();
    c["iat"] = f.now_s.load();
    c["exp"] = f.now_s.load() + 600;
    return Fixture::sign(c);
  };
  EXPECT_EQ(f.refused(fresh()), "");
  EXPECT_EQ(f.google.requests(), 1);
  // 3599 + 2 = 3601 s since the download is past the 3600 s max-age. The first token triggers the
  // fetch, and the second one uses the refreshed cache.
  f.now_s += 2;  // max-age over: one new download
  EXPECT_EQ(f.refused(fresh()), "");
  EXPECT_EQ(f.refused(fresh()), "");
  EXPECT_EQ(f.google.requests(), 2);
}

// An unknown kid triggers a new download only if the last one is at least a minute old.
TEST(GoogleIdToken, PicksUpRotatedKeysAtMostOncePerMinute) {
  Fixture f;
  EXPECT_EQ(f.refused(Fixture::sign(Fixture::claims())), "");
  // Google starts signing with a new key before we have seen it.
  f.keyset["keys"].push_back(test_rsa_key(1).jwk("kid-b"));
  f.now_s += 30;
  auto by_b = [&] {
    json c = Fixture::claims();
    c["iat"] = f.now_s.load();
    return Fixture::sign(c, "kid-b", 1);
  };
  EXPECT_NE(f.refused(by_b()), "");  // fetched 30 s ago: not yet
  EXPECT_EQ(f.google.requests(), 1);
  // 30 + 31 = 61 s since the first download, so the unknown kid-b now causes a second fetch.
  f.now_s += 31;
  EXPECT_EQ(f.refused(by_b()), "");
  EXPECT_EQ(f.google.requests(), 2);
  EXPECT_EQ(f.refused(Fixture::sign(Fixture::claims())), "");  // the old key still works
  EXPECT_EQ(f.google.requests(), 2);
}

TEST(GoogleIdToken, KeepsKnownKeysWhenADownloadFails) {
  Fixture f;
  EXPECT_EQ(f.refused(Fixture::sign(Fixture::claims())), "");
  f.google.set_handler([](const FakeRequest&) { return FakeAnswer{500, "oops", {}}; });
  // 3700 s is past the 3600 s max-age. The refetch gets 500, yet the kid-a key already held still
  // verifies the token.
  f.now_s += 3700;  // cache expired, and Google is down
  json c = Fixture::claims();
  c["iat"] = f.now_s.load();
  c["exp"] = f.now_s.load() + 600;
  EXPECT_EQ(f.refused(Fixture::sign(c)), "");
  EXPECT_EQ(f.refused(Fixture::sign(c)), "");
  EXPECT_EQ(f.google.requests(), 2);  // the failed try counts for the once-a-minute rule
}

// The directive name matches without regard to case. no-store cancels max-age, and a missing or
// empty value gives nullopt.
TEST(GoogleIdToken, ReadsCacheControl) {
  EXPECT_EQ(cache_max_age("public, max-age=19923, must-revalidate, no-transform"), 19923);
  EXPECT_EQ(cache_max_age("Max-Age=60"), 60);
  EXPECT_EQ(cache_max_age("no-store, max-age=60"), std::nullopt);
  EXPECT_EQ(cache_max_age("public"), std::nullopt);
  EXPECT_EQ(cache_max_age("max-age="), std::nullopt);
}
