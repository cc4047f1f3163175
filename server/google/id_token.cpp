/*
 * Checks a Google-style ID token in a fixed order. It splits the token into three base64url parts,
 * requires an RS256 header with a kid, finds that kid's RSA key and verifies the signature over
 * the header and payload text. Only then does it test iss, aud, exp, iat and sub and copy the
 * identity claims out. Keys come from a JWKS download cached in keys_, which key_for refreshes
 * under mutex_ when the set is stale or lacks the kid, at most once per kRefetchGap. refresh runs
 * only with that lock held, and a failed download leaves the previous keys and their expiry in
 * place.
 */
#include "google/id_token.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/crypto.hpp"

namespace quorvia::server {

using json = nlohmann::json;

namespace {

// Leeway for clock differences, added to exp and iat alike.
constexpr std::chrono::seconds kSkew{60};
// An unknown kid may mean Google rotated its keys: look again, but no more often than this.
constexpr std::chrono::seconds kRefetchGap{60};
// When the key set's answer says nothing about caching.
constexpr std::chrono::seconds kDefaultMaxAge{300};
// Longer tokens are refused before any decoding.
constexpr size_t kMaxTokenBytes = 16 * 1024;

using PkeyPtr = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY, EVP_PKEY_free>>;

void bn_free(BIGNUM* b) { BN_free(b); }

// An RSA public key from a JWK's base64url modulus and exponent; nullptr when unusable.
PkeyPtr rsa_public_key(const std::string& n64, const std::string& e64) {
  // The exponent is capped at eight bytes, and both values must decode as base64url.
  auto n = base64url_decode(n64);
  auto e = base64url_decode(e64);
  // Keys shorter than 2048 bits are not worth trusting.
  if (!n || !e || n->size() < 256 || e->empty() || e->size() > 8) return nullptr;
  // Every OpenSSL object sits in a unique_ptr, so each early return frees whatever was built so
  // far.
  std::unique_ptr<BIGNUM, FreeWith<BIGNUM, bn_free>> bn(BN_bin2bn(
      reinterpret_cast<const unsigned char*>(n->data()), static_cast<int>(n->size()), nullptr));
  std::unique_ptr<BIGNUM, FreeWith<BIGNUM, bn_free>> be(BN_bin2bn(
      reinterpret_cast<const unsigned char*>(e->data()), static_cast<int>(e->size()), nullptr));
  if (!bn || !be) return nullptr;
  std::unique_ptr<OSSL_PARAM_BLD, FreeWith<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>> bld(
      OSSL_PARAM_BLD_new());
  if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, be.get()))
    return nullptr;
  std::unique_ptr<OSSL_PARAM, FreeWith<OSSL_PARAM, OSSL_PARAM_free>> params(
      OSSL_PARAM_BLD_to_param(bld.get()));
  std::unique_ptr<EVP_PKEY_CTX, FreeWith<EVP_PKEY_CTX, EVP_PKEY_CTX_free>> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    return nullptr;
  return PkeyPtr(key);
}

// signed_part is the token's own header.payload text, not the decoded JSON, because that text is
// what the signature covers.
bool rs256_valid(EVP_PKEY* key, std::string_view signed_part, const std::string& signature) {
  std::unique_ptr<EVP_MD_CTX, FreeWith<EVP_MD_CTX, EVP_MD_CTX_free>> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key) != 1) return false;
  return EVP_DigestVerify(
             md.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
             reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size()) == 1;
}

// Parsing with exceptions off yields a discarded value on bad JSON, and that value is not an
// object. Bad text and non-object JSON therefore both give nullopt.
std::optional<json> decode_json_part(std::string_view part) {
  auto bytes = base64url_decode(part);
  if (!bytes) return std::nullopt;
  json j = json::parse(*bytes, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  return j;
}

// Any JSON number is accepted and truncated through double: 100.9 gives 100.
std::optional<int64_t> seconds_claim(const json& payload, const char* name) {
  auto it = payload.find(name);
  if (it == payload.end() || !it->is_number()) return std::nullopt;
  return static_cast<int64_t>(it->get<double>());
}

}  // namespace

struct GoogleIdTokenVerifier::Key {
  PkeyPtr pkey;
};

// Matching runs on a lowercase copy. If no-store or no-cache appears anywhere, there is no
// max-age, whatever else the header says.
std::optional<long> cache_max_age(std::string_view cc) {
  std::string lower(cc);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("no-store") != std::string::npos || lower.find("no-cache") != std::string::npos)
    return std::nullopt;
  auto at = lower.find("max-age=");
  if (at == std::string::npos) return std::nullopt;
  at += 8;
  long v = 0;
  size_t digits = 0;
  // At most ten digits are read: max-age=12345678901 gives 1234567890, and max-age= with no digits
  // gives nullopt.
  while (at < lower.size() && std::isdigit(static_cast<unsigned char>(lower[at])) && digits < 10) {
    v = v * 10 + (lower[at++] - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return v;
}

GoogleIdTokenVerifier::GoogleIdTokenVerifier(GoogleVerifierOptions options,
                                             std::function<TimePoint()> clock, Fetch fetch)
    : options_(std::move(options)), clock_(std::move(clock)), fetch_(std::move(fetch)) {}

GoogleIdTokenVerifier::~GoogleIdTokenVerifier() = default;

int GoogleIdTokenVerifier::fetch_count() const {
  std::lock_guard lock(mutex_);
  return fetches_;
}

// fetched_at_ and fetches_ change before the download, so a failed attempt still counts and still
// holds off the next try for kRefetchGap.
void GoogleIdTokenVerifier::refresh(TimePoint now, std::string& why) {
  fetched_at_ = now;
  ++fetches_;
  OutboundRequest req;
  req.url = options_.jwks_url;
  req.headers = {{"Accept", "application/json"}};
  auto result = fetch_(req);
  if (auto* err = std::get_if<std::string>(&result)) {
    why = "key set fetch failed: " + *err;
    return;
  }
  const auto& answer = std::get<OutboundAnswer>(result);
  if (answer.status != 200) {
    why = "key set fetch answered " + std::to_string(answer.status);
    return;
  }
  json body = json::parse(answer.body, nullptr, false);
  if (!body.is_object() || !body.contains("keys") || !body["keys"].is_array()) {
    why = "key set is not a JWKS document";
    return;
  }
  std::map<std::string, std::shared_ptr<Key>> keys;
  // Skipped keys: those that are not RSA, that name another alg or use, or that lack a string kid,
  // n and e. Moduli that rsa_public_key refuses are skipped too.
  for (const auto& k : body["keys"]) {
    if (!k.is_object() || k.value("kty", "") != "RSA") continue;
    if (k.contains("alg") && k["alg"] != "RS256") continue;
    if (k.contains("use") && k["use"] != "sig") continue;
    if (!k.contains("kid") || !k["kid"].is_string() || !k.contains("n") || !k["n"].is_string() ||
        !k.contains("e") || !k["e"].is_string())
      continue;
    auto pkey = rsa_public_key(k["n"].get<std::string>(), k["e"].get<std::string>());
    if (pkey) keys[k["kid"].get<std::string>()] = std::make_shared<Key>(Key{std::move(pkey)});
  }
  if (keys.empty()) {
    why = "key set holds no usable RS256 key";
    return;
  }
  // The whole map is replaced, so a kid dropped from the published set stops verifying after this
  // download.
  keys_ = std::move(keys);
  auto max_age = cache_max_age(answer.header("cache-control"));
  // Example: Cache-Control max-age=3600 keeps the set fresh for an hour, and no usable max-age
  // gives five minutes.
  fresh_until_ = now + (max_age ? std::chrono::seconds(*max_age) : kDefaultMaxAge);
}

std::shared_ptr<GoogleIdTokenVerifier::Key> GoogleIdTokenVerifier::key_for(const std::string& kid,
                                                                           std::string& why) {
  std::lock_guard lock(mutex_);
  TimePoint now = clock_();
  // A fetch is wanted when the set was never fetched, has expired or lacks this kid. It is allowed
  // only 60 seconds after the last attempt, so an unknown kid seen 10 seconds after a download is
  // refused without fetching. The download runs while the lock is held, so other callers wait for
  // it.
  bool stale = !fetched_at_ || now >= fresh_until_;
  bool known = keys_.count(kid) > 0;
  bool may_fetch = !fetched_at_ || now - *fetched_at_ >= kRefetchGap;
  // A failed download keeps the keys we had; they are better than none until the next try.
  if ((stale || !known) && may_fetch) refresh(now, why);
  auto it = keys_.find(kid);
  if (it == keys_.end()) {
    if (why.empty()) why = "no key with kid \"" + kid + "\"";
    return nullptr;
  }
  // Returned as a shared_ptr, so a later refresh that replaces keys_ cannot free the key that
  // verify is still using after the lock is released.
  return it->second;
}

GoogleVerification GoogleIdTokenVerifier::verify(std::string_view token) {
  if (!configured()) return std::string("no Google client id is configured");
  if (token.empty() || token.size() > kMaxTokenBytes) return std::string("not a JWT");
  // The token needs exactly two dots with a non-empty part on each side: "a..c", ".b.c" and "a.b."
  // are all refused.
  auto dot1 = token.find('.');
  auto dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos ||
      dot1 == 0 || dot2 == dot1 + 1 || dot2 + 1 == token.size())
    return std::string("not a JWT");
  auto header = decode_json_part(token.substr(0, dot1));
  auto payload = decode_json_part(token.substr(dot1 + 1, dot2 - dot1 - 1));
  auto signature = base64url_decode(token.substr(dot2 + 1));
  if (!header || !payload || !signature) return std::string("not a JWT");

  // Only RS256: "none", HS256 keyed with the public key and the rest are all refused here.
  if (!header->contains("alg") || (*header)["alg"] != "RS256")
    return "alg " + (header->contains("alg") ? (*header)["alg"].dump() : std::string("missing")) +
           " refused";
  if (!header->contains("kid") || !(*header)["kid"].is_string())
    return std::string("token has no kid");
  std::string why;
  auto key = key_for((*header)["kid"].get<std::string>(), why);
  if (!key) return why;
  // Claims are read only after the signature holds.
  if (!rs256_valid(key->pkey.get(), token.substr(0, dot2), *signature))
    return std::string("bad signature");

  const json& p = *payload;
  std::string iss = p.contains("iss") && p["iss"].is_string() ? p["iss"].get<std::string>() : "";
  bool known_issuer = false;
  // iss must equal an accepted issuer exactly; a missing or non-string iss becomes empty and
  // fails.
  for (const auto& i : issuers_) known_issuer = known_issuer || i == iss;
  if (!known_issuer) return "wrong iss \"" + iss + "\"";
  // Only a string aud is read: an array aud becomes empty and is refused.
  std::string aud = p.contains("aud") && p["aud"].is_string() ? p["aud"].get<std::string>() : "";
  bool ours = false;
  for (const auto& id : options_.client_ids) ours = ours || id == aud;
  if (!ours) return "wrong aud \"" + aud + "\"";
  int64_t now_s =
      std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch()).count();
  auto exp = seconds_claim(p, "exp");
  // Example: exp = 1000 is accepted up to now = 1059 and refused from now = 1060.
  if (!exp || now_s >= *exp + kSkew.count()) return std::string("expired");
  auto iat = seconds_claim(p, "iat");
  if (!iat || *iat > now_s + kSkew.count()) return std::string("iat missing or in the future");
  if (!p.contains("sub") || !p["sub"].is_string() || p["sub"].get<std::string>().empty())
    return std::string("no sub");

  GoogleIdentity id;
  id.sub = p["sub"].get<std::string>();
  if (p.contains("email") && p["email"].is_string()) id.email = p["email"].get<std::string>();
  if (p.contains("email_verified")) {
    const json& v = p["email_verified"];
    // Both JSON true and the string "true" count as verified; any other value leaves the flag
    // false.
    id.email_verified = (v.is_boolean() && v.get<bool>()) || (v.is_string() && v == "true");
  }
  if (p.contains("name") && p["name"].is_string()) id.name = p["name"].get<std::string>();
  if (p.contains("hd") && p["hd"].is_string()) id.hosted_domain = p["hd"].get<std::string>();
  if (p.contains("nonce") && p["nonce"].is_string()) id.nonce = p["nonce"].get<std::string>();
  return id;
}

}  // namespace quorvia::server
