// The desktop Google sign-in command: OAuth 2.0 authorization code flow for installed apps,
// loopback redirect on 127.0.0.1 and PKCE (S256). GTK-free so it ports and tests on its own.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvia::google_oauth {

// Google's published endpoints for installed applications.
inline constexpr std::string_view kGoogleAuthorizationEndpoint =
    "https://accounts.google.com/o/oauth2/v2/auth";
inline constexpr std::string_view kGoogleTokenEndpoint = "https://oauth2.googleapis.com/token";

// Pages shown in the browser after its return to the listener.
inline constexpr std::string_view kSignedInPage =
    "<html><body style='font-family:sans-serif;text-align:center;padding:40px'><h2>Signed in "
    "\u2713</h2><p>You can close this tab and go back to Quorvia.</p></body></html>";
inline constexpr std::string_view kCancelledPage =
    "<html><body style='font-family:sans-serif;text-align:center;padding:40px'><h2>Sign-in "
    "cancelled</h2><p>You can close this tab.</p></body></html>";
inline constexpr std::string_view kFailurePage =
    "<html><body style='font-family:sans-serif;text-align:center;padding:40px'><h2>Something went "
    "wrong</h2><p>You can close this tab and try again.</p></body></html>";

struct Pkce {
  std::string verifier;   // 43 base64url characters (32 random bytes)
  std::string challenge;  // base64url(SHA-256(verifier)), 43 characters
  std::string state;      // 22 base64url characters (16 random bytes)
};
Pkce draw_pkce();
std::string code_challenge(std::string_view verifier);

// Form decoding that never fails ('+' is a space, a malformed escape stays as it is, bytes that
// are not UTF-8 become U+FFFD); a name that occurs twice keeps its last value.
std::map<std::string, std::string> form_decode_map(std::string_view query);

std::string authorization_url(std::string_view endpoint, std::string_view client_id,
                              std::string_view redirect_uri, const Pkce& pkce);
std::string token_request_body(std::string_view client_id, std::string_view client_secret,
                               std::string_view code, std::string_view verifier,
                               std::string_view redirect_uri);

// The query parameters of the browser's return, from its request target ("/?code=…&state=…"),
// or the reason the target is not a URL path.
std::variant<std::map<std::string, std::string>, std::string> callback_parameters(
    std::string_view target);

// Opens a URL in a browser; returns the system's error text when the launch fails.
using BrowserLauncher = std::function<std::optional<std::string>(const std::string& url)>;
// Runs `program url`. An opener that fails within `grace` (no default browser, say) is reported
// with the last line it wrote to stderr or its exit status; one still running after that is
// taken as launched, since some openers stay until the browser closes. The program inherits no
// descriptor beyond stdin, stdout and stderr.
BrowserLauncher command_launcher(std::string program,
                                 std::chrono::milliseconds grace = std::chrono::seconds(5));
BrowserLauncher default_browser_launcher();

// One answer of the token endpoint, or the transport error's text.
struct HttpAnswer {
  long status = 0;
  std::string body;
};
std::variant<HttpAnswer, std::string> post_form(const std::string& url, const std::string& body);

struct Environment {
  std::string authorization_endpoint{kGoogleAuthorizationEndpoint};
  std::string token_endpoint{kGoogleTokenEndpoint};
  BrowserLauncher launch_browser = default_browser_launcher();
  std::chrono::milliseconds wait_limit = std::chrono::seconds(300);
};

struct LoginRequest {
  std::string client_id;
  std::string client_secret;  // sent only to the token endpoint; never in a text we produce
};

// Resolved: the id_token. Rejected: one sentence for the user.
struct Outcome {
  bool ok = false;
  std::string text;
};

// One whole run; blocks the calling thread until the browser returns (or the limit passes)
// and the token exchange ends. The listener is closed on every way out.
Outcome run_login(const LoginRequest& request, const Environment& env);

}  // namespace quorvia::google_oauth
