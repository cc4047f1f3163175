// Command-line flags with QUORVIA_* environment fallbacks, declared once in a table.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "http/client_address.hpp"

namespace quorvia::server {

struct ServeConfig {
  std::string host = "127.0.0.1";
  uint16_t port = 8787;
  std::string db;  // "sqlite:PATH"; empty: default_db_url()
  std::optional<std::string> web_root;
  std::vector<std::string>
      allow_origins;  // added to quorvia://localhost and the service's own origin
  std::vector<std::string> public_origins;  // host names answered besides loopback and listen
  int threads = 0;                          // handler threads; 0: one per core, at least 2
  int login_attempts = 10;
  bool log_requests = true;
  int max_connections = 0;  // 0: derived from the open-file limit
  std::vector<IpRange> trusted_proxies;
  bool sqlite_synchronous_full = true;         // --sqlite-synchronous full|normal
  bool sqlite_group_commit = true;             // --sqlite-no-group-commit turns it off
  std::vector<std::string> google_client_ids;  // accepted ID token audiences; none: no Google
  std::string google_jwks_url;                 // empty: Google's published key set
  std::string oidc_issuer;                     // empty: no sign-in through a provider
  std::string oidc_client_id;
  std::string oidc_client_secret_file;  // the secret itself never appears in flags or logs
  std::string oidc_name = "Sign in with your provider";
  std::vector<std::string> oidc_allowed_domains;
  std::string ai_base_url;  // OpenAI-compatible endpoint; empty: no AI
  std::string ai_model;
  std::string ai_key_file;     // the key itself never appears in flags, environment or logs
  std::string vapid_key_file;  // empty: default_data_file("vapid.key")
  std::string vapid_subject = "mailto:admin@localhost";
  bool push_allow_loopback = false;
  std::optional<std::string> downloads_dir;  // served under /downloads/
  int idle_exit_seconds = 0;                 // stop after this long without a request; 0: never
};

// The admin commands' settings (user add, user count, migrate).
struct AdminConfig {
  std::string db;
  std::optional<std::string> email;
  std::optional<std::string> name;
};

// One setting: its flag, its environment variable, what --help says, and how a value is applied.
// A new setting is a field in its config struct and one line in serve_flags().
struct Flag {
  std::string name;      // "--listen"
  std::string value;     // the value's placeholder, "HOST:PORT"; empty for a switch
  std::string env;       // "QUORVIA_LISTEN"; empty when there is none
  std::string help;      // one line
  std::string fallback;  // the default, in words; empty when there is none
  // Applies one value (a switch given without one gets "1"); answers an error, or nullopt. The
  // environment is applied first, then each use on the command line in order; list settings
  // collect from both.
  std::function<std::optional<std::string>(const std::string&)> apply;
};

std::vector<Flag> serve_flags(ServeConfig& cfg);
std::vector<Flag> admin_flags(AdminConfig& cfg);

// Applies the environment, then args; nullopt = ok, else the error to show. --help and -h set
// help_requested.
std::optional<std::string> parse_flags(const std::vector<Flag>& flags,
                                       const std::vector<std::string>& args, bool& help_requested);

// The option list for --help, one entry per flag.
std::string flags_help(const std::vector<Flag>& flags);
// serve --help: usage, the option list and the other commands.
std::string serve_help();

// sqlite:$XDG_DATA_HOME/quorvia/quorvia.db, else ~/.local/share/quorvia/quorvia.db (folder
// created).
std::string default_db_url();
// NAME in $XDG_DATA_HOME/quorvia, else ~/.local/share/quorvia (folder created).
std::string default_data_file(const std::string& name);

// "300", "90s", "5m", "1h" → seconds; nullopt when not such a duration.
std::optional<int> parse_duration_seconds(const std::string& text);

std::optional<std::string> parse_listen(const std::string& text, std::string& host, uint16_t& port);

}  // namespace quorvia::server
