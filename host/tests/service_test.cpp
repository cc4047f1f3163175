// Starting the person's own service: the decisions with fakes, then the real thing once (a real
// board service started detached, shared by a second caller, gone after its idle time).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/service/service.hpp"

using namespace quorvia::service;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A world where the service starts answering a few polls after it is spawned (or never).
struct FakeWorld {
  bool running = false;
  int polls_until_up = 3;  // after the spawn; -1: never answers
  bool dies = false;       // exits at start
  std::string spawn_error;
  // Counters the tests read back: how many spawns and locks happened, and how often the service
  // was asked.
  int spawned = 0, locks = 0, asked = 0;
  // Fake time that moves only when the code under test sleeps, so timeouts are measured without
  // any real waiting.
  std::chrono::steady_clock::time_point clock{};
  Seams seams() {
    Seams s;
    s.answers = [this](const std::string&) {
      ++asked;
      // The countdown runs only after a spawn. With polls_until_up 3 the checks see 3, 2 and 1 and
      // fail; the fourth check after the spawn finds 0 and starts answering. With -1 it never
      // counts down.
      if (spawned && !running && polls_until_up >= 0 && polls_until_up-- == 0) running = true;
      return running;
    };
    s.lock = [this](const std::string&) -> std::unique_ptr<Lock> {
      ++locks;
      return std::make_unique<Lock>();
    };
    s.spawn = [this](const std::vector<std::string>&,
                     const std::string&) -> std::variant<int, std::string> {
      // A non-empty spawn_error is returned in place of a pid, as a spawn that could not run the
      // program.
      if (!spawn_error.empty()) return spawn_error;
      ++spawned;
      return 4242;
    };
    // Only the pid the fake spawn hands out is alive, and not even that one when dies is set.
    s.alive = [this](int pid) { return pid == 4242 && !dies; };
    s.sleep = [this](std::chrono::milliseconds d) { clock += d; };
    s.now = [this] { return clock; };
    return s;
  }
};

// The health address, the program and its arguments, the lock file, the log file and two
// durations. The port 1 address is never contacted, because every seam is faked.
Settings fake_settings() {
  return {"http://127.0.0.1:1/api/health",
          {"/opt/quorvia-server", "serve"},
          "/tmp/l",
          "/tmp/log",
          2000ms,
          100ms};
}

// Three cases. A service already answering is used without a lock or a spawn. A silent one is
// spawned once and waited for. One that starts answering while the lock is awaited is taken as it
// is, with no spawn.
TEST(Service, StartsOnlyWhatDoesNotAnswerAndWaitsForIt) {
  {
    FakeWorld w;
    w.running = true;  // another window's, or a system service: used as it is
    auto r = ensure_running(fake_settings(), w.seams());
    EXPECT_EQ(r.outcome, Outcome::already_running);
    EXPECT_EQ(w.spawned, 0);
    EXPECT_EQ(w.locks, 0);
  }
  {
    FakeWorld w;
    auto r = ensure_running(fake_settings(), w.seams());
    EXPECT_EQ(r.outcome, Outcome::started) << r.error;
    EXPECT_EQ(w.spawned, 1);
    EXPECT_TRUE(w.running);
  }
  {
    // The window that waited on the lock finds the first window's service answering.
    FakeWorld w;
    Seams s = w.seams();
    // The lock is replaced so that the service comes up during the wait for it.
    s.lock = [&w](const std::string&) -> std::unique_ptr<Lock> {
      w.running = true;
      return std::make_unique<Lock>();
    };
    EXPECT_EQ(ensure_running(fake_settings(), s).outcome, Outcome::already_running);
    EXPECT_EQ(w.spawned, 0);
  }
}

TEST(Service, FailuresSaySoInsteadOfWaitingForever) {
  struct Case {
    const char* name;
    void (*set)(FakeWorld&);
    const char* error;
  };
  // Each expected error names the program or the log file from fake_settings.
  const Case cases[] = {
      {"no program", [](FakeWorld& w) { w.spawn_error = "No such file or directory"; },
       "could not start /opt/quorvia-server: No such file or directory"},
      {"exits at start", [](FakeWorld& w) { w.dies = true; },
       "the service stopped as it started; see /tmp/log"},
      {"never answers", [](FakeWorld& w) { w.polls_until_up = -1; },
       "the service did not answer in time; see /tmp/log"},
  };
  for (const auto& c : cases) {
    FakeWorld w;
    c.set(w);
    auto r = ensure_running(fake_settings(), w.seams());
    EXPECT_EQ(r.outcome, Outcome::failed) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    // The fake clock moves only through sleep, so this caps the total wait at 2100 ms for every
    // failure: the 2000 ms from fake_settings plus 100 ms.
    EXPECT_LE(w.clock.time_since_epoch(), 2100ms) << c.name;
  }
  FakeWorld w;
  Seams s = w.seams();
  // A lock seam that yields no lock also ends in failed.
  s.lock = [](const std::string&) { return std::unique_ptr<Lock>(); };
  EXPECT_EQ(ensure_running(fake_settings(), s).outcome, Outcome::failed);
}

TEST(Service, ProgramBesideTheAppElseInTheBuildTree) {
  // only(path) builds an existence check that is true for that one path alone.
  auto only = [](std::string path) { return [path](const std::string& p) { return p == path; }; };
  EXPECT_EQ(service_program("/usr/bin/quorvia", only("/usr/bin/quorvia-server")),
            "/usr/bin/quorvia-server");
  // Nothing sits beside the app, so the build tree is searched: host/quorvia maps to
  // server/quorvia-server in the same build directory.
  EXPECT_EQ(service_program("/src/build/release/host/quorvia",
                            only("/src/build/release/server/quorvia-server")),
            "/src/build/release/server/quorvia-server");
  // Neither place has the program, so no path is returned.
  EXPECT_EQ(service_program("/usr/bin/quorvia", only("/elsewhere")), std::nullopt);
}

#ifdef QUORVIA_SERVER_BIN
// Binds loopback with port 0 so the system picks a free port, reads the port back and closes the
// socket, leaving the port for the service.
uint16_t free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// A bare connect, true when something accepts on the port; it sends no request.
bool listening(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Compiled only where the build names the real server program in QUORVIA_SERVER_BIN.
TEST(Service, ARealServiceStartsDetachedIsSharedAndStopsWhenIdle) {
  // A directory per test process, holding the database, key, lock and log files; it is removed at
  // the end.
  fs::path dir = fs::temp_directory_path() / ("quorvia-service-" + std::to_string(getpid()));
  fs::create_directories(dir);
  uint16_t port = free_port();
  std::string health = "http://127.0.0.1:" + std::to_string(port) + "/api/health";
  // Four fields are given and the remaining Settings fields keep their defaults. The service is
  // told to exit after 2 s without requests.
  Settings settings{health,
                    {QUORVIA_SERVER_BIN, "serve", "--listen", "127.0.0.1:" + std::to_string(port),
                     "--db", "sqlite:" + (dir / "q.db").string(), "--vapid-key-file",
                     (dir / "vapid.key").string(), "--idle-exit", "2s", "--quiet"},
                    (dir / "service.lock").string(),
                    (dir / "service.log").string()};
  Seams real = system_seams();
  // Two windows at once: one service.
  Result first, second;
  // Two callers race on the same lock and health address. Exactly one may start the service, and
  // neither may fail.
  std::thread other([&] { second = ensure_running(settings, real); });
  first = ensure_running(settings, real);
  other.join();
  EXPECT_EQ((first.outcome == Outcome::started) + (second.outcome == Outcome::started), 1)
      << first.error << " / " << second.error;
  EXPECT_NE(first.outcome, Outcome::failed) << first.error;
  EXPECT_NE(second.outcome, Outcome::failed) << second.error;
  EXPECT_TRUE(real.answers(health));

  // Nobody asks: it stops by itself within its idle time and one check of the watch. Watched by
  // connecting only, since a request would count as use.
  auto deadline = std::chrono::steady_clock::now() + 15s;
  // Waits up to 15 s, checking every 200 ms, for the port to close.
  while (listening(port) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(listening(port));
  // The service's output goes to the log file named in settings, where its idle exit must leave an
  // idle_exit line.
  std::ifstream log(dir / "service.log");
  std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(text.find("idle_exit"), std::string::npos) << text;

  // A program that cannot run is reported, not waited for.
  settings.argv[0] = (dir / "missing").string();
  // The same settings with a program path that does not exist must come back as failed, with the
  // spawn error naming the missing file.
  auto missing = ensure_running(settings, real);
  EXPECT_EQ(missing.outcome, Outcome::failed);
  EXPECT_NE(missing.error.find("No such file"), std::string::npos) << missing.error;
  fs::remove_all(dir);
}
#endif

}  // namespace
