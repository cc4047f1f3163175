// A real `quorvia-server serve` process for tests that need more than one service, or one that
// outlives what happens to its database.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_server.hpp"

namespace quorvia::server::testing {

// `quorvia-server serve` on a port of its own; stopped (SIGTERM, then SIGKILL) when destroyed.
// flags are added to serve's; the command is started through wrapper when one is given (the
// wrapper's last argument is followed by the service's command line).
class ServiceProcess {
 public:
  explicit ServiceProcess(const std::string& db_url, std::vector<std::string> flags = {},
                          std::vector<std::string> wrapper = {}) {
    std::vector<std::string> args = std::move(wrapper);
    for (std::string a : {QUORVIA_SERVER_BIN, "serve", "--listen", "127.0.0.1:0", "--db"})
      args.push_back(a);
    args.push_back(db_url);
    for (auto& f : flags) args.push_back(std::move(f));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int err[2];
    if (pipe(err) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(err[1], STDERR_FILENO);
      close(err[0]);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(err[1]);
    // The first line names the address, with the port the system chose.
    std::string line;
    char c;
    while (read(err[0], &c, 1) == 1 && c != '\n') line += c;
    std::smatch m;
    if (!std::regex_search(line, m, std::regex(":(\\d+)\""))) {
      close(err[0]);
      throw std::runtime_error("the service did not start: " + line);
    }
    port = static_cast<uint16_t>(std::stoi(m[1]));
    // Its request log must not fill the pipe and stall it.
    drain_ = std::thread([fd = err[0]] {
      char buf[4096];
      while (read(fd, buf, sizeof buf) > 0) {
      }
      close(fd);
    });
  }
  ~ServiceProcess() {
    kill(pid_, SIGTERM);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    drain_.join();
  }

  HttpResult call(const std::string& method, const std::string& path, const std::string& token,
                  const nlohmann::json& body = nullptr, Headers headers = {}) {
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
    headers.emplace_back("Content-Type", "application/json");
    return http_request(port, method, path, body.is_null() ? "" : body.dump(), headers);
  }

  uint16_t port = 0;

 private:
  pid_t pid_ = -1;
  std::thread drain_;
};

}  // namespace quorvia::server::testing
