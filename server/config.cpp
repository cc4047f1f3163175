#include "config.hpp"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace quorvia::server {

const char* const kServeHelp = R"(quorvia-server serve [options]

  --listen HOST:PORT     address to listen on             (QUORVIA_LISTEN, default 127.0.0.1:8787)
  --db URL               sqlite:PATH or postgres://…      (QUORVIA_DB, default sqlite:$XDG_DATA_HOME/quorvia/quorvia.db)
  --web-root DIR         serve the web build from DIR     (QUORVIA_WEB_ROOT)
  --allow-origin ORIGIN  allow cross-origin calls from ORIGIN; repeat or separate with commas
                         (QUORVIA_ALLOW_ORIGINS); quorvia://localhost and the service's own
                         origin are always allowed; "*" allows any
  --threads N            request threads                  (QUORVIA_THREADS, default: one per core, at least 2)
  --login-attempts N     failed sign-ins allowed per email and per address in 15 minutes
                         (QUORVIA_LOGIN_ATTEMPTS, default 10; 0 = no limit)
  --quiet                no request log lines             (QUORVIA_QUIET=1)
  --vapid-key-file PATH  Web Push signing key, made at first start with mode 0600
                         (QUORVIA_VAPID_KEY_FILE, default $XDG_DATA_HOME/quorvia/vapid.key)
  --vapid-subject URI    contact the push services may use: mailto:… or https://…
                         (QUORVIA_VAPID_SUBJECT, default mailto:admin@localhost)
  --push-allow-loopback  also push to http://127.0.0.1 and http://[::1] endpoints (tests only)
  --help                 this text

Other commands:
  quorvia-server user add --email E [--name N] [--db URL]   password from stdin, or generated and printed once
  quorvia-server user count [--db URL]                      prints the number of accounts
  quorvia-server migrate [--db URL]                         applies schema migrations and exits
  quorvia-server vapid-keys [--vapid-key-file PATH]         prints the Web Push public key (made if missing)
)";

std::string default_data_file(const std::string& name) {
  namespace fs = std::filesystem;
  fs::path base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    base = x;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : ".") / ".local" / "share";
  }
  fs::path dir = base / "quorvia";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return (dir / name).string();
}

std::string default_db_url() { return "sqlite:" + default_data_file("quorvia.db"); }

std::optional<std::string> parse_listen(const std::string& text, std::string& host,
                                        uint16_t& port) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos) return "--listen needs HOST:PORT, for example 127.0.0.1:8787";
  std::string h = text.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (h.empty()) h = "127.0.0.1";
  std::string p = text.substr(colon + 1);
  char* end = nullptr;
  long v = std::strtol(p.c_str(), &end, 10);
  if (p.empty() || *end || v < 0 || v > 65535) return "--listen: bad port \"" + p + "\"";
  host = h;
  port = static_cast<uint16_t>(v);
  return std::nullopt;
}

namespace {
void add_origins(const std::string& list, std::vector<std::string>& out) {
  std::stringstream ss(list);
  std::string item;
  while (std::getline(ss, item, ','))
    if (!item.empty()) out.push_back(item);
}
std::optional<int> to_int(const std::string& s) {
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end || v < 0 || v > 100000) return std::nullopt;
  return static_cast<int>(v);
}
}  // namespace

std::optional<std::string> parse_serve_args(const std::vector<std::string>& args, ServeConfig& cfg,
                                            bool& help_requested) {
  help_requested = false;
  auto env = [](const char* n) -> std::optional<std::string> {
    const char* v = std::getenv(n);
    if (v && *v) return std::string(v);
    return std::nullopt;
  };
  if (auto v = env("QUORVIA_LISTEN"))
    if (auto e = parse_listen(*v, cfg.host, cfg.port)) return "QUORVIA_LISTEN: " + *e;
  if (auto v = env("QUORVIA_DB")) cfg.db = *v;
  if (auto v = env("QUORVIA_WEB_ROOT")) cfg.web_root = *v;
  if (auto v = env("QUORVIA_ALLOW_ORIGINS")) add_origins(*v, cfg.allow_origins);
  if (auto v = env("QUORVIA_THREADS")) {
    auto n = to_int(*v);
    if (!n) return "QUORVIA_THREADS must be a number";
    cfg.threads = *n;
  }
  if (auto v = env("QUORVIA_LOGIN_ATTEMPTS")) {
    auto n = to_int(*v);
    if (!n) return "QUORVIA_LOGIN_ATTEMPTS must be a number";
    cfg.login_attempts = *n;
  }
  if (auto v = env("QUORVIA_QUIET")) cfg.log_requests = *v == "0";
  if (auto v = env("QUORVIA_VAPID_KEY_FILE")) cfg.vapid_key_file = *v;
  if (auto v = env("QUORVIA_VAPID_SUBJECT")) cfg.vapid_subject = *v;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string value;
    auto take = [&](const char* flag) -> bool {
      std::string f(flag);
      if (a == f && i + 1 < args.size()) {
        value = args[++i];
        return true;
      }
      if (a.rfind(f + "=", 0) == 0) {
        value = a.substr(f.size() + 1);
        return true;
      }
      return false;
    };
    if (a == "--help" || a == "-h") {
      help_requested = true;
    } else if (a == "--quiet") {
      cfg.log_requests = false;
    } else if (a == "--push-allow-loopback") {
      cfg.push_allow_loopback = true;
    } else if (take("--vapid-key-file")) {
      cfg.vapid_key_file = value;
    } else if (take("--vapid-subject")) {
      cfg.vapid_subject = value;
    } else if (take("--listen")) {
      if (auto e = parse_listen(value, cfg.host, cfg.port)) return e;
    } else if (take("--db")) {
      cfg.db = value;
    } else if (take("--web-root")) {
      cfg.web_root = value;
    } else if (take("--allow-origin")) {
      add_origins(value, cfg.allow_origins);
    } else if (take("--threads")) {
      auto n = to_int(value);
      if (!n) return "--threads must be a number";
      cfg.threads = *n;
    } else if (take("--login-attempts")) {
      auto n = to_int(value);
      if (!n) return "--login-attempts must be a number";
      cfg.login_attempts = *n;
    } else {
      return "unknown option " + a + " (see --help)";
    }
  }
  if (cfg.vapid_subject.rfind("mailto:", 0) != 0 && cfg.vapid_subject.rfind("https://", 0) != 0)
    return "--vapid-subject must start with mailto: or https://";
  return std::nullopt;
}

}  // namespace quorvia::server
