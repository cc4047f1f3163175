/*
 * Encrypts Web Push messages and signs VAPID tokens on P-256 through OpenSSL, with keys as raw
 * bytes. make_pkey turns raw scalars and points into EVP keys for ecdh, es256_sign and
 * es256_verify. Encryption runs ECDH between an ephemeral pair and the browser's key, derives a
 * content key and nonce with hkdf, seals one AES-128-GCM record and puts the salt, record size and
 * ephemeral key in front; decrypt_aes128gcm reverses this with the browser's pair. The unique_ptr
 * aliases free each OpenSSL object on every early return.
 */
#include "push/crypto.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/base64.hpp"
#include "common/crypto.hpp"

namespace quorvia::server::push {
namespace {

using Group = std::unique_ptr<EC_GROUP, FreeWith<EC_GROUP, EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, FreeWith<EC_POINT, EC_POINT_free>>;
using Bn = std::unique_ptr<BIGNUM, FreeWith<BIGNUM, BN_free>>;
using Pkey = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, FreeWith<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, FreeWith<EVP_MD_CTX, EVP_MD_CTX_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, FreeWith<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using Sig = std::unique_ptr<ECDSA_SIG, FreeWith<ECDSA_SIG, ECDSA_SIG_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, FreeWith<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, FreeWith<OSSL_PARAM, OSSL_PARAM_free>>;

// Written into each body's header and also the upper limit on the plaintext plus its 17 bytes of
// overhead, so plaintexts of up to 4079 bytes fit.
constexpr size_t kRecordSize = 4096;

// A view for OpenSSL's unsigned-char arguments; the pointer is valid only as long as the viewed
// storage is.
const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// A fresh group on each call; it may be null, so every caller checks it before use.
Group p256() { return Group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)); }

// Accepts only the 65-byte uncompressed form, and only a point on the curve; ecdh and es256_verify
// both call this before building a key from untrusted bytes.
bool valid_point(std::string_view raw) {
  if (raw.size() != 65 || raw[0] != 0x04) return false;
  Group g = p256();
  Point p(EC_POINT_new(g.get()));
  return g && p && EC_POINT_oct2point(g.get(), p.get(), bytes(raw), raw.size(), nullptr) == 1 &&
         EC_POINT_is_on_curve(g.get(), p.get(), nullptr) == 1;
}

// An EVP key from raw parts; private_key may be empty for a public-only key.
Pkey make_pkey(std::string_view private_key, std::string_view public_key) {
  ParamBld bld(OSSL_PARAM_BLD_new());
  // A null d means a public-only key, which also picks EVP_PKEY_PUBLIC_KEY as the selection below.
  Bn d(private_key.empty()
           ? nullptr
           : BN_bin2bn(bytes(private_key), static_cast<int>(private_key.size()), nullptr));
  if (!bld ||
      !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, public_key.data(),
                                        public_key.size()) ||
      (d && !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get())))
    return nullptr;
  Params params(OSSL_PARAM_BLD_to_param(bld.get()));
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* out = nullptr;
  // The selection must match the parameters pushed: KEYPAIR when a private scalar was added,
  // PUBLIC_KEY otherwise.
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &out, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params.get()) != 1)
    return nullptr;
  return Pkey(out);
}

// Answers the raw ECDH secret (the shared point's X coordinate, 32 bytes on P-256), or nullopt for
// an invalid peer point or any OpenSSL failure.
std::optional<std::string> ecdh(const KeyPair& own, std::string_view peer_public) {
  if (!valid_point(peer_public)) return std::nullopt;
  Pkey self = make_pkey(own.private_key, own.public_key);
  Pkey peer = make_pkey({}, peer_public);
  if (!self || !peer) return std::nullopt;
  PkeyCtx ctx(EVP_PKEY_CTX_new(self.get(), nullptr));
  size_t len = 0;
  // The first derive call with a null buffer only reports the needed length.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), nullptr, &len) != 1)
    return std::nullopt;
  std::string secret(len, '\0');
  if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(secret.data()), &len) != 1)
    return std::nullopt;
  // The second call may write fewer bytes than it reported, so the string is cut to the written
  // length.
  secret.resize(len);
  return secret;
}

// HKDF-SHA-256 where the output fits in one block (every length here is at most 32).
std::string hkdf(std::string_view salt, std::string_view ikm, std::string_view info,
                 size_t length) {
  // Extract step: the salt is the HMAC key. The expand step computes only T(1) = HMAC(PRK, info ||
  // 0x01), which is why a length over 32 cannot be served.
  std::string prk = hmac_sha256(salt, ikm);
  std::string t = hmac_sha256(prk, std::string(info) + '\x01');
  return t.substr(0, length);
}

struct ContentKeys {
  std::string cek;
  std::string nonce;
};

// The content key and nonce both sides derive from the shared secret.
ContentKeys derive(std::string_view ecdh_secret, std::string_view auth_secret,
                   std::string_view ua_public, std::string_view as_public, std::string_view salt) {
  // The order is browser key then server key; encryption passes ua_public first and decryption
  // ua.public_key first, so both sides build the same info string.
  std::string key_info = std::string("WebPush: info") + '\0';
  key_info.append(ua_public).append(as_public);
  // The auth secret salts this first step; the per-message salt salts the two below, which give a
  // 16-byte key and a 12-byte nonce from the same IKM.
  std::string ikm = hkdf(auth_secret, ecdh_secret, key_info, 32);
  return {hkdf(salt, ikm, std::string("Content-Encoding: aes128gcm") + '\0', 16),
          hkdf(salt, ikm, std::string("Content-Encoding: nonce") + '\0', 12)};
}

// Big-endian: 4096 becomes the bytes 00 00 10 00.
std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// Signs in two passes, first asking for the DER length and then signing, and throws instead of
// answering nullopt because a VAPID header cannot be built without a signature.
std::string es256_sign(const KeyPair& key, std::string_view message) {
  Pkey pkey = make_pkey(key.private_key, key.public_key);
  MdCtx md(EVP_MD_CTX_new());
  size_t len = 0;
  if (!pkey || !md ||
      EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(md.get(), nullptr, &len, bytes(message), message.size()) != 1)
    throw std::runtime_error("ES256 signing failed");
  std::string der(len, '\0');
  if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(der.data()), &len, bytes(message),
                     message.size()) != 1)
    throw std::runtime_error("ES256 signing failed");
  const unsigned char* p = bytes(der);
  // d2i_ECDSA_SIG advances p past the DER it reads.
  Sig sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(len)));
  if (!sig) throw std::runtime_error("ES256 signing failed");
  // JWS wants r || s, each 32 bytes, not DER.
  std::string raw(64, '\0');
  // The padding keeps a short r (one with leading zero bytes) at exactly 32 bytes, so s always
  // starts at offset 32.
  BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), reinterpret_cast<unsigned char*>(raw.data()), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
  return raw;
}

// Reverses es256_sign: r || s becomes an ECDSA_SIG, then DER, which is what EVP_DigestVerify
// expects.
bool es256_verify(std::string_view public_key, std::string_view message, std::string_view raw) {
  if (raw.size() != 64 || !valid_point(public_key)) return false;
  Sig sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(bytes(raw), 32, nullptr);
  BIGNUM* s = BN_bin2bn(bytes(raw) + 32, 32, nullptr);
  // On success ECDSA_SIG_set0 owns r and s and the Sig frees them; on any failure they are still
  // ours and are freed here.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  unsigned char* der = nullptr;
  // Given a pointer to null, i2d_ECDSA_SIG allocates the DER buffer, which der_owner then frees
  // with OPENSSL_free.
  int der_len = i2d_ECDSA_SIG(sig.get(), &der);
  if (der_len <= 0) return false;
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> der_owner(
      der, [](unsigned char* d) { OPENSSL_free(d); });
  Pkey pkey = make_pkey({}, public_key);
  MdCtx md(EVP_MD_CTX_new());
  return pkey && md &&
         EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) == 1 &&
         EVP_DigestVerify(md.get(), der, static_cast<size_t>(der_len), bytes(message),
                          message.size()) == 1;
}

}  // namespace

std::optional<KeyPair> key_pair_from_private(std::string_view private_key) {
  // A valid scalar lies in [1, n-1], where n is the group order; zero and anything at or above n
  // are refused.
  if (private_key.size() != 32) return std::nullopt;
  Group g = p256();
  Bn d(BN_bin2bn(bytes(private_key), 32, nullptr));
  if (!g || !d || BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(g.get())) >= 0)
    return std::nullopt;
  Point p(EC_POINT_new(g.get()));
  // The public key is d times the generator (a null point argument means the generator).
  if (!p || EC_POINT_mul(g.get(), p.get(), d.get(), nullptr, nullptr, nullptr) != 1)
    return std::nullopt;
  std::string pub(65, '\0');
  // point2oct answers the number of bytes written; anything other than 65 counts as failure.
  if (EC_POINT_point2oct(g.get(), p.get(), POINT_CONVERSION_UNCOMPRESSED,
                         reinterpret_cast<unsigned char*>(pub.data()), pub.size(), nullptr) != 65)
    return std::nullopt;
  return KeyPair{std::string(private_key), pub};
}

KeyPair generate_key_pair() {
  // A random scalar is out of range with odds of about 2^-32; try again then.
  for (int i = 0; i < 8; ++i)
    if (auto pair = key_pair_from_private(random_bytes(32))) return *pair;
  // Reached only after 8 scalars in a row were refused or OpenSSL failed every time.
  throw std::runtime_error("could not make a P-256 key");
}

std::optional<std::string> encrypt_aes128gcm(std::string_view plaintext, std::string_view ua_public,
                                             std::string_view auth_secret, const KeyPair& ephemeral,
                                             std::string_view salt) {
  // One record: the plaintext, its delimiter and the 16-byte tag must fit in it.
  if (auth_secret.size() != 16 || salt.size() != 16 || plaintext.size() + 17 > kRecordSize)
    return std::nullopt;
  // ecdh refuses a ua_public that is not a valid uncompressed point, so that case also ends here.
  auto secret = ecdh(ephemeral, ua_public);
  if (!secret) return std::nullopt;
  ContentKeys keys = derive(*secret, auth_secret, ua_public, ephemeral.public_key, salt);

  std::string padded(plaintext);
  // No zero padding is added; the single delimiter is all the record carries after the plaintext.
  padded += '\x02';  // last (and only) record
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  // GCM does not lengthen the data, so the ciphertext is padded.size() bytes, and the tag follows
  // it.
  std::string out(padded.size() + 16, '\0');
  int len = 0;
  int fin = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, bytes(keys.cek),
                         bytes(keys.nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), o, &len, bytes(padded), static_cast<int>(padded.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), o + len, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, o + len + fin) != 1)
    return std::nullopt;

  // Header layout is salt (16) || record size (4) || key id length (1) || key id; with a 65-byte
  // key the header is 86 bytes.
  std::string body(salt);
  body += be32(kRecordSize);
  body += static_cast<char>(ephemeral.public_key.size());
  body += ephemeral.public_key;
  body += out;
  return body;
}

std::optional<std::string> encrypt_aes128gcm(std::string_view plaintext, std::string_view ua_public,
                                             std::string_view auth_secret) {
  return encrypt_aes128gcm(plaintext, ua_public, auth_secret, generate_key_pair(),
                           random_bytes(16));
}

std::optional<std::string> decrypt_aes128gcm(std::string_view body, const KeyPair& ua,
                                             std::string_view auth_secret) {
  // 21 bytes is the fixed part of the header: 16 of salt, 4 of record size and 1 of key id length.
  if (body.size() < 21) return std::nullopt;
  std::string_view salt = body.substr(0, 16);
  size_t id_len = static_cast<unsigned char>(body[20]);
  // After the key id there must be at least one sealed byte (the delimiter) and the 16-byte tag.
  if (body.size() < 21 + id_len + 17) return std::nullopt;
  std::string_view as_public = body.substr(21, id_len);
  std::string_view sealed = body.substr(21 + id_len);
  // ecdh checks as_public as a point, so a key id of the wrong length or form fails here.
  auto secret = ecdh(ua, as_public);
  if (!secret) return std::nullopt;
  // The browser key goes first here as well, matching the info string the sender built.
  ContentKeys keys = derive(*secret, auth_secret, ua.public_key, as_public, salt);

  std::string_view cipher = sealed.substr(0, sealed.size() - 16);
  std::string tag(sealed.substr(sealed.size() - 16));
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  std::string out(cipher.size() + 16, '\0');
  int len = 0;
  int fin = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, bytes(keys.cek),
                         bytes(keys.nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), o, &len, bytes(cipher), static_cast<int>(cipher.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), o + len, &fin) != 1)
    return std::nullopt;
  out.resize(static_cast<size_t>(len + fin));
  // Strip the zero padding, then the delimiter, which must say "last record".
  while (!out.empty() && out.back() == '\0') out.pop_back();
  if (out.empty() || out.back() != '\x02') return std::nullopt;
  out.pop_back();
  return out;
}

std::optional<std::string> url_origin(std::string_view url) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  size_t host_start = scheme_end + 3;
  size_t host_end = url.find_first_of("/?#", host_start);
  if (host_end == std::string_view::npos) host_end = url.size();
  if (host_end == host_start) return std::nullopt;
  return std::string(url.substr(0, host_end));
}

std::string vapid_jwt(const KeyPair& key, std::string_view audience, std::string_view subject,
                      TimePoint now, std::chrono::seconds lifetime) {
  // A request for 48 hours is cut to 24.
  lifetime = std::min<std::chrono::seconds>(lifetime, std::chrono::hours(24));
  // exp is whole seconds since the epoch plus the lifetime.
  auto exp = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()) + lifetime;
  nlohmann::json claims = {
      {"aud", audience}, {"exp", static_cast<int64_t>(exp.count())}, {"sub", subject}};
  // The header is a fixed text; the signing input is base64url(header) "." base64url(claims), and
  // the raw 64-byte r || s signature is appended after a third dot.
  std::string signing_input =
      base64url_encode(R"({"typ":"JWT","alg":"ES256"})") + "." + base64url_encode(claims.dump());
  return signing_input + "." + base64url_encode(es256_sign(key, signing_input));
}

std::string vapid_authorization(const KeyPair& key, std::string_view audience,
                                std::string_view subject, TimePoint now) {
  // k is the 65-byte uncompressed public key in base64url.
  return "vapid t=" + vapid_jwt(key, audience, subject, now) +
         ", k=" + base64url_encode(key.public_key);
}

std::optional<std::string> verify_es256_jwt(std::string_view jwt, std::string_view public_key) {
  size_t dot1 = jwt.find('.');
  // The second dot is searched for only when there is a first one; either one missing ends here.
  size_t dot2 = dot1 == std::string_view::npos ? dot1 : jwt.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return std::nullopt;
  auto header = base64url_decode(jwt.substr(0, dot1));
  auto claims = base64url_decode(jwt.substr(dot1 + 1, dot2 - dot1 - 1));
  auto sig = base64url_decode(jwt.substr(dot2 + 1));
  if (!header || !claims || !sig) return std::nullopt;
  auto h = nlohmann::json::parse(*header, nullptr, false);
  // A header that is not JSON, or that names any algorithm other than ES256, is refused before any
  // signature work.
  if (!h.is_object() || h.value("alg", "") != "ES256") return std::nullopt;
  // The signed text is everything before the second dot, exactly as vapid_jwt built it.
  if (!es256_verify(public_key, jwt.substr(0, dot2), *sig)) return std::nullopt;
  // Only the signature is checked here; no claim such as exp or aud is read.
  return *claims;
}

}  // namespace quorvia::server::push
