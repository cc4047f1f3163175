/*
 * Makes two 2048-bit RSA keys once per run and exposes each as a JWK, as a signer of RS256 JWTs
 * and as a PEM public key. test_rsa_key creates both keys on first use and hands out references
 * that stay valid for the whole run. jwk reads the modulus and exponent through bn_param, and
 * sign_jwt signs the encoded header and payload with SHA-256.
 */
#include "test_keys.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <array>
#include <mutex>
#include <stdexcept>

#include "common/base64.hpp"

namespace quorvia::server::testing {
namespace {

// Returns the parameter as unsigned big-endian bytes with no leading zeros, the form JWK "n" and
// "e" need; an exponent of 65537 gives the three bytes 01 00 01. Throws if the key lacks the
// parameter.
std::string bn_param(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) throw std::runtime_error("no RSA param");
  std::string out(static_cast<size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  // EVP_PKEY_get_bn_param allocated this BIGNUM for the caller, so it is freed here.
  BN_free(bn);
  return out;
}

}  // namespace

nlohmann::json TestRsaKey::jwk(const std::string& kid) const {
  auto* key = static_cast<EVP_PKEY*>(pkey);
  return {{"kty", "RSA"},
          {"alg", "RS256"},
          {"use", "sig"},
          {"kid", kid},
          {"n", base64url_encode(bn_param(key, OSSL_PKEY_PARAM_RSA_N))},
          {"e", base64url_encode(bn_param(key, OSSL_PKEY_PARAM_RSA_E))}};
}

std::string TestRsaKey::sign_jwt(const nlohmann::json& header,
                                 const nlohmann::json& payload) const {
  // The JWS signing input is base64url(header JSON) "." base64url(payload JSON); the signature is
  // appended as a third base64url part.
  std::string part = base64url_encode(header.dump()) + "." + base64url_encode(payload.dump());
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  size_t len = 0;
  std::string sig;
  // With a null buffer EVP_DigestSign only reports the maximum signature length; the second call
  // writes the signature and may lower len, hence the resize after it.
  if (EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, static_cast<EVP_PKEY*>(pkey)) != 1 ||
      EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char*>(part.data()),
                     part.size()) != 1)
    throw std::runtime_error("sign");
  sig.resize(len);
  if (EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &len,
                     reinterpret_cast<const unsigned char*>(part.data()), part.size()) != 1)
    throw std::runtime_error("sign");
  EVP_MD_CTX_free(md);
  sig.resize(len);
  return part + "." + base64url_encode(sig);
}

std::string TestRsaKey::public_pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  // Writes the SubjectPublicKeyInfo PEM into memory; data points into the BIO, so it is copied
  // before BIO_free.
  PEM_write_bio_PUBKEY(bio, static_cast<EVP_PKEY*>(pkey));
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

const TestRsaKey& test_rsa_key(int i) {
  static std::array<TestRsaKey, 2> keys;
  static std::once_flag made;
  // call_once keeps concurrent first callers from generating keys twice; at() throws
  // std::out_of_range for i outside 0..1.
  std::call_once(made, [] {
    for (auto& k : keys) k.pkey = EVP_RSA_gen(2048);
  });
  return keys.at(static_cast<size_t>(i));
}

}  // namespace quorvia::server::testing
