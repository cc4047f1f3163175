#include "host/service/service.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace quorvia::service {
namespace fs = std::filesystem;

Result ensure_running(const Settings& settings, const Seams& seams) {
  if (seams.answers(settings.health_url)) return {Outcome::already_running, {}};
  auto lock = seams.lock(settings.lock_path);
  if (!lock) return {Outcome::failed, "could not lock " + settings.lock_path};
  // Another window may have started it while this one waited for the lock.
  if (seams.answers(settings.health_url)) return {Outcome::already_running, {}};
  auto spawned = seams.spawn(settings.argv, settings.log_path);
  if (auto* why = std::get_if<std::string>(&spawned))
    return {Outcome::failed, "could not start " + settings.argv.front() + ": " + *why};
  int pid = std::get<int>(spawned);
  auto deadline = seams.now() + settings.start_limit;
  for (;;) {
    if (seams.answers(settings.health_url)) return {Outcome::started, {}};
    // Its log says why (the port is taken by something else, the database cannot be opened).
    if (!seams.alive(pid))
      return {Outcome::failed, "the service stopped as it started; see " + settings.log_path};
    if (seams.now() >= deadline)
      return {Outcome::failed, "the service did not answer in time; see " + settings.log_path};
    seams.sleep(settings.poll_interval);
  }
}

std::optional<std::string> service_program(const std::string& own_program,
                                           const std::function<bool(const std::string&)>& exists) {
  fs::path dir = fs::path(own_program).parent_path();
  for (fs::path candidate :
       {dir / "quorvia-server", dir.parent_path() / "server" / "quorvia-server"})
    if (exists(candidate.string())) return candidate.string();
  return std::nullopt;
}

namespace {

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

bool http_answers(const std::string& url) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 500L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 2000L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  long status = 0;
  bool ok = curl_easy_perform(curl) == CURLE_OK &&
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
  curl_easy_cleanup(curl);
  return ok;
}

struct FileLock : Lock {
  int fd;
  explicit FileLock(int f) : fd(f) {}
  ~FileLock() override { close(fd); }  // closing drops the flock
};

std::unique_ptr<Lock> lock_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  while (flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    close(fd);
    return nullptr;
  }
  return std::make_unique<FileLock>(fd);
}

// The service outlives the window: a grandchild in a session of its own, so closing the window
// (or the terminal it came from) does not take it along, and nobody has to reap it. The middle
// child reports the grandchild's id, or why exec failed, through a close-on-exec pipe.
std::variant<int, std::string> spawn_detached(const std::vector<std::string>& argv,
                                              const std::string& log_path) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) return std::string("cannot write ") + log_path + ": " + std::strerror(errno);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(log);
    return std::string("pipe: ") + std::strerror(errno);
  }
  pid_t middle = fork();
  if (middle < 0) {
    close(log);
    close(report[0]);
    close(report[1]);
    return std::string("fork: ") + std::strerror(errno);
  }
  if (middle == 0) {
    // Only async-signal-safe calls from here on: the window's process has threads.
    setsid();
    pid_t service = fork();
    if (service != 0) {
      int32_t message[2] = {static_cast<int32_t>(service), service < 0 ? errno : 0};
      (void)!write(report[1], message, sizeof message);
      _exit(0);
    }
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(log, STDOUT_FILENO);
    dup2(log, STDERR_FILENO);
    // The window's own descriptors (display, web process sockets) stay with the window.
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != report[1]) close(fd);
    (void)!chdir("/");
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(args[0], args.data());
    int32_t failed[2] = {-1, errno};
    (void)!write(report[1], failed, sizeof failed);
    _exit(127);
  }
  close(log);
  close(report[1]);
  int32_t started[2] = {0, 0};
  int32_t failed[2] = {0, 0};
  ssize_t n = read(report[0], started, sizeof started);
  // A second message means exec failed; end of file means it succeeded.
  ssize_t m = n == sizeof started ? read(report[0], failed, sizeof failed) : 0;
  close(report[0]);
  while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (n != sizeof started || started[0] <= 0)
    return std::string("fork: ") + std::strerror(started[1] ? started[1] : EAGAIN);
  if (m == sizeof failed) return std::string(std::strerror(failed[1]));
  return static_cast<int>(started[0]);
}

}  // namespace

Seams system_seams() {
  Seams s;
  s.answers = http_answers;
  s.lock = lock_file;
  s.spawn = spawn_detached;
  s.alive = [](int pid) { return kill(pid, 0) == 0 || errno == EPERM; };
  s.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  s.now = [] { return std::chrono::steady_clock::now(); };
  return s;
}

}  // namespace quorvia::service
