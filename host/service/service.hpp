// The person's own board service. The desktop app, started from the menu with no service
// answering on its address, starts one (detached, so a second window shares it), waits until it
// answers, and keeps it from idling out while the window is open. A service that already answers
// (another window's, or a system service) is used as it is. GTK-free: the outside world (HTTP,
// the lock file, starting a process, the clock) comes in through Seams, so tests run the logic
// with fakes and system_seams() does it for real.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvia::service {

struct Settings {
  std::string health_url;         // "http://127.0.0.1:8787/api/health"
  std::vector<std::string> argv;  // the service's command line, argv[0] its path
  std::string lock_path;          // one starter at a time, per user
  std::string log_path;           // where the started service writes
  std::chrono::milliseconds start_limit{20'000};
  std::chrono::milliseconds poll_interval{100};
};

// Held while it lives.
struct Lock {
  virtual ~Lock() = default;
};

struct Seams {
  // The service answered a GET of the URL with 200, within a second or so.
  std::function<bool(const std::string& url)> answers;
  // Waits until the lock is held; null when the file cannot be locked at all.
  std::function<std::unique_ptr<Lock>(const std::string& path)> lock;
  // Starts argv in a session of its own, output appended to the log; answers its process id, or
  // an error text.
  std::function<std::variant<int, std::string>(const std::vector<std::string>& argv,
                                               const std::string& log_path)>
      spawn;
  // The started process still runs (it has not exited at start).
  std::function<bool(int pid)> alive;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<std::chrono::steady_clock::time_point()> now;
};

enum class Outcome { already_running, started, failed };
struct Result {
  Outcome outcome = Outcome::failed;
  std::string error;  // for failed: one sentence for the log
};

// Uses the service answering at health_url, or starts it and waits until it answers (at most
// start_limit). Two windows at once start one service: the second waits on the lock, then finds
// the first one's service answering.
Result ensure_running(const Settings& settings, const Seams& seams);

// libcurl, flock(2), a double fork with setsid, kill(pid, 0), real sleep and clock.
Seams system_seams();

// Where the service's program lies: beside the app's own (an installation), else in the build
// tree's server/ folder beside host/. Nullopt when neither exists.
std::optional<std::string> service_program(const std::string& own_program,
                                           const std::function<bool(const std::string&)>& exists);

}  // namespace quorvia::service
