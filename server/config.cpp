/*
 * Reads the server's options from environment variables and command-line arguments, and writes
 * their help text. Each Flag carries a name, a value label, an environment variable, a help line,
 * a shown default and an Apply closure bound by reference to one config field. serve_flags and
 * admin_flags build the tables over a config, so that config must outlive the flags. parse_flags
 * applies every environment value first and then the arguments, so an argument overrides a
 * single-value field and adds to a list field. flags_help lays the same tables out in two columns.
 */
#include "config.hpp"

#include "common/file.hpp"
#include "http/target.hpp"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace quorvia::server {

namespace {

using Apply = std::function<std::optional<std::string>(const std::string&)>;

// Value parsers for the tables below: each binds a config field and answers the flag's `apply`.

Apply text(std::string& out) {
  // Any text is accepted, including an empty string.
  return [&out](const std::string& v) -> std::optional<std::string> {
    out = v;
    return std::nullopt;
  };
}

Apply optional_text(std::optional<std::string>& out) {
  return [&out](const std::string& v) -> std::optional<std::string> {
    out = v;
    return std::nullopt;
  };
}

// strtol with base 10. The text must be fully numeric, apart from the leading whitespace strtol
// skips. For example, "12x" stops at 'x' and fails, "" fails, and "8" with range 0..1024 sets 8.
Apply number(int& out, long min, long max) {
  return [&out, min, max](const std::string& v) -> std::optional<std::string> {
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end || n < min || n > max)
      return "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    out = static_cast<int>(n);
    return std::nullopt;
  };
}

// A switch: on with "1", "true", "yes", "on"; off with "0", "false", "no", "off". `on_means`
// is the field's value when the switch is on.
Apply toggle(bool& out, bool on_means) {
  // The match is exact and case-sensitive, so "TRUE" or "On" is rejected.
  return [&out, on_means](const std::string& v) -> std::optional<std::string> {
    for (const char* yes : {"1", "true", "yes", "on"})
      if (v == yes) {
        // Example: --quiet uses on_means false, so the bare switch (value "1") sets log_requests
        // to false.
        out = on_means;
        return std::nullopt;
      }
    for (const char* no : {"0", "false", "no", "off"})
      if (v == no) {
        out = !on_means;
        return std::nullopt;
      }
    return "must be 1 or 0";
  };
}

// Comma-separated items, each checked by `add`; repeats and the environment add up.
Apply list(std::function<std::optional<std::string>(const std::string&)> add) {
  // Empty items are skipped: "a,,b" yields a and b, and "" adds nothing. The first bad item stops
  // the walk, and items before it stay added.
  return [add = std::move(add)](const std::string& v) -> std::optional<std::string> {
    std::stringstream ss(v);
    std::string item;
    while (std::getline(ss, item, ','))
      if (!item.empty())
        if (auto e = add(item)) return e;
    return std::nullopt;
  };
}

Apply strings(std::vector<std::string>& out) {
  return list([&out](const std::string& item) -> std::optional<std::string> {
    out.push_back(item);
    return std::nullopt;
  });
}

Apply origins(std::vector<std::string>& out) {
  return list([&out](const std::string& item) -> std::optional<std::string> {
    // Validates against a fresh HostAllowList that is then discarded; only the original text is
    // kept in out.
    if (!HostAllowList().add_origin(item))
      return "\"" + item + "\" is not an origin like https://board.example.org";
    out.push_back(item);
    return std::nullopt;
  });
}

Apply ip_ranges(std::vector<IpRange>& out) {
  return list([&out](const std::string& item) -> std::optional<std::string> {
    auto r = parse_ip_range(item);
    if (!r) return "\"" + item + "\" is not an address or an address/prefix";
    out.push_back(*r);
    return std::nullopt;
  });
}

// "full" or "normal", as SQLite spells its synchronous levels.
Apply synchronous(bool& full) {
  return [&full](const std::string& v) -> std::optional<std::string> {
    // Only all-lowercase or all-uppercase spellings are accepted; "Full" is rejected.
    if (v == "full" || v == "FULL") {
      full = true;
    } else if (v == "normal" || v == "NORMAL") {
      full = false;
    } else {
      return "must be full or normal";
    }
    return std::nullopt;
  };
}

Apply duration(int& seconds) {
  return [&seconds](const std::string& v) -> std::optional<std::string> {
    auto s = parse_duration_seconds(v);
    // The parsing and its one-week ceiling live in parse_duration_seconds below.
    if (!s) return "must be a duration such as 300, 90s, 5m or 1h";
    seconds = *s;
    return std::nullopt;
  };
}

Apply listen(std::string& host, uint16_t& port) {
  // Host and port are written only when parse_listen succeeds.
  return [&host, &port](const std::string& v) { return parse_listen(v, host, port); };
}

Apply subject(std::string& out) {
  return [&out](const std::string& v) -> std::optional<std::string> {
    // rfind with position 0 tests for a prefix, so "mailto:" must start the value.
    if (v.rfind("mailto:", 0) != 0 && v.rfind("https://", 0) != 0)
      return "must start with mailto: or https://";
    out = v;
    return std::nullopt;
  };
}

// Shared by serve and admin, so both accept the same --db flag and QUORVIA_DB variable.
Flag db_flag(std::string& db) {
  return {"--db",
          "URL",
          "QUORVIA_DB",
          "database, sqlite:PATH or postgres://…",
          "sqlite:$XDG_DATA_HOME/quorvia/quorvia.db",
          text(db)};
}

// Flags with no variable name are never looked up. A variable that is set but empty counts as
// unset.
std::optional<std::string> env(const std::string& name) {
  if (name.empty()) return std::nullopt;
  const char* v = std::getenv(name.c_str());
  if (v && *v) return std::string(v);
  return std::nullopt;
}

}  // namespace

// Every closure holds references into c, so parsing writes straight into the caller's ServeConfig.
std::vector<Flag> serve_flags(ServeConfig& c) {
  // clang-format off
  return {
      {"--listen", "HOST:PORT", "QUORVIA_LISTEN", "address to listen on", "127.0.0.1:8787", listen(c.host, c.port)},
      db_flag(c.db),
      {"--web-root", "DIR", "QUORVIA_WEB_ROOT", "serve the web build from DIR (e.g. front/out)", "", optional_text(c.web_root)},
      {"--allow-origin", "ORIGIN", "QUORVIA_ALLOW_ORIGINS", "allow cross-origin calls from ORIGIN (repeat, or separate with commas; \"*\" allows any)", "quorvia://localhost and the service's own origin", strings(c.allow_origins)},
      {"--public-origin", "URL", "QUORVIA_PUBLIC_ORIGINS", "an origin people reach the service at through a proxy or DNS name, e.g. https://board.example.org (repeat, or separate with commas); requests naming another host get 421", "loopback and the listen address only", origins(c.public_origins)},
      {"--threads", "N", "QUORVIA_THREADS", "threads that run requests (network I/O has its own two)", "one per core, at least 2 (8 on PostgreSQL, and on SQLite with group commit)", number(c.threads, 0, 1024)},
      {"--max-connections", "N", "QUORVIA_MAX_CONNECTIONS", "open connections at most; further clients wait", "the open-file limit less room for the database", number(c.max_connections, 0, 10'000'000)},
      {"--trusted-proxy", "CIDR", "QUORVIA_TRUSTED_PROXIES", "a proxy whose X-Forwarded-For names the client (repeat, or separate with commas; IPv4 or IPv6, e.g. 10.0.0.0/8); without one the client is the socket peer", "", ip_ranges(c.trusted_proxies)},
      {"--login-attempts", "N", "QUORVIA_LOGIN_ATTEMPTS", "sign-in attempts per email from one address, and per address, in 15 minutes (0 = no limit)", "10", number(c.login_attempts, 0, 100000)},
      {"--sqlite-synchronous", "MODE", "QUORVIA_SQLITE_SYNCHRONOUS", "full: every answered change is on disk, even across a power cut; normal: faster writes, the last changes may be lost on a power cut", "full", synchronous(c.sqlite_synchronous_full)},
      {"--sqlite-no-group-commit", "", "", "commit each SQLite write on its own instead of together with those arriving at the same time (for benchmarks only)", "off", toggle(c.sqlite_group_commit, false)},
      {"--google-client-id", "ID", "QUORVIA_GOOGLE_CLIENT_IDS", "accept Google ID tokens issued to ID (repeat, or separate with commas: the web and the desktop client)", "none: Google sign-in refused", strings(c.google_client_ids)},
      {"--google-jwks-url", "URL", "QUORVIA_GOOGLE_JWKS_URL", "Google's signing keys", "https://www.googleapis.com/oauth2/v3/certs", text(c.google_jwks_url)},
      {"--oidc-issuer", "URL", "QUORVIA_OIDC_ISSUER", "sign in through this OpenID Connect provider (its issuer URL; discovery and keys are fetched from it)", "none: no provider sign-in", text(c.oidc_issuer)},
      {"--oidc-client-id", "ID", "QUORVIA_OIDC_CLIENT_ID", "the client id the provider gave this service", "", text(c.oidc_client_id)},
      {"--oidc-client-secret-file", "FILE", "QUORVIA_OIDC_CLIENT_SECRET_FILE", "file holding the client secret (refused when group or others can read it)", "", text(c.oidc_client_secret_file)},
      {"--oidc-name", "TEXT", "QUORVIA_OIDC_NAME", "the sign-in button's words, e.g. \"Sign in with Authentik\"", "Sign in with your provider", text(c.oidc_name)},
      {"--oidc-allowed-domains", "DOMAIN", "QUORVIA_OIDC_ALLOWED_DOMAINS", "email domains whose verified addresses may sign in, link to the account with that email, or get a new one (repeat, or separate with commas); others link from their profile", "none", strings(c.oidc_allowed_domains)},
      {"--ai-base-url", "URL", "QUORVIA_AI_BASE_URL", "OpenAI-compatible API for step breakdown, e.g. https://host/v1; with --ai-model turns the feature on", "none: no AI breakdown", text(c.ai_base_url)},
      {"--ai-model", "NAME", "QUORVIA_AI_MODEL", "model to ask", "", text(c.ai_model)},
      {"--ai-key-file", "FILE", "QUORVIA_AI_KEY_FILE", "file holding the provider's API key (never logged)", "", text(c.ai_key_file)},
      {"--quiet", "", "QUORVIA_QUIET", "no request log lines", "off", toggle(c.log_requests, false)},
      {"--vapid-key-file", "PATH", "QUORVIA_VAPID_KEY_FILE", "Web Push signing key, made at first start with mode 0600", "$XDG_DATA_HOME/quorvia/vapid.key", text(c.vapid_key_file)},
      {"--vapid-subject", "URI", "QUORVIA_VAPID_SUBJECT", "contact the push services may use: mailto:… or https://…", "mailto:admin@localhost", subject(c.vapid_subject)},
      {"--downloads-dir", "DIR", "QUORVIA_DOWNLOADS_DIR", "serve the installers in DIR under /downloads/, listed with sizes and SHA-256 in /downloads/index.json", "none", optional_text(c.downloads_dir)},
      {"--idle-exit", "DURATION", "QUORVIA_IDLE_EXIT", "stop once no request came for DURATION (e.g. 5m); the desktop app starts its own service this way", "never", duration(c.idle_exit_seconds)},
      {"--push-allow-loopback", "", "QUORVIA_PUSH_ALLOW_LOOPBACK", "also push to http://127.0.0.1 and http://[::1] endpoints (tests only)", "off", toggle(c.push_allow_loopback, true)},
  };
  // clang-format on
}

// --email and --name have no environment variable; they can only be given as arguments.
std::vector<Flag> admin_flags(AdminConfig& c) {
  return {
      db_flag(c.db),
      {"--email", "E", "", "the account's email", "", optional_text(c.email)},
      {"--name", "N", "", "the account's name", "", optional_text(c.name)},
  };
}

std::optional<std::string> parse_flags(const std::vector<Flag>& flags,
                                       const std::vector<std::string>& args, bool& help_requested) {
  // Reset first, so a stale true from an earlier call cannot survive.
  help_requested = false;
  // Environment errors are prefixed with the variable's name, e.g. "QUORVIA_THREADS: must be a
  // whole number from 0 to 1024".
  for (const auto& f : flags)
    if (auto v = env(f.env))
      if (auto e = f.apply(*v)) return f.env + ": " + *e;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Help is noted and parsing goes on, so a bad option given beside --help is still reported.
    if (a == "--help" || a == "-h") {
      help_requested = true;
      continue;
    }
    auto eq = a.find('=');
    // For "--threads=4", name is "--threads" and the value is "4". With no '=', the whole argument
    // is the name.
    std::string name = a.substr(0, eq);
    const Flag* flag = nullptr;
    for (const auto& f : flags)
      if (f.name == name) flag = &f;
    if (!flag) return "unknown option " + a + " (see --help)";
    std::string value;
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
    } else if (flag->value.empty()) {
      value = "1";
    } else if (i + 1 < args.size()) {
      // Otherwise the next argument is taken as the value, even if it starts with "--".
      value = args[++i];
    } else {
      return name + " needs a value (" + flag->value + ")";
    }
    // The first error ends parsing. Fields already applied keep their new values.
    if (auto e = flag->apply(value)) return name + ": " + *e;
  }
  return std::nullopt;
}

namespace {
// Appends words to `out` in lines of at most 100 columns, each continuation indented by `indent`.
void wrap(std::string& out, const std::string& text, size_t indent) {
  std::istringstream words(text);
  std::string word;
  // Counting starts at indent because the caller has already written the left column.
  size_t column = indent;
  bool first = true;
  while (words >> word) {
    // The break happens before a word that would pass column 100. A single word wider than the
    // space left still goes on its own line.
    if (!first && column + 1 + word.size() > 100) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      first = true;
    }
    if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  out += '\n';
}
}  // namespace

std::string flags_help(const std::vector<Flag>& flags) {
  // Width of the left column. A name and label of 27 characters or more get their help on the next
  // line, indented to this column.
  constexpr size_t kIndent = 27;
  std::string out;
  for (const auto& f : flags) {
    // Example: "  --threads N" is padded with spaces to 27 columns.
    std::string left = "  " + f.name + (f.value.empty() ? "" : " " + f.value);
    if (left.size() < kIndent)
      left.resize(kIndent, ' ');
    else
      left += "\n" + std::string(kIndent, ' ');
    out += left;
    std::string more = f.env;
    // Example tail: "(QUORVIA_LOGIN_ATTEMPTS; default: 10)". A flag with neither a variable nor a
    // default gets no parentheses.
    if (!f.fallback.empty())
      more += (more.empty() ? "" : "; ") + std::string("default: ") + f.fallback;
    wrap(out, f.help + (more.empty() ? "" : " (" + more + ")"), kIndent);
  }
  return out;
}

std::string serve_help() {
  // A throwaway config exists only so serve_flags can build the table for its help text.
  ServeConfig unused;
  return "quorvia-server serve [options]\n\n" + flags_help(serve_flags(unused)) +
         "  --help                   this text\n"
         "\n"
         "Other commands:\n"
         "  quorvia-server user add --email E [--name N] [--db URL]   password from stdin, or "
         "generated and printed once\n"
         "  quorvia-server user count [--db URL]                      prints the number of "
         "accounts\n"
         "  quorvia-server migrate [--db URL]                         applies schema migrations "
         "and exits\n"
         "  quorvia-server backup --to FILE [--db URL]                copies the live SQLite "
         "database "
         "(PostgreSQL: use pg_dump)\n"
         "  quorvia-server vapid-keys [--vapid-key-file PATH]         prints the Web Push public "
         "key (made if missing)\n";
}

std::string default_data_file(const std::string& name) { return (data_folder() / name).string(); }

// Example: "sqlite:" followed by the full path of quorvia.db in the data folder.
std::string default_db_url() { return "sqlite:" + default_data_file("quorvia.db"); }

std::optional<int> parse_duration_seconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  long n = std::strtol(text.c_str(), &end, 10);
  // Rejects text with no leading digits, and zero or negative counts.
  if (end == text.c_str() || n <= 0) return std::nullopt;
  std::string unit = end;
  // Only no unit, "s", "m" or "h" is allowed; anything else, such as "5min", gets scale 0 and is
  // refused.
  long scale = unit.empty() || unit == "s" ? 1 : unit == "m" ? 60 : unit == "h" ? 3600 : 0;
  // Caps the result at one week: "168h" passes, while "169h" or "10081m" fails. Example: "5m"
  // gives n=5 and scale 60, so 300 seconds.
  if (scale == 0 || n > 7 * 24 * 3600 / scale) return std::nullopt;
  return static_cast<int>(n * scale);
}

std::optional<std::string> parse_listen(const std::string& text, std::string& host,
                                        uint16_t& port) {
  // The last colon is taken, so "[::1]:8787" splits into "[::1]" and "8787". The brackets are then
  // stripped to leave "::1".
  auto colon = text.rfind(':');
  if (colon == std::string::npos) return "needs HOST:PORT, for example 127.0.0.1:8787";
  std::string h = text.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  // ":8787" listens on 127.0.0.1.
  if (h.empty()) h = "127.0.0.1";
  std::string p = text.substr(colon + 1);
  char* end = nullptr;
  long v = std::strtol(p.c_str(), &end, 10);
  // The port must be digits only and from 0 to 65535. Nothing is written on failure.
  if (p.empty() || *end || v < 0 || v > 65535) return "bad port \"" + p + "\"";
  host = h;
  port = static_cast<uint16_t>(v);
  return std::nullopt;
}

}  // namespace quorvia::server
