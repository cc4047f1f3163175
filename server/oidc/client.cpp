/*
 * Signs users in with OpenID Connect against one configured issuer: discovery, an authorization
 * URL with PKCE, the code exchange and the ID token check. endpoints() caches the discovery result
 * under mutex_, takes its freshness from Cache-Control, and builds the shared token verifier
 * whenever the key-set URL changes. authorization_url, finish and verify each call it first.
 * read_oidc_secret loads the client secret from a file only its owner may access.
 */
#include "oidc/client.hpp"

#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "common/text.hpp"
#include "common/url.hpp"

namespace quorvia::server {

namespace {
using json = nlohmann::json;
// Freshness used when discovery's answer gives no max-age.
constexpr std::chrono::seconds kDefaultMaxAge{3600};
// Minimum gap between discovery attempts, so an unreachable provider isn't asked on every sign-in.
constexpr std::chrono::seconds kRefetchGap{10};

std::string without_slash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}
}  // namespace

// The S256 challenge: base64url of the SHA-256 of the verifier.
std::string pkce_challenge(const std::string& verifier) {
  return base64url_encode(sha256_bytes(verifier));
}

OidcClient::OidcClient(OidcSettings settings, std::function<TimePoint()> clock, Fetch fetch)
    : settings_(std::move(settings)), clock_(std::move(clock)), fetch_(std::move(fetch)) {}

OidcClient::~OidcClient() = default;

OidcResult<OidcEndpoints> OidcClient::endpoints() {
  std::lock_guard lock(mutex_);
  TimePoint now = clock_();
  // Fresh endpoints are returned at once. Within 10 s of the last attempt nothing is fetched:
  // cached endpoints come back even if stale, else the earlier failure is reported, so a fetch
  // that failed at t=0 makes a call at t=4 s fail without a request.
  if (endpoints_ && now < fresh_until_) return *endpoints_;
  // A provider that is down keeps the endpoints we had until it answers again.
  if (fetched_at_ && now - *fetched_at_ < kRefetchGap) {
    if (endpoints_) return *endpoints_;
    return std::string("discovery failed a moment ago");
  }
  // Set before fetching, so a failed attempt also starts the gap. The fetch runs under mutex_, so
  // concurrent callers wait for it instead of fetching too.
  fetched_at_ = now;
  OutboundRequest req;
  req.url = without_slash(settings_.issuer) + "/.well-known/openid-configuration";
  req.headers = {{"Accept", "application/json"}};
  auto result = fetch_(req);
  // Any failure falls back to the last good endpoints, however stale, and reports the reason only
  // when there are none.
  auto fail = [&](std::string why) -> OidcResult<OidcEndpoints> {
    if (endpoints_) return *endpoints_;
    return why;
  };
  if (auto* err = std::get_if<std::string>(&result)) return fail("discovery failed: " + *err);
  const auto& answer = std::get<OutboundAnswer>(result);
  if (answer.status != 200) return fail("discovery answered " + std::to_string(answer.status));
  // Parsed without exceptions: a malformed body makes field() return "", so the issuer check below
  // fails.
  json doc = json::parse(answer.body, nullptr, false);
  auto field = [&](const char* name) {
    return doc.is_object() && doc.contains(name) && doc[name].is_string()
               ? doc[name].get<std::string>()
               : std::string();
  };
  // The document must be the configured issuer's own (OpenID Connect Discovery 4.3).
  if (field("issuer") != settings_.issuer)
    return fail("discovery names issuer \"" + field("issuer") + "\"");
  OidcEndpoints found{field("authorization_endpoint"), field("token_endpoint"), field("jwks_uri")};
  if (found.authorization.empty() || found.token.empty() || found.jwks.empty())
    return fail("discovery lacks an endpoint");
  // Rebuilt on the first discovery or when jwks_uri changes, otherwise kept with its cached keys;
  // it accepts only the configured issuer and client id.
  if (!verifier_ || !endpoints_ || endpoints_->jwks != found.jwks) {
    GoogleVerifierOptions o;
    o.jwks_url = found.jwks;
    o.client_ids = {settings_.client_id};
    verifier_ = std::make_shared<GoogleIdTokenVerifier>(o, clock_, fetch_);
    verifier_->accept_issuers({settings_.issuer});
  }
  endpoints_ = found;
  // "max-age=600" keeps the endpoints fresh until now plus 600 s; without it, an hour.
  auto max_age = cache_max_age(answer.header("cache-control"));
  fresh_until_ = now + (max_age ? std::chrono::seconds(*max_age) : kDefaultMaxAge);
  return found;
}

std::optional<std::string> OidcClient::authorization_url(const std::string& state,
                                                         const std::string& nonce,
                                                         const std::string& challenge,
                                                         std::string& why) {
  auto ep = endpoints();
  if (auto* failed = std::get_if<std::string>(&ep)) {
    why = *failed;
    return std::nullopt;
  }
  const auto& at = std::get<OidcEndpoints>(ep).authorization;
  // The parameters follow '&' when the endpoint already carries a query, '?' otherwise.
  return at + (at.find('?') == std::string::npos ? "?" : "&") +
         form_encode_pairs({{"response_type", "code"},
                            {"client_id", settings_.client_id},
                            {"redirect_uri", settings_.redirect_uri},
                            {"scope", "openid email profile"},
                            {"state", state},
                            {"nonce", nonce},
                            {"code_challenge", challenge},
                            {"code_challenge_method", "S256"}});
}

// Redeems the code with the PKCE verifier and the same redirect_uri as the authorization request;
// the client secret goes in the form body.
OidcResult<OidcIdentity> OidcClient::finish(const std::string& code, const std::string& verifier,
                                            const std::string& nonce) {
  auto ep = endpoints();
  if (auto* why = std::get_if<std::string>(&ep)) return *why;
  OutboundRequest req;
  req.method = "POST";
  req.url = std::get<OidcEndpoints>(ep).token;
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                 {"Accept", "application/json"}};
  req.body = form_encode_pairs({{"grant_type", "authorization_code"},
                                {"code", code},
                                {"redirect_uri", settings_.redirect_uri},
                                {"client_id", settings_.client_id},
                                {"client_secret", settings_.client_secret},
                                {"code_verifier", verifier}});
  auto result = fetch_(req);
  if (auto* err = std::get_if<std::string>(&result)) return "token exchange failed: " + *err;
  const auto& answer = std::get<OutboundAnswer>(result);
  if (answer.status != 200) return "token exchange answered " + std::to_string(answer.status);
  json body = json::parse(answer.body, nullptr, false);
  if (!body.is_object() || !body.contains("id_token") || !body["id_token"].is_string())
    return std::string("token answer holds no id_token");
  // The exchanged token still goes through verify, nonce check included.
  return verify(body["id_token"].get<std::string>(), nonce);
}

OidcResult<OidcIdentity> OidcClient::verify(const std::string& id_token, const std::string& nonce) {
  std::shared_ptr<GoogleIdTokenVerifier> verifier;
  {
    auto ep = endpoints();
    if (auto* why = std::get_if<std::string>(&ep)) return *why;
    std::lock_guard lock(mutex_);
    // endpoints() takes mutex_ itself, so the lock is taken only after it returns. Copying the
    // pointer lets verify run outside the lock and keeps this verifier alive even if a later
    // discovery replaces it.
    verifier = verifier_;
  }
  auto checked = verifier->verify(id_token);
  if (auto* why = std::get_if<std::string>(&checked)) return *why;
  const auto& id = std::get<GoogleIdentity>(checked);
  // The nonce ties the token to this browser's sign-in: a token from another (or an earlier)
  // sign-in is refused even when it is valid.
  if (nonce.empty() || id.nonce != nonce) return std::string("nonce does not match");
  return OidcIdentity{settings_.issuer, id.sub, id.email, id.email_verified, id.name};
}

}  // namespace quorvia::server

namespace quorvia::server {

std::optional<std::string> read_oidc_secret(const std::string& path, std::string& why) {
  // A secret others on the machine could read is refused outright, like the other key files.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    why = "can't read the OIDC client secret file " + path;
    return std::nullopt;
  }
  // Any group or other permission bit refuses the file: modes 0600 and 0400 pass, 0640 fails.
  if (st.st_mode & (S_IRWXG | S_IRWXO)) {
    why = "the OIDC client secret file " + path + " must not be readable by others (chmod 600)";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "can't read the OIDC client secret file " + path;
    return std::nullopt;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  // After trim, the secret must be one non-empty line.
  std::string secret = trim(ss.str());
  if (secret.empty() || secret.find_first_of("\r\n") != std::string::npos) {
    why = "the OIDC client secret file " + path + " must hold the secret on one line";
    return std::nullopt;
  }
  return secret;
}

}  // namespace quorvia::server
