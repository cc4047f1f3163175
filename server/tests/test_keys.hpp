// RSA keys made for the tests (never stored), to play Google's signing keys.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace quorvia::server::testing {

struct TestRsaKey {
  void* pkey = nullptr;  // EVP_PKEY, kept for the whole test run
  nlohmann::json jwk(const std::string& kid) const;
  std::string sign_jwt(const nlohmann::json& header, const nlohmann::json& payload) const;
  std::string public_pem() const;
};

// Key number i (0 or 1), made once per test run.
const TestRsaKey& test_rsa_key(int i);

}  // namespace quorvia::server::testing
