/*
 * Tests the Google sign-in pieces: PKCE values, the authorization URL and form encoding, callback
 * parsing, and run_login end to end. FakeBrowser serves as the launcher. It records the
 * authorization URL, reads the redirect port and state from it, and from its own thread sends
 * scenario-chosen GETs to the run's loopback listener. FakeHttpServer plays the token endpoint and
 * records what it receives. After run_login, each FakeBrowser must be joined before its log is
 * read.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <future>
#include <set>
#include <thread>

#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "common/url.hpp"
#include "fake_http.hpp"
#include "host/google_oauth/google_oauth.hpp"

using namespace quorvia;
using namespace quorvia::google_oauth;
using quorvia::fakes::FakeHttpServer;

namespace {

// True when no character falls outside A-Z, a-z, 0-9, "-" and "_". An empty string passes.
bool base64url_alphabet(const std::string& s) {
  return s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string::npos;
}

// Without a "?", find returns npos and npos + 1 wraps to 0, so the whole text is parsed as the
// query.
std::vector<std::pair<std::string, std::string>> query_of(const std::string& url) {
  return parse_query(url.substr(url.find('?') + 1));
}

// "<absent>" makes a missing key show up in a failure message.
std::string value_of(const std::vector<std::pair<std::string, std::string>>& q, const char* key) {
  return query_value(q, key).value_or("<absent>");
}

// A distinctive secret, so the tests can check it never appears in any outcome text.
constexpr const char* kSecret = "s3cr3t-client-secret";

// A browser that, once launched, sends the requests a scenario asks for to the redirect URI.
struct FakeBrowser {
  using Targets = std::function<std::vector<std::string>(const std::string& state)>;
  explicit FakeBrowser(Targets t) : targets(std::move(t)) {}
  // Given the state of the authorization URL: the request targets to send, in order.
  Targets targets;
  // Must be set before launcher() is called, because launcher() copies it.
  std::string host_override;  // sent as Host for the first request when set
  struct Log {
    std::vector<std::string> urls;
    std::vector<fakes::HttpResult> answers;
    std::vector<std::thread> threads;
    std::mutex mutex;
  };
  // Shared by the launcher kept in the Environment and by the sender threads, so the log stays
  // alive however long they run.
  std::shared_ptr<Log> log = std::make_shared<Log>();

  BrowserLauncher launcher() {
    // targets and host_override are copied at this call. Changes made afterwards do not reach a
    // launcher that already exists.
    return [log = log, targets = targets, host_override = host_override](const std::string& url) {
      std::lock_guard lock(log->mutex);
      log->urls.push_back(url);
      auto q = query_of(url);
      std::string redirect = value_of(q, "redirect_uri");
      auto port = static_cast<uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
      auto list = targets(value_of(q, "state"));
      // The requests go from a new thread so the launcher returns at once and the run can wait on
      // its listener.
      log->threads.emplace_back([log, port, list, host_override] {
        for (size_t i = 0; i < list.size(); ++i) {
          // Only the first request uses the override. Later ones use the listener's own address as
          // Host.
          std::string host = (i == 0 && !host_override.empty())
                                 ? host_override
                                 : "127.0.0.1:" + std::to_string(port);
          auto answer = fakes::http_get(port, list[i], host);
          std::lock_guard lock(log->mutex);
          // Every answer is logged in order, including failed ones with ok false.
          log->answers.push_back(answer);
        }
      });
      // An empty optional reports a successful launch.
      return std::optional<std::string>{};
    };
  }
  // The threads are taken out under the lock and joined after it is released. The sender threads
  // take the same mutex to log their answers, so joining while holding it would deadlock.
  void join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(log->mutex);
      threads.swap(log->threads);
    }
    for (auto& t : threads) t.join();
  }
};

// The ten-second limit is only a ceiling for scenarios in which the browser does come back.
Environment environment(FakeBrowser& browser, const std::string& token_endpoint) {
  Environment env;
  env.authorization_endpoint = "https://accounts.example/o/oauth2/v2/auth";
  env.token_endpoint = token_endpoint;
  env.launch_browser = browser.launcher();
  env.wait_limit = std::chrono::seconds(10);
  return env;
}

uint16_t port_of(const std::string& authorization_url) {
  std::string redirect = value_of(query_of(authorization_url), "redirect_uri");
  return static_cast<uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
}

}  // namespace

// Every draw must give a verifier and challenge of 43 characters and a state of 22 characters, all
// in the base64url alphabet. The challenge must be the base64url SHA-256 of the verifier. One set
// holds every verifier and every state, so no value may repeat across the draws, or be both a
// verifier and a state.
TEST(Pkce, ValuesHaveTheirLengthsAlphabetAndHash) {
  // RFC 7636 appendix B.
  EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    Pkce p = draw_pkce();
    EXPECT_EQ(p.verifier.size(), 43u);
    EXPECT_EQ(p.challenge.size(), 43u);
    EXPECT_EQ(p.state.size(), 22u);
    EXPECT_TRUE(base64url_alphabet(p.verifier) && base64url_alphabet(p.challenge) &&
                base64url_alphabet(p.state));
    EXPECT_EQ(p.challenge, base64url_encode(sha256_bytes(p.verifier)));
    EXPECT_TRUE(seen.insert(p.verifier).second && seen.insert(p.state).second);
  }
}

// The eight parameters come in a fixed order, with the redirect URI form-encoded. form_encode
// keeps letters, digits and "*-._", turns a space into "+", and percent-encodes everything else,
// including "~", byte by byte as UTF-8. The token body keeps its six fields in the order shown.
TEST(AuthorizationUrl, EightParametersInOrderFormEncoded) {
  Pkce p{"verifier", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM", "st_ate-1"};
  EXPECT_EQ(
      authorization_url("https://accounts.google.com/o/oauth2/v2/auth",
                        "12-ab.apps.googleusercontent.com", "http://127.0.0.1:49152", p),
      "https://accounts.google.com/o/oauth2/v2/auth?client_id=12-ab.apps.googleusercontent.com"
      "&redirect_uri=http%3A%2F%2F127.0.0.1%3A49152&response_type=code"
      "&scope=openid+email+profile&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
      "&code_challenge_method=S256&state=st_ate-1&prompt=select_account");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"aZ09*-._", "aZ09*-._"},     {"a b", "a+b"},          {"~", "%7E"},
               {"a+b&c=d", "a%2Bb%26c%3Dd"}, {"\u2713", "%E2%9C%93"}, {"/:?#", "%2F%3A%3F%23"}};
  for (const auto& c : cases) EXPECT_EQ(form_encode(c.in), c.out) << c.in;
  EXPECT_EQ(token_request_body("id", "se cret", "4/c", "ver", "http://127.0.0.1:1"),
            "client_id=id&client_secret=se+cret&code=4%2Fc&code_verifier=ver"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A1&grant_type=authorization_code");
}

// Index 0 of the variant is the map of parameters and index 1 is a refusal. A name without "="
// maps to an empty string. Only a target that starts with a single "/" is accepted, so "*", an
// absolute URL and a "//" target are all refused.
TEST(Callback, ParametersFromTheRequestTarget) {
  auto params = std::get<0>(callback_parameters("/?code=4%2Fab+c&state=x&code=last&flag"));
  EXPECT_EQ(params["code"], "last");  // a repeated name keeps its last value
  EXPECT_EQ(params["state"], "x");
  EXPECT_EQ(params["flag"], "");
  EXPECT_EQ(std::get<0>(callback_parameters("/callback?x=%zz")).at("x"), "%zz");
  // Escapes that are not UTF-8 still give text.
  EXPECT_EQ(std::get<0>(callback_parameters("/?error=a%FF%E2%9C%93")).at("error"), "a\uFFFD\u2713");
  EXPECT_TRUE(std::get<0>(callback_parameters("/")).empty());
  EXPECT_EQ(callback_parameters("*").index(), 1u);
  EXPECT_EQ(callback_parameters("http://evil.example/?code=1").index(), 1u);
  EXPECT_EQ(callback_parameters("//evil.example/?code=1").index(), 1u);
}

// The whole run against a fake token endpoint and a fake browser, one scenario a row.
TEST(SignInRun, Scenarios) {
  // page is decided by the callback alone. A valid code and state get kSignedInPage even when the
  // token exchange then fails.
  struct Scenario {
    const char* name;
    std::function<std::vector<std::string>(const std::string&)> browser;
    int token_status;
    std::string token_body;
    bool ok;
    std::string text;       // id_token, or the rejection (prefix when ends with "…")
    std::string_view page;  // what the browser got back; empty: an empty 500
    bool token_requested;
  };
  // Replaces the first "{state}", which is 7 characters long, with the state the run sent out.
  auto with = [](std::string query) {
    return [query](const std::string& state) {
      std::string q = query;
      if (auto at = q.find("{state}"); at != std::string::npos) q.replace(at, 7, state);
      return std::vector<std::string>{q};
    };
  };
  // The state the browser brings back, made from the one the run sent out.
  auto state_as = [](std::function<std::string(std::string)> change) {
    return [change](const std::string& state) {
      return std::vector<std::string>{"/?code=c&state=" + change(state)};
    };
  };
  // Encodes every byte, even letters, so for example "ab" becomes "%61%62".
  auto percent_encoded = [](const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
    return out;
  };
  const std::string error_body = R"({"error":"invalid_grant","error_description":"Bad Request"})";
  Scenario scenarios[] = {
      {"success", with("/?state={state}&code=4%2F0Ab&scope=email+openid"), 200,
       R"({"access_token":"ya29","id_token":"eyJ.payload.sig","expires_in":3599})", true,
       "eyJ.payload.sig", kSignedInPage, true},
      {"error wins over code", with("/?error=access_denied&code=c&state={state}"), 200, "{}", false,
       "Google sign-in error: access_denied", kCancelledPage, false},
      {"state off by one character",
       [](const std::string& state) {
         std::string s = state;
         // A final 'A' becomes 'B' and any other final character becomes 'A', so exactly one
         // character always differs.
         s.back() = s.back() == 'A' ? 'B' : 'A';
         return std::vector<std::string>{"/?code=c&state=" + s};
       },
       200, "{}", false, "Invalid or missing authorization code", kFailurePage, false},
      {"state empty", state_as([](std::string) { return std::string(); }), 200, "{}", false,
       "Invalid or missing authorization code", kFailurePage, false},
      {"state shortened by one character",
       state_as([](std::string s) { return s.substr(0, s.size() - 1); }), 200, "{}", false,
       "Invalid or missing authorization code", kFailurePage, false},
      {"state with one extra character", state_as([](std::string s) { return s + "A"; }), 200, "{}",
       false, "Invalid or missing authorization code", kFailurePage, false},
      {"state in another case", state_as([](std::string s) {
         for (char& c : s) {
           auto u = static_cast<unsigned char>(c);
           // Letters swap case. Digits, "-" and "_" stay as they are.
           c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
         }
         return s;
       }),
       200, "{}", false, "Invalid or missing authorization code", kFailurePage, false},
      // Once on the wire is only another spelling of the same value; the encoded text itself is
      // another value.
      {"state percent-encoded as the value",
       state_as([&](std::string s) { return percent_encoded(percent_encoded(s)); }), 200, "{}",
       false, "Invalid or missing authorization code", kFailurePage, false},
      {"state percent-encoded on the wire", state_as(percent_encoded), 200,
       R"({"id_token":"eyJ.p.s"})", true, "eyJ.p.s", kSignedInPage, true},
      {"first request without query; the real return later is not answered",
       [](const std::string& state) {
         // The query-less first request is answered with the failure page and ends the run. The
         // later request with the right state finds no listener.
         return std::vector<std::string>{"/favicon.ico", "/?code=c&state=" + state};
       },
       200, "{}", false, "Invalid or missing authorization code", kFailurePage, false},
      {"code without state", with("/?code=c"), 200, "{}", false,
       "Invalid or missing authorization code", kFailurePage, false},
      {"token endpoint 400", with("/?code=c&state={state}"), 400, error_body, false,
       "Token exchange failed (400): " + error_body, kSignedInPage, true},
      {"error value not UTF-8", with("/?error=denied%C0&state={state}"), 200, "{}", false,
       "Google sign-in error: denied\uFFFD", kCancelledPage, false},
      {"token endpoint 400 with a body that is not UTF-8", with("/?code=c&state={state}"), 400,
       "{\"error\":\"bad\xFF\"}", false, "Token exchange failed (400): {\"error\":\"bad\uFFFD\"}",
       kSignedInPage, true},
      {"id_token null", with("/?code=c&state={state}"), 200, R"({"id_token":null})", false,
       "Google did not return an id_token", kSignedInPage, true},
      {"id_token number", with("/?code=c&state={state}"), 200, R"({"id_token":42})", false,
       "Google did not return an id_token", kSignedInPage, true},
      {"id_token missing", with("/?code=c&state={state}"), 200, R"({"access_token":"x"})", false,
       "Google did not return an id_token", kSignedInPage, true},
      {"answer not JSON", with("/?code=c&state={state}"), 200, "<html>oops</html>", false,
       "[json.exception.parse_error…", kSignedInPage, true},
      {"request target not a path", with("*"), 200, "{}", false, "invalid request target…", "",
       false},
  };

  // Each scenario gets a fresh token endpoint and browser, so requests() counts only this run.
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    FakeHttpServer google([&](const FakeHttpServer::Seen&) {
      return std::pair<int, std::string>{s.token_status, s.token_body};
    });
    FakeBrowser browser{s.browser};
    Outcome out = run_login({"client-1.apps", kSecret}, environment(browser, google.url("/token")));
    // Joined before the logs are read, so every answer the browser got is recorded.
    browser.join();

    EXPECT_EQ(out.ok, s.ok);
    // "…" is three bytes in UTF-8, so it is cut off to leave the expected prefix.
    if (s.text.ends_with("…")) {
      EXPECT_TRUE(out.text.starts_with(s.text.substr(0, s.text.size() - 3))) << out.text;
    } else {
      EXPECT_EQ(out.text, s.text);
    }
    // Holds even when a token error body is echoed into the text.
    EXPECT_EQ(out.text.find(kSecret), std::string::npos);

    // The browser is launched exactly once per run.
    ASSERT_EQ(browser.log->urls.size(), 1u);
    const std::string& url = browser.log->urls[0];
    ASSERT_GE(browser.log->answers.size(), 1u);
    const auto& first = browser.log->answers[0];
    ASSERT_TRUE(first.ok) << first.error;
    if (s.page.empty()) {
      EXPECT_EQ(first.status, 500);
      EXPECT_EQ(first.body, "");
    } else {
      EXPECT_EQ(first.status, 200);
      EXPECT_EQ(first.content_type, "text/html; charset=utf-8");
      EXPECT_EQ(first.body, s.page);
    }
    // Only the first request is answered. After that the listener is closed, and a fresh
    // connection to its port must also fail.
    for (size_t i = 1; i < browser.log->answers.size(); ++i)
      EXPECT_FALSE(browser.log->answers[i].ok) << "a later request was answered";
    // The listener is gone once the run has ended.
    EXPECT_FALSE(
        fakes::http_get(port_of(url), "/?code=late", "127.0.0.1:" + std::to_string(port_of(url)))
            .ok);

    auto seen = google.requests();
    // The token endpoint is called only after the code and state pass. Every refusal at the
    // callback leaves it untouched.
    ASSERT_EQ(seen.size(), s.token_requested ? 1u : 0u);
    if (s.token_requested) {
      auto auth = query_of(url);
      auto form = parse_query(seen[0].body);
      EXPECT_EQ(seen[0].method, "POST");
      EXPECT_EQ(seen[0].target, "/token");
      EXPECT_EQ(seen[0].content_type, "application/x-www-form-urlencoded");
      std::vector<std::string> names;
      for (auto& [k, v] : form) names.push_back(k);
      // The exact order of the form fields is checked, not just their presence.
      EXPECT_EQ(names, (std::vector<std::string>{"client_id", "client_secret", "code",
                                                 "code_verifier", "redirect_uri", "grant_type"}));
      EXPECT_EQ(value_of(form, "client_id"), "client-1.apps");
      EXPECT_EQ(value_of(form, "client_secret"), kSecret);
      EXPECT_EQ(value_of(form, "redirect_uri"), value_of(auth, "redirect_uri"));
      // The verifier sent to the token endpoint must hash to the challenge sent in the
      // authorization URL.
      EXPECT_EQ(base64url_encode(sha256_bytes(value_of(form, "code_verifier"))),
                value_of(auth, "code_challenge"));
      EXPECT_EQ(value_of(form, "grant_type"), "authorization_code");
    }
  }
}

TEST(SignInRun, FailuresBeforeAndAroundTheBrowser) {
  FakeHttpServer google([](const FakeHttpServer::Seen&) {
    return std::pair<int, std::string>{200, R"({"id_token":"t"})"};
  });

  // Nobody comes back: the limit is a parameter, so a short one is enough here.
  FakeBrowser idle{[](const std::string&) { return std::vector<std::string>{}; }};
  Environment env = environment(idle, google.url("/token"));
  // A short limit is enough because the idle browser sends nothing.
  env.wait_limit = std::chrono::milliseconds(200);
  Outcome timed_out = run_login({"id", kSecret}, env);
  idle.join();
  EXPECT_EQ(timed_out.text, "Timed out waiting for Google sign-in");
  EXPECT_FALSE(timed_out.ok);

  // No browser at all.
  env.launch_browser = command_launcher("/nonexistent/quorvia-browser");
  Outcome no_browser = run_login({"id", kSecret}, env);
  EXPECT_FALSE(no_browser.ok);
#ifdef _WIN32
  // CreateProcessW's sentence, in the system's language.
  EXPECT_TRUE(no_browser.text.starts_with("Could not open browser: ")) << no_browser.text;
  EXPECT_GT(no_browser.text.size(), std::string("Could not open browser: ").size());
#else
  // The system's error text for a program that does not exist.
  EXPECT_EQ(no_browser.text, "Could not open browser: No such file or directory");
#endif

  // The token endpoint is unreachable.
  FakeBrowser returns{
      [](const std::string& state) { return std::vector<std::string>{"/?code=c&state=" + state}; }};
  Environment unreachable =
      environment(returns, "http://127.0.0.1:" + std::to_string(fakes::closed_port()) + "/token");
  Outcome transport = run_login({"id", kSecret}, unreachable);
  returns.join();
  EXPECT_FALSE(transport.ok);
  EXPECT_TRUE(transport.text.starts_with("Token exchange failed: ")) << transport.text;
  EXPECT_GT(transport.text.size(), std::string("Token exchange failed: ").size());
  // The unreachable endpoint is a different port, so this server still has no requests.
  EXPECT_EQ(google.requests().size(), 0u);
}

// A request whose Host names a different host gets 421 and does not end the run. The second
// request, with the right Host, finishes it. The token request must carry "code=c&": the trailing
// "&" keeps a longer code from matching.
TEST(SignInRun, RequestForAnotherHostIsRefusedAndTheRunGoesOn) {
  FakeHttpServer google([](const FakeHttpServer::Seen&) {
    return std::pair<int, std::string>{200, R"({"id_token":"tok"})"};
  });
  FakeBrowser browser{[](const std::string& state) {
    return std::vector<std::string>{"/?code=evil&state=" + state, "/?code=c&state=" + state};
  }};
  browser.host_override = "rebind.attacker.example:80";
  Outcome out = run_login({"id", kSecret}, environment(browser, google.url("/token")));
  browser.join();
  EXPECT_TRUE(out.ok) << out.text;
  EXPECT_EQ(out.text, "tok");
  ASSERT_EQ(browser.log->answers.size(), 2u);
  EXPECT_EQ(browser.log->answers[0].status, 421);
  EXPECT_EQ(browser.log->answers[1].body, kSignedInPage);
  ASSERT_EQ(google.requests().size(), 1u);
  EXPECT_NE(google.requests()[0].body.find("code=c&"), std::string::npos);
}

// The server echoes each run's code as its id_token, so crossed answers would show. The two runs
// must also have different redirect ports, states and challenges.
TEST(SignInRun, TwoRunsAtOnceAreIndependent) {
  FakeHttpServer google([](const FakeHttpServer::Seen& seen) {
    // Echo the code back as the id_token, so each run can see it got its own answer.
    auto code = query_value(parse_query(seen.body), "code").value_or("");
    return std::pair<int, std::string>{200, R"({"id_token":")" + code + R"("})"};
  });
  FakeBrowser first{[](const std::string& state) {
    return std::vector<std::string>{"/?code=first&state=" + state};
  }};
  FakeBrowser second{[](const std::string& state) {
    return std::vector<std::string>{"/?code=second&state=" + state};
  }};
  auto a = std::async(std::launch::async, [&] {
    return run_login({"id", kSecret}, environment(first, google.url("/token")));
  });
  auto b = std::async(std::launch::async, [&] {
    return run_login({"id", kSecret}, environment(second, google.url("/token")));
  });
  Outcome ra = a.get(), rb = b.get();
  first.join();
  second.join();
  EXPECT_EQ(ra.text, "first");
  EXPECT_EQ(rb.text, "second");
  auto qa = query_of(first.log->urls.at(0)), qb = query_of(second.log->urls.at(0));
  EXPECT_NE(value_of(qa, "redirect_uri"), value_of(qb, "redirect_uri"));
  EXPECT_NE(value_of(qa, "state"), value_of(qb, "state"));
  EXPECT_NE(value_of(qa, "code_challenge"), value_of(qb, "code_challenge"));
}
