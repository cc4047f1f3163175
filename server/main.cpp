// quorvia-server: serve | user add | user count | migrate
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/context.hpp"
#include "api/feeds.hpp"
#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "config.hpp"
#include "domain/accounts.hpp"
#include "domain/password.hpp"
#include "domain/setup.hpp"
#include "http/downloads.hpp"
#include "http/server.hpp"
#include "log.hpp"
#include "push/scheduler.hpp"
#include "push/vapid_key_file.hpp"
#include "store/store.hpp"

using namespace quorvia;
using namespace quorvia::server;

namespace {

// Goes to stdout for an explicit help request, and to stderr when the command is missing or
// unknown.
const char* kUsage =
    "usage: quorvia-server serve [options]      (serve --help lists them)\n"
    "       quorvia-server user add --email E [--name N] [--db URL]\n"
    "       quorvia-server user count [--db URL]\n"
    "       quorvia-server migrate [--db URL]\n"
    "       quorvia-server backup --to FILE [--db URL]\n"
    "       quorvia-server vapid-keys [--vapid-key-file PATH]\n";

// Each error exit goes through here: one prefixed line on stderr and status 1, kept apart from
// status 2 for bad usage.
int fail(const std::string& message) {
  std::fprintf(stderr, "quorvia-server: %s\n", message.c_str());
  return 1;
}

// A flag error is thrown, not returned, so main's catch reports it through fail; without --db the
// default database URL is used.
AdminConfig admin_config(const std::vector<std::string>& args) {
  AdminConfig cfg;
  bool help = false;
  if (auto err = parse_flags(admin_flags(cfg), args, help)) throw std::invalid_argument(*err);
  if (cfg.db.empty()) cfg.db = default_db_url();
  return cfg;
}

int serve(const std::vector<std::string>& args) {
  ServeConfig cfg;
  bool help = false;
  // serve reports flag errors itself, and --help prints its options and exits 0 before anything is
  // opened.
  if (auto err = parse_flags(serve_flags(cfg), args, help)) return fail(*err);
  if (help) {
    std::fputs(serve_help().c_str(), stdout);
    return 0;
  }
  if (cfg.db.empty()) cfg.db = default_db_url();
  // On PostgreSQL a request thread mostly waits for the database's answers: more of them keep
  // round trips overlapping (a week read answered 0.3 of SQLite's rate with 2 threads on 2 cores,
  // 0.4 to 0.5 with 8), while the pool (below) stays well inside the server's 100 connections.
  const bool postgres =
      cfg.db.rfind("postgres://", 0) == 0 || cfg.db.rfind("postgresql://", 0) == 0;
  // Threads: at least 2, raised to 8 on PostgreSQL or on SQLite with group commit, and a --threads
  // above 0 overrides all of it; 4 cores on SQLite without group commit gives 4.
  int threads = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
  if (postgres) threads = std::max(8, threads);
  // With group commit a SQLite write's thread waits out the shared fsync, and a batch holds at most
  // one write per thread: two threads would make batches of two.
  if (!postgres && cfg.sqlite_group_commit) threads = std::max(8, threads);
  if (cfg.threads > 0) threads = cfg.threads;
  // Request workers, the slow pool's workers (HttpOptions::slow_threads) and the background jobs.
  int db_connections = threads * 2 + 4;
  // Each database connection may hold a few files (SQLite: the database, its log and its shared
  // memory); the rest of the open-file limit is for clients.
  size_t open_files = raise_open_file_limit();
  // The pool gets two connections per thread plus four, so 8 threads give 20. Without an explicit
  // cap, the client limit comes from the open-file limit, holding back 32 plus 4 per database
  // connection: 112 files for 20 connections.
  size_t max_connections =
      cfg.max_connections > 0
          ? static_cast<size_t>(cfg.max_connections)
          : default_max_connections(open_files, 32 + 4 * static_cast<size_t>(db_connections));

  auto store = open_store(cfg.db, {.connections = db_connections,
                                   .sqlite_synchronous_full = cfg.sqlite_synchronous_full,
                                   .sqlite_group_commit = cfg.sqlite_group_commit});
  // The key comes from --vapid-key-file or the default data file; its public half is handed to the
  // API base64url-encoded below.
  push::KeyPair vapid = push::load_or_create_vapid_key(
      cfg.vapid_key_file.empty() ? default_data_file("vapid.key") : cfg.vapid_key_file);
  ApiOptions options;
  options.login_attempts = cfg.login_attempts;
  options.google.client_ids = cfg.google_client_ids;
  if (!cfg.google_jwks_url.empty()) options.google.jwks_url = cfg.google_jwks_url;
  // OIDC is on only when an issuer is set; the allowed domains are stored lower-cased.
  if (!cfg.oidc_issuer.empty()) {
    options.oidc.issuer = cfg.oidc_issuer;
    options.oidc.client_id = cfg.oidc_client_id;
    options.oidc.name = cfg.oidc_name;
    for (auto d : cfg.oidc_allowed_domains)
      options.oidc.allowed_domains.push_back(quorvia::ascii_lower(d));
    // An issuer without a client id stops serve with status 1, and so does a secret file that
    // read_oidc_secret refuses.
    if (cfg.oidc_client_id.empty()) return fail("--oidc-issuer needs --oidc-client-id");
    if (!cfg.oidc_client_secret_file.empty()) {
      std::string why;
      auto secret = read_oidc_secret(cfg.oidc_client_secret_file, why);
      if (!secret) return fail(why);
      options.oidc.client_secret = *secret;
    }
    // The provider sends the browser back here: the first public origin, else the listen address.
    std::string base =
        cfg.public_origins.empty()
            ? "http://" +
                  (cfg.host.find(':') != std::string::npos ? "[" + cfg.host + "]" : cfg.host) +
                  ":" + std::to_string(cfg.port)
            : cfg.public_origins.front();
    options.oidc.redirect_uri = base + "/api/auth/oidc/callback";
  }
  options.ai.base_url = cfg.ai_base_url;
  options.ai.model = cfg.ai_model;
  // The AI key file is optional; one that can't be read stops serve with the reason read_ai_key
  // gives.
  if (!cfg.ai_key_file.empty()) {
    std::string why;
    auto key = read_ai_key(cfg.ai_key_file, why);
    if (!key) return fail(why);
    options.ai.api_key = *key;
  }
  options.vapid_public_key = quorvia::base64url_encode(vapid.public_key);
  options.push_allow_loopback = cfg.push_allow_loopback;
  // Listening beyond this machine, the first account needs the code from this log; on loopback
  // only someone at the machine can reach the set-up at all.
  bool loopback_only = false;
  if (auto ip = parse_ip(cfg.host))
    loopback_only = parse_ip_range("127.0.0.0/8")->contains(*ip) || cfg.host == "::1";
  // The setup code is made only when the store says setup is needed and the host isn't
  // loopback-only; it is written as one JSON line on stderr with fprintf.
  if (!loopback_only && store->read([](Tx& tx) { return setup_needed(tx); })) {
    options.setup_code = new_setup_code();
    std::fprintf(stderr,
                 "{\"event\":\"setup_needed\",\"code\":\"%s\",\"note\":\"no account yet: open "
                 "the sign-in page and enter this code with the first account\"}\n",
                 options.setup_code.c_str());
  }
  Api api(
      *store, [] { return quorvia::now(); }, options);
  push::ReminderScheduler reminders(*store, [] { return quorvia::now(); },
                                    {.sender = {.vapid = vapid,
                                                .subject = cfg.vapid_subject,
                                                .allow_loopback = cfg.push_allow_loopback}});
  Router router;
  add_all_routes(router, api);
  std::optional<StaticFiles> web;
  if (cfg.web_root) web.emplace(*cfg.web_root);

  // admit_large_body captures api by reference; api is declared before server, so it is destroyed
  // after it.
  HttpOptions http{.host = cfg.host,
                   .port = cfg.port,
                   .threads = threads,
                   .log_requests = cfg.log_requests,
                   .max_connections = max_connections,
                   .trusted_proxies = cfg.trusted_proxies,
                   .admit_large_body = [&api](const Request& r) { return api.admit_large_body(r); },
                   .public_origins = cfg.public_origins};
  HttpServer server(std::move(http), router, Cors({"quorvia://localhost"}), std::move(web));
  // Set once server exists, because each needs the other; both are locals that live until serve
  // returns.
  api.saturated = [&server] { return server.saturated(); };
  // A host containing ':' is bracketed so own is a well-formed URL; the port is read from the
  // server, not from the config.
  std::string host = cfg.host.find(':') != std::string::npos ? "[" + cfg.host + "]" : cfg.host;
  std::string own = "http://" + host + ":" + std::to_string(server.port());
  if (cfg.downloads_dir) {
    // Shared so that the mounted handler keeps Downloads alive through its own copy of the
    // pointer.
    auto downloads = std::make_shared<Downloads>(*cfg.downloads_dir);
    server.mount(std::string(Downloads::kPrefix),
                 [downloads](const Request& req) { return downloads->serve(req.path); });
  }
  server.mount(std::string(kFeedPrefix),
               [&api](const Request& req) { return serve_feed(api, req); });
  server.cors().add(own);
  if (cfg.host == "127.0.0.1")
    server.cors().add("http://localhost:" + std::to_string(server.port()));
  for (auto& o : cfg.allow_origins) server.cors().add(o);

  // Kept answers for idempotent replay expire after a day, counted attempts after their limit's
  // window; forget them every few minutes, off the request path.
  std::mutex purge_m;
  std::condition_variable purge_cv;
  bool stopping = false;
  // Waits 5 minutes at a time; the predicate makes wait_for return true once stopping is set,
  // ending the loop. The lock is dropped around purge_expired so shutdown can set stopping
  // meanwhile, and a failure is logged rather than ending the thread.
  std::thread purger([&] {
    std::unique_lock lock(purge_m);
    while (!purge_cv.wait_for(lock, std::chrono::minutes(5), [&] { return stopping; })) {
      lock.unlock();
      try {
        api.purge_expired();
      } catch (const std::exception& e) {
        log_event({{"event", "purge_failed"}, {"error", e.what()}});
      }
      lock.lock();
    }
  });

  // Started by the desktop app for its own use: once no window has asked anything for a while,
  // the service goes, and the next window starts it again.
  std::thread idle_watch;
  if (cfg.idle_exit_seconds > 0) {
    // Shares purge_m and purge_cv with the purger, so the one notify at shutdown wakes both. It
    // sleeps until the limit would run out, but 5 s at most: with a 60 s limit and 58 s idle it
    // waits 2 s, then calls server.stop().
    idle_watch = std::thread([&] {
      auto limit = std::chrono::seconds(cfg.idle_exit_seconds);
      std::unique_lock lock(purge_m);
      while (!stopping) {
        auto idle = std::chrono::steady_clock::now() - server.last_request();
        if (idle >= limit) {
          log_event({{"event", "idle_exit"}});
          server.stop();
          return;
        }
        purge_cv.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                    limit - idle, std::chrono::seconds(5)));
      }
    });
  }

  log_event({{"event", "listening"}, {"url", own}});
  // The shutdown steps below run once run returns.
  server.run(true);
  {
    // stopping is set under purge_m, so a thread between checking it and waiting cannot miss the
    // notify.
    std::lock_guard lock(purge_m);
    stopping = true;
  }
  purge_cv.notify_all();
  // Both threads use api and server, so they are joined before those locals are destroyed.
  purger.join();
  if (idle_watch.joinable()) idle_watch.join();
  log_event({{"event", "stopped"}});
  return 0;
}

int user_add(const std::vector<std::string>& args) {
  auto cfg = admin_config(args);
  if (!cfg.email) return fail("user add needs --email E");
  std::string password;
  bool generated = false;
  // Piped stdin supplies the password as its first line, without a trailing CR; at a terminal
  // nothing is read and one is generated.
  if (!isatty(STDIN_FILENO)) {
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
  }
  if (password.empty()) {
    // 15 random bytes give a 20-character base64url password, printed below only in this case.
    password = base64url_encode(random_bytes(15));
    generated = true;
  }
  // The admin commands open the store with a single connection.
  auto store = open_store(cfg.db, {.connections = 1});
  auto user = store->write([&](Tx& tx) {
    return add_user(tx, *cfg.email, cfg.name.value_or(""), password, quorvia::now());
  });
  // A refused account exits with status 1 and add_user's message.
  if (!user) return fail(user.error().message);
  std::printf("Created the account %s.\n", user->email.value_or("").c_str());
  if (generated)
    std::printf("Email:    %s\nPassword: %s\n", user->email.value_or("").c_str(), password.c_str());
  return 0;
}

int user_count(const std::vector<std::string>& args) {
  auto store = open_store(admin_config(args).db, {.connections = 1});
  // The count is cast to long long to match %lld.
  std::printf("%lld\n",
              static_cast<long long>(store->read([](Tx& tx) { return tx.count_users(); })));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // No arguments is a usage error (stderr, status 2); an explicit help request prints to stdout
  // and exits 0.
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  // Any exception from a command, including admin_config's flag errors, becomes one fail line and
  // status 1.
  try {
    std::string cmd = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (cmd == "serve") return serve(rest);
    if (cmd == "migrate") {
      // migrate only opens the store and reports success once that returns.
      open_store(admin_config(rest).db, {.connections = 1});
      std::puts("The database is up to date.");
      return 0;
    }
    if (cmd == "backup") {
      AdminConfig cfg;
      std::optional<std::string> to;
      auto flags = admin_flags(cfg);
      // backup adds a --to flag to the admin flags; its handler accepts any value, and the flag's
      // absence is checked after parsing.
      flags.push_back({"--to", "FILE", "", "where the copy goes", "", [&to](const std::string& v) {
                         to = v;
                         return std::optional<std::string>();
                       }});
      bool help = false;
      if (auto err = parse_flags(flags, rest, help)) return fail(*err);
      if (!to) return fail("backup needs --to FILE");
      if (cfg.db.empty()) cfg.db = default_db_url();
      backup_database(cfg.db, *to);
      std::printf("Backed up the database to %s.\n", to->c_str());
      return 0;
    }
    if (cmd == "vapid-keys") {
      std::string path;
      bool help = false;
      // vapid-keys accepts only --vapid-key-file; an empty path falls back to the default data
      // file.
      if (auto e = parse_flags({{"--vapid-key-file", "PATH", "QUORVIA_VAPID_KEY_FILE", "", "",
                                 [&path](const std::string& v) -> std::optional<std::string> {
                                   path = v;
                                   return std::nullopt;
                                 }}},
                               rest, help))
        return fail(*e);
      // Prints the public half, base64url-encoded.
      auto key =
          push::load_or_create_vapid_key(path.empty() ? default_data_file("vapid.key") : path);
      std::puts(quorvia::base64url_encode(key.public_key).c_str());
      return 0;
    }
    // "user" alone, or an unknown subcommand, falls through to the usage text and status 2.
    if (cmd == "user" && !rest.empty()) {
      std::vector<std::string> sub(rest.begin() + 1, rest.end());
      if (rest[0] == "add") return user_add(sub);
      if (rest[0] == "count") return user_count(sub);
    }
    std::fputs(kUsage, stderr);
    return 2;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
