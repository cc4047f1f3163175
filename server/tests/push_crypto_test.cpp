/*
 * Tests the push helpers on both sides of a delivery. The cases cover a fixed example that must be
 * reproduced byte for byte, round trips with fresh keys, refusal of malformed keys, secrets and
 * oversized text, VAPID tokens and their verification, and the origin of an endpoint URL. Vector
 * gathers the fixed sender and receiver key pairs, auth secret, salt and text that three tests
 * share.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "push/crypto.hpp"

namespace quorvia::server::push {
namespace {

// Dereferences the decode result unchecked, so it is given only the fixed strings below.
std::string b64(std::string_view s) { return *base64url_decode(s); }

// The worked example of the Web Push encryption RFC: fixed keys and salt give one exact body.
struct Vector {
  KeyPair as = *key_pair_from_private(b64("yfWPiYE-n46HLnH0KqZOF1fJJU3MYrct3AELtAQ-oRw"));
  KeyPair ua = *key_pair_from_private(b64("q1dXpw3UpT5VOmu_cf_v6ih07Aems3njxI-JWgLcM94"));
  std::string auth = b64("BTBZMqHH6r4Tts7J_aSIgg");
  std::string salt = b64("DGv6ra1nlYgDCS1FRnbzlw");
  std::string plaintext = "When I grow up, I want to be a watermelon";
};

TEST(PushCrypto, ReproducesTheRfcExampleByteForByte) {
  Vector v;
  EXPECT_EQ(base64url_encode(v.as.public_key),
            "BP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzAC8wEqKK6PBru3jl"
            "7A8");
  EXPECT_EQ(base64url_encode(v.ua.public_key),
            "BCVxsr7N_eNgVRqvHtD0zTZsEc6-VV-JvLexhqUzORcxaOzi6-AYWXvTBHm4bjyPjs7Vd8pZGH6SRpkNtoIA"
            "iw4");
  // Passing the salt and the sender's key pair makes the output fixed; the three-argument form
  // used below draws both afresh.
  auto body = encrypt_aes128gcm(v.plaintext, v.ua.public_key, v.auth, v.as, v.salt);
  ASSERT_TRUE(body);
  EXPECT_EQ(base64url_encode(*body),
            "DGv6ra1nlYgDCS1FRnbzlwAAEABBBP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLoc"
            "InmYWAmS6TlzAC8wEqKK6PBru3jl7A_yl95bQpu6cVPTpK4Mqgkf1CXztLVBSt2Ks3oZwbuwXPXLWyouBWLV"
            "WGNWQexSgSxsj_Qulcy4a-fN");
  EXPECT_EQ(decrypt_aes128gcm(*body, v.ua, v.auth), v.plaintext);
}

TEST(PushCrypto, FreshEncryptionOpensOnlyWithTheRightKeys) {
  Vector v;
  auto a = encrypt_aes128gcm(v.plaintext, v.ua.public_key, v.auth);
  auto b = encrypt_aes128gcm(v.plaintext, v.ua.public_key, v.auth);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);  // fresh salt and ephemeral key each time
  EXPECT_EQ(decrypt_aes128gcm(*a, v.ua, v.auth), v.plaintext);
  // The sender's pair in place of the receiver's must fail.
  EXPECT_FALSE(decrypt_aes128gcm(*a, v.as, v.auth));
  // A secret of the right length but the wrong bytes must fail too.
  EXPECT_FALSE(decrypt_aes128gcm(*a, v.ua, std::string(16, 'x')));
  std::string tampered = *a;
  // The last byte belongs to the authentication tag, so one flipped bit makes decryption fail.
  tampered.back() ^= 1;
  EXPECT_FALSE(decrypt_aes128gcm(tampered, v.ua, v.auth));
}

TEST(PushCrypto, RefusesBadKeysAndOversizedMessages) {
  Vector v;
  std::string off_curve = v.ua.public_key;
  // Flipping a bit of a coordinate moves the point off the curve.
  off_curve[40] ^= 1;
  EXPECT_FALSE(encrypt_aes128gcm("x", off_curve, v.auth));
  // A 64-byte key and, below, a 15-byte secret are refused for their length.
  EXPECT_FALSE(encrypt_aes128gcm("x", v.ua.public_key.substr(1), v.auth));
  EXPECT_FALSE(encrypt_aes128gcm("x", v.ua.public_key, v.auth.substr(1)));
  // 4079 bytes is the longest text accepted; one byte more is refused.
  EXPECT_FALSE(encrypt_aes128gcm(std::string(4080, 'x'), v.ua.public_key, v.auth));
  EXPECT_TRUE(encrypt_aes128gcm(std::string(4079, 'x'), v.ua.public_key, v.auth));
  // A private key of zero is refused.
  EXPECT_FALSE(key_pair_from_private(std::string(32, '\0')));
  EXPECT_FALSE(key_pair_from_private(std::string(32, '\xff')));  // above the group order
}

TEST(PushCrypto, VapidJwtVerifiesWithThePublishedKeyOnly) {
  KeyPair key = generate_key_pair();
  TimePoint now{std::chrono::milliseconds(1'700'000'000'000)};
  std::string jwt = vapid_jwt(key, "https://push.example.net", "mailto:ops@example.org", now,
                              std::chrono::hours(48));
  auto claims = verify_es256_jwt(jwt, key.public_key);
  ASSERT_TRUE(claims);
  auto c = nlohmann::json::parse(*claims);
  EXPECT_EQ(c["aud"], "https://push.example.net");
  EXPECT_EQ(c["sub"], "mailto:ops@example.org");
  // 48 hours were asked for, but exp is the time in seconds, 1 700 000 000, plus 86 400.
  EXPECT_EQ(c["exp"], 1'700'000'000 + 24 * 3600);  // capped at a day

  EXPECT_FALSE(verify_es256_jwt(jwt, generate_key_pair().public_key));
  std::string forged = jwt;
  // The character two past the first dot lies in the claims part of the token.
  forged[forged.find('.') + 2] ^= 1;  // a changed claim
  EXPECT_FALSE(verify_es256_jwt(forged, key.public_key));

  std::string auth = vapid_authorization(key, "https://a.example", "mailto:x@y", now);
  EXPECT_EQ(auth.rfind("vapid t=", 0), 0u);
  // The header value has the form "vapid t=<token>, k=<public key>".
  EXPECT_NE(auth.find(", k=" + base64url_encode(key.public_key)), std::string::npos);
}

TEST(PushCrypto, OriginOfAnEndpoint) {
  EXPECT_EQ(url_origin("https://fcm.example.com/fcm/send/abc?x=1"), "https://fcm.example.com");
  EXPECT_EQ(url_origin("http://127.0.0.1:4100/p/1"), "http://127.0.0.1:4100");
  // An IPv6 literal keeps its brackets and its port.
  EXPECT_EQ(url_origin("http://[::1]:80"), "http://[::1]:80");
  // A URL with no scheme, or one with an empty host, has no origin.
  EXPECT_FALSE(url_origin("no-scheme/path"));
  EXPECT_FALSE(url_origin("https:///path"));
}

}  // namespace
}  // namespace quorvia::server::push
