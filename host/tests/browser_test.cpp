// The system browser opener as the sign-in run uses it: what the opened program inherits, and
// how an opener that fails is reported.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/google_oauth/google_oauth.hpp"

using namespace quorvia::google_oauth;
namespace fs = std::filesystem;

namespace {

// A private folder for the opener scripts of one test.
struct Scratch {
  fs::path dir;
  Scratch() {
    static std::atomic<int> counter{0};
    dir = fs::temp_directory_path() /
          ("quorvia-opener-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(dir);
  }
  ~Scratch() { fs::remove_all(dir); }
  std::string script(const std::string& name, const std::string& body) const {
    fs::path p = dir / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }
};

bool accepts_connections(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

uint16_t redirect_port(const std::string& authorization_url) {
  const std::string key = "redirect_uri=http%3A%2F%2F127.0.0.1%3A";
  return static_cast<uint16_t>(
      std::stoi(authorization_url.substr(authorization_url.find(key) + key.size())));
}

pid_t read_pid(const fs::path& file) {
  for (int i = 0; i < 100; ++i) {
    pid_t pid = 0;
    if (std::ifstream(file) >> pid) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

Environment environment(BrowserLauncher launcher, std::chrono::milliseconds wait) {
  Environment env;
  env.authorization_endpoint = "https://accounts.example/o/oauth2/v2/auth";
  env.token_endpoint = "http://127.0.0.1:9/token";  // never reached here
  env.launch_browser = std::move(launcher);
  env.wait_limit = wait;
  return env;
}

}  // namespace

TEST(BrowserOpener, ABrowserOutlivingTheRunKeepsNoListenerAlive) {
  Scratch s;
  fs::path pid_file = s.dir / "browser.pid";
  // Like xdg-open handing the URL to a browser that keeps running after the opener is gone.
  std::string opener = s.script("opener", "sleep 30 & echo $! > '" + pid_file.string() + "'");
  uint16_t port = 0;
  auto launcher = [&port, inner = command_launcher(opener)](const std::string& url) {
    port = redirect_port(url);
    return inner(url);
  };
  Outcome outcome =
      run_login({"id", "secret"}, environment(launcher, std::chrono::milliseconds(300)));
  EXPECT_EQ(outcome.text, "Timed out waiting for Google sign-in");

  pid_t browser = read_pid(pid_file);
  ASSERT_GT(browser, 0);
  EXPECT_EQ(kill(browser, 0), 0) << "the stand-in browser is still running";
  EXPECT_FALSE(accepts_connections(port)) << "the run is over, yet its port still listens";
  kill(browser, SIGKILL);
}

TEST(BrowserOpener, AFailingOpenerEndsTheRunAtOnceWithItsReason) {
  struct Case {
    const char* name;
    const char* body;
    const char* expected;  // after "Could not open browser: "
  };
  const Case cases[] = {
      {"xdg-open",
       "echo 'some noise' >&2; echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3",
       "xdg-open: no method available for opening 'https://accounts.example/o/oauth2/v2/auth?"},
      {"silent-opener", "exit 4", "silent-opener exited with status 4"},
      {"killed-opener", "kill -9 $$", "killed-opener was ended by signal 9"},
  };
  Scratch s;
  for (const Case& c : cases) {
    // Without the exit status, each of these would wait out the whole limit.
    Outcome outcome = run_login(
        {"id", "secret"},
        environment(command_launcher(s.script(c.name, c.body)), std::chrono::seconds(20)));
    EXPECT_FALSE(outcome.ok) << c.name;
    EXPECT_TRUE(outcome.text.starts_with(std::string("Could not open browser: ") + c.expected))
        << c.name << ": " << outcome.text;
  }
}

TEST(BrowserOpener, AnOpenerThatSucceedsOrStaysLeavesTheRunWaiting) {
  Scratch s;
  for (const char* body : {"exit 0", "sleep 2"}) {
    // "sleep 2": an opener that stays with its browser is not waited for beyond a short grace.
    Outcome outcome = run_login(
        {"id", "secret"},
        environment(command_launcher(s.script("opener", body), std::chrono::milliseconds(200)),
                    std::chrono::milliseconds(200)));
    EXPECT_EQ(outcome.text, "Timed out waiting for Google sign-in") << body;
  }
}
