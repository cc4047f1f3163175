// The Windows seams of the host core, under Wine: hashes and random bytes from BCrypt, and the
// browser launcher's refusal of anything but web addresses. (The sign-in tests run the whole
// flow through WinHTTP and Winsock; the bridge tests the numbered WebView2 calls.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "common/crypto.hpp"
#include "host/google_oauth/google_oauth.hpp"

using namespace quorvia;

TEST(WindowsSeams, Sha256AndHmacFromBCryptMatchTheStandardVectors) {
  struct Case {
    std::string key, message, expected;
    bool hmac;
  };
  const Case cases[] = {
      {"", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", false},
      {"", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", false},
      {"", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0", false},
      // RFC 4231 case 2, and an empty key
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843", true},
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad", true},
  };
  for (const auto& c : cases) {
    std::string got = c.hmac ? hex_encode(hmac_sha256(c.key, c.message)) : sha256_hex(c.message);
    EXPECT_EQ(got, c.expected) << (c.hmac ? "HMAC of " : "SHA-256 of ") << c.message.size()
                               << " bytes";
  }
}

TEST(WindowsSeams, RandomBytesFromBCryptAreFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) seen.insert(random_bytes(32));
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_EQ(random_bytes(0), "");
  EXPECT_EQ(random_bytes(1000).size(), 1000u);
}

TEST(WindowsSeams, TheShellIsHandedWebAddressesOnly) {
  auto launch = google_oauth::default_browser_launcher();
  for (const char* url : {"file:///C:/Windows/System32/calc.exe", "C:\\Windows\\notepad.exe",
                          "notepad", "javascript:alert(1)", "mailto:a@example.org", ""})
    EXPECT_EQ(launch(url), std::optional<std::string>("not a web address")) << url;
}

// WinHTTP checks the server's certificate: a loopback server with a self-signed one (started by
// scripts/suites/70-windows, which names it in QUORVIA_UNTRUSTED_TLS_URL) is refused before
// anything is sent.
TEST(WindowsSeams, TheTokenRequestRefusesAnUntrustedCertificate) {
  const char* url = std::getenv("QUORVIA_UNTRUSTED_TLS_URL");
  if (!url || !*url) GTEST_SKIP() << "no untrusted TLS server given";
  auto answer = google_oauth::post_form(url, "code=c");
  ASSERT_TRUE(std::holds_alternative<std::string>(answer))
      << "status " << std::get<google_oauth::HttpAnswer>(answer).status;
  EXPECT_FALSE(std::get<std::string>(answer).empty());
}
