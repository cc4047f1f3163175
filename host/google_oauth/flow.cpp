/*
 * Runs one Google sign-in from start to finish. run_login opens a loopback listener, then
 * run_with_listener draws fresh PKCE values, builds the redirect URI from the listener's port,
 * opens the authorization URL in the browser and waits for one request. The request target is
 * parsed and checked for an error, a code and a matching state, and the browser is answered with a
 * page. The code is then exchanged at the token endpoint. Every failure ends as an Outcome whose
 * text is the one sentence shown to the user, and success carries the id_token.
 */
#include <exception>
#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "common/url.hpp"
#include "host/assets/resolve.hpp"
#include "host/google_oauth/google_oauth.hpp"
#include "host/google_oauth/listener.hpp"

namespace quorvia::google_oauth {
namespace {

// Characters a request target may carry (RFC 3986 path, query and percent escapes).
bool url_character(unsigned char c) {
  // Bytes up to 0x20 are controls and the space, and bytes from 0x7f up are DEL and non-ASCII, so
  // a target with a raw space or raw UTF-8 is refused rather than decoded.
  if (c <= 0x20 || c >= 0x7f) return false;
  return c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' && c != '`' && c != '{' &&
         c != '|' && c != '}';
}

constexpr std::string_view kHtml = "text/html; charset=utf-8";

}  // namespace

// This is the S256 method: SHA-256 of the verifier's text, then base64url. authorization_url sends
// this value and token_request_body later sends the verifier, so the server can check that both
// requests come from the same run.
std::string code_challenge(std::string_view verifier) {
  return base64url_encode(sha256_bytes(verifier));
}

Pkce draw_pkce() {
  Pkce p;
  // A new verifier and state are drawn for each run; run_with_listener compares the returned state
  // against this one.
  p.verifier = base64url_encode(random_bytes(32));
  p.challenge = code_challenge(p.verifier);
  p.state = base64url_encode(random_bytes(16));
  return p;
}

std::map<std::string, std::string> form_decode_map(std::string_view query) {
  std::map<std::string, std::string> out;
  // For example, "a=1&&b" splits into "a=1", "" (skipped) and "b", which gives {a: "1", b: ""}.
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    // With no '&' left, substr(0, npos) took the whole rest and the query becomes empty, which
    // ends the loop.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (part.empty()) continue;
    auto eq = part.find('=');
    // Names and values are text: escapes that decode to bad UTF-8 become U+FFFD, so an
    // `error` value can reach the page as a readable rejection.
    std::string name = assets::utf8_lossy(percent_decode_lenient(part.substr(0, eq), true));
    // A part without '=' keeps its name with an empty value.
    std::string value = eq == std::string_view::npos
                            ? std::string{}
                            : assets::utf8_lossy(percent_decode_lenient(part.substr(eq + 1), true));
    out[std::move(name)] = std::move(value);
  }
  return out;
}

std::string authorization_url(std::string_view endpoint, std::string_view client_id,
                              std::string_view redirect_uri, const Pkce& pkce) {
  // The scope, prompt and response type are fixed; only the state and challenge change between
  // runs.
  return std::string(endpoint) + "?" +
         form_encode_pairs({{"client_id", std::string(client_id)},
                            {"redirect_uri", std::string(redirect_uri)},
                            {"response_type", "code"},
                            {"scope", "openid email profile"},
                            {"code_challenge", pkce.challenge},
                            {"code_challenge_method", "S256"},
                            {"state", pkce.state},
                            {"prompt", "select_account"}});
}

std::string token_request_body(std::string_view client_id, std::string_view client_secret,
                               std::string_view code, std::string_view verifier,
                               std::string_view redirect_uri) {
  // The redirect_uri must be the same text that was sent in the authorization URL.
  return form_encode_pairs({{"client_id", std::string(client_id)},
                            {"client_secret", std::string(client_secret)},
                            {"code", std::string(code)},
                            {"code_verifier", std::string(verifier)},
                            {"redirect_uri", std::string(redirect_uri)},
                            {"grant_type", "authorization_code"}});
}

std::variant<std::map<std::string, std::string>, std::string> callback_parameters(
    std::string_view target) {
  // "http://127.0.0.1" + target must be a URL whose path starts right after the host.
  if (target.empty() || target.front() != '/' || target.starts_with("//"))
    return std::string("invalid request target: not a path");
  for (unsigned char c : target) {
    if (!url_character(c))
      return std::string("invalid request target: character not allowed in a URL");
  }
  // For example, "/?code=abc&state=xyz#top" loses "#top" and decodes to {code: "abc", state:
  // "xyz"}.
  target = target.substr(0, target.find('#'));
  auto q = target.find('?');
  // A path without a query gives an empty map, which run_with_listener then rejects as a missing
  // code.
  if (q == std::string_view::npos) return std::map<std::string, std::string>{};
  return form_decode_map(target.substr(q + 1));
}

namespace {

Outcome fail(std::string text) { return {false, std::move(text)}; }

Outcome run_with_listener(LoopbackListener& listener, const LoginRequest& request,
                          const Environment& env) {
  // The redirect URI has no path, so the browser comes back with a target of "/?…".
  const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(listener.port());
  const Pkce pkce = draw_pkce();
  const std::string url =
      authorization_url(env.authorization_endpoint, request.client_id, redirect_uri, pkce);

  // Failing here returns before any wait; run_login's listener still closes when it is destroyed.
  if (auto error = env.launch_browser(url)) return fail("Could not open browser: " + *error);

  // The first request delivered is taken as the browser's return, whatever its path.
  auto waited = listener.wait(env.wait_limit);
  if (std::holds_alternative<LoopbackListener::TimedOut>(waited))
    return fail("Timed out waiting for Google sign-in");
  if (auto* failed = std::get_if<LoopbackListener::Failed>(&waited)) return fail(failed->text);
  auto& callback = std::get<LoopbackListener::Request>(waited);

  auto parsed = callback_parameters(callback.target);
  if (auto* parse_error = std::get_if<std::string>(&parsed)) {
    listener.respond(callback, 500, "", "");
    return fail(*parse_error);
  }
  auto& params = std::get<std::map<std::string, std::string>>(parsed);

  // The error is checked before the code, so a return that carries both counts as a rejection.
  if (auto error = params.find("error"); error != params.end()) {
    listener.respond(callback, 200, kHtml, kCancelledPage);
    return fail("Google sign-in error: " + error->second);
  }
  auto code = params.find("code");
  auto state = params.find("state");
  // The state is not a secret key, so a plain comparison is fine; it must match exactly.
  if (code == params.end() || state == params.end() || state->second != pkce.state) {
    listener.respond(callback, 200, kHtml, kFailurePage);
    return fail("Invalid or missing authorization code");
  }
  // The answer is written before close(), because close() drops any requests still queued.
  listener.respond(callback, 200, kHtml, kSignedInPage);
  listener.close();  // nothing else is answered; no reason to keep the port while exchanging

  auto answer =
      post_form(env.token_endpoint, token_request_body(request.client_id, request.client_secret,
                                                       code->second, pkce.verifier, redirect_uri));
  if (auto* transport = std::get_if<std::string>(&answer))
    return fail("Token exchange failed: " + *transport);
  auto& http = std::get<HttpAnswer>(answer);
  // Only statuses of 400 and above fail here; any other status goes on to JSON parsing.
  if (http.status >= 400)
    return fail("Token exchange failed (" + std::to_string(http.status) +
                "): " + assets::utf8_lossy(http.body));  // the page gets text, never raw bytes

  nlohmann::json json;
  try {
    json = nlohmann::json::parse(http.body);
  } catch (const nlohmann::json::parse_error& e) {
    // A body that is not JSON is rejected with the parser's own message.
    return fail(e.what());
  }
  if (json.is_object()) {
    auto it = json.find("id_token");
    // Only a string id_token counts as success; a missing one or one of any other type falls
    // through to the rejection.
    if (it != json.end() && it->is_string()) return {true, it->get<std::string>()};
  }
  return fail("Google did not return an id_token");
}

}  // namespace

Outcome run_login(const LoginRequest& request, const Environment& env) {
  std::optional<LoopbackListener> listener;
  try {
    // The constructor throws if the socket cannot be opened, bound or put into listening; held in
    // an optional, that error becomes an Outcome.
    listener.emplace();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  // The listener closes on every way out: its destructor runs however the run ends.
  return run_with_listener(*listener, request, env);
}

}  // namespace quorvia::google_oauth
