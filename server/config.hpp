// Command-line flags with QUORVIA_* environment fallbacks.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvia::server {

struct ServeConfig {
  std::string host = "127.0.0.1";
  uint16_t port = 8787;
  std::string db;  // "sqlite:PATH"
  std::optional<std::string> web_root;
  std::vector<std::string>
      allow_origins;  // added to quorvia://localhost and the service's own origin
  int threads = 0;    // 0: one per core, at least 2
  int login_attempts = 10;
  bool log_requests = true;
  std::string vapid_key_file;  // empty: default_data_file("vapid.key")
  std::string vapid_subject = "mailto:admin@localhost";
  bool push_allow_loopback = false;
};

// NAME in $XDG_DATA_HOME/quorvia, else ~/.local/share/quorvia (folder created).
std::string default_data_file(const std::string& name);

// sqlite:$XDG_DATA_HOME/quorvia/quorvia.db, else ~/.local/share/quorvia/quorvia.db (folder
// created).
std::string default_db_url();

// Fills cfg from args (after "serve"); environment first, flags override. Nullopt = ok, else the
// error.
std::optional<std::string> parse_serve_args(const std::vector<std::string>& args, ServeConfig& cfg,
                                            bool& help_requested);
std::optional<std::string> parse_listen(const std::string& text, std::string& host, uint16_t& port);

extern const char* const kServeHelp;

}  // namespace quorvia::server
