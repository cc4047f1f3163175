// quorvia-server: serve | user add | user count | migrate
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "api/context.hpp"
#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "config.hpp"
#include "domain/accounts.hpp"
#include "domain/password.hpp"
#include "http/server.hpp"
#include "push/scheduler.hpp"
#include "push/vapid_key_file.hpp"
#include "store/store.hpp"

using namespace quorvia;
using namespace quorvia::server;

namespace {

const char* kUsage =
    "usage: quorvia-server serve [options]      (serve --help lists them)\n"
    "       quorvia-server user add --email E [--name N] [--db URL]\n"
    "       quorvia-server user count [--db URL]\n"
    "       quorvia-server migrate [--db URL]\n"
    "       quorvia-server vapid-keys [--vapid-key-file PATH]\n";

int fail(const std::string& message) {
  std::fprintf(stderr, "quorvia-server: %s\n", message.c_str());
  return 1;
}

// --name value pairs for the small admin commands.
bool flag_value(const std::vector<std::string>& args, const std::string& flag,
                std::optional<std::string>& out) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == flag) {
      if (i + 1 >= args.size()) return false;
      out = args[i + 1];
    } else if (args[i].rfind(flag + "=", 0) == 0) {
      out = args[i].substr(flag.size() + 1);
    }
  }
  return true;
}

std::string db_from(const std::vector<std::string>& args) {
  std::optional<std::string> db;
  flag_value(args, "--db", db);
  if (!db)
    if (const char* e = std::getenv("QUORVIA_DB"); e && *e) db = e;
  return db ? *db : default_db_url();
}

int serve(const std::vector<std::string>& args) {
  ServeConfig cfg;
  bool help = false;
  if (auto err = parse_serve_args(args, cfg, help)) return fail(*err);
  if (help) {
    std::fputs(kServeHelp, stdout);
    return 0;
  }
  if (cfg.db.empty()) cfg.db = default_db_url();
  int threads = cfg.threads > 0
                    ? cfg.threads
                    : std::max(2, static_cast<int>(std::thread::hardware_concurrency()));

  auto store = open_store(cfg.db, {.connections = threads * 2});
  push::KeyPair vapid = push::load_or_create_vapid_key(
      cfg.vapid_key_file.empty() ? default_data_file("vapid.key") : cfg.vapid_key_file);
  Api api(
      *store, [] { return quorvia::now(); },
      ApiOptions{cfg.login_attempts, quorvia::base64url_encode(vapid.public_key),
                 cfg.push_allow_loopback});
  push::ReminderScheduler reminders(*store, [] { return quorvia::now(); },
                                    {.sender = {.vapid = vapid, .subject = cfg.vapid_subject}});
  Router router;
  add_all_routes(router, api);
  std::optional<StaticFiles> web;
  if (cfg.web_root) web.emplace(*cfg.web_root);

  HttpServer server(HttpOptions{cfg.host, cfg.port, threads, 64 * 1024, cfg.log_requests}, router,
                    Cors({"quorvia://localhost"}), std::move(web));
  std::string host = cfg.host.find(':') != std::string::npos ? "[" + cfg.host + "]" : cfg.host;
  std::string own = "http://" + host + ":" + std::to_string(server.port());
  server.cors().add(own);
  if (cfg.host == "127.0.0.1")
    server.cors().add("http://localhost:" + std::to_string(server.port()));
  for (auto& o : cfg.allow_origins) server.cors().add(o);

  std::fprintf(stderr, "{\"event\":\"listening\",\"url\":\"%s\"}\n", own.c_str());
  server.run(true);
  std::fprintf(stderr, "{\"event\":\"stopped\"}\n");
  return 0;
}

int user_add(const std::vector<std::string>& args) {
  std::optional<std::string> email, name;
  if (!flag_value(args, "--email", email) || !flag_value(args, "--name", name) || !email)
    return fail("user add needs --email E");
  std::string password;
  bool generated = false;
  if (!isatty(STDIN_FILENO)) {
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
  }
  if (password.empty()) {
    password = base64url_encode(random_bytes(15));
    generated = true;
  }
  auto store = open_store(db_from(args), {.connections = 1});
  auto user = store->write(
      [&](Tx& tx) { return add_user(tx, *email, name.value_or(""), password, quorvia::now()); });
  if (!user) return fail(user.error().message);
  std::printf("Created the account %s.\n", user->email.value_or("").c_str());
  if (generated)
    std::printf("Email:    %s\nPassword: %s\n", user->email.value_or("").c_str(), password.c_str());
  return 0;
}

int user_count(const std::vector<std::string>& args) {
  auto store = open_store(db_from(args), {.connections = 1});
  std::printf("%lld\n",
              static_cast<long long>(store->read([](Tx& tx) { return tx.count_users(); })));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  try {
    std::string cmd = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (cmd == "serve") return serve(rest);
    if (cmd == "migrate") {
      open_store(db_from(rest), {.connections = 1});
      std::puts("The database is up to date.");
      return 0;
    }
    if (cmd == "vapid-keys") {
      std::optional<std::string> path;
      if (!flag_value(rest, "--vapid-key-file", path)) return fail("--vapid-key-file needs a path");
      if (const char* env = std::getenv("QUORVIA_VAPID_KEY_FILE"); !path && env && *env) path = env;
      auto key = push::load_or_create_vapid_key(path.value_or(default_data_file("vapid.key")));
      std::puts(quorvia::base64url_encode(key.public_key).c_str());
      return 0;
    }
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
