// A real `quorvia-server serve` process for tests that need more than one service, one that
// outlives what happens to its database, or the binary's own start and stop.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_server.hpp"

namespace quorvia::server::testing {

// `quorvia-server serve` on a port of its own, with any further options; stopped (SIGTERM, then
// SIGKILL) when destroyed, unless stop() did it first. The command is started through wrapper
// when one is given (the wrapper's last argument is followed by the service's command line).
class ServiceProcess {
 public:
  explicit ServiceProcess(const std::string& db_url, const std::vector<std::string>& options = {},
                          std::vector<std::string> wrapper = {}) {
    std::vector<std::string> args = std::move(wrapper);
    for (std::string a : {QUORVIA_SERVER_BIN, "serve", "--listen", "127.0.0.1:0", "--db"})
      args.push_back(a);
    args.push_back(db_url);
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int err[2];
    if (pipe(err) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(err[1], STDERR_FILENO);
      close_range(3, ~0u, 0);  // the test's own sockets and files are not the service's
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
      stop();
      throw std::runtime_error("the service did not start: " + line);
    }
    port = static_cast<uint16_t>(std::stoi(m[1]));
    // The rest of its log is kept for the test; read as it comes, so a full pipe never stalls it.
    drain_ = std::thread([this, fd = err[0]] {
      char buf[4096];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) {
        std::lock_guard lock(log_mutex_);
        log_.append(buf, static_cast<size_t>(n));
      }
      close(fd);
    });
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;
  ~ServiceProcess() { stop(); }

  // Asks it to stop (SIGTERM) and waits up to ten seconds before killing it. Answers its wait
  // status, or nothing when it had to be killed; once stopped, log() holds all it wrote.
  std::optional<int> stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool killed = false;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        killed = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    if (drain_.joinable()) drain_.join();
    if (!killed) status_ = status;
    return status_;
  }

  // What it wrote on stderr after its first line, so far.
  std::string log() const {
    std::lock_guard lock(log_mutex_);
    return log_;
  }

  HttpResult call(const std::string& method, const std::string& path, const std::string& token,
                  const nlohmann::json& body = nullptr, Headers headers = {}) {
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
    headers.emplace_back("Content-Type", "application/json");
    return http_request(port, method, path, body.is_null() ? "" : body.dump(), headers);
  }

  pid_t pid() const { return pid_; }

  uint16_t port = 0;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::thread drain_;
  mutable std::mutex log_mutex_;
  std::string log_;
};

}  // namespace quorvia::server::testing
