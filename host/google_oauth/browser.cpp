// Opening a URL in the user's browser: the opener's own failure is reported, the browser itself
// is not waited for.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "host/assets/resolve.hpp"
#include "host/google_oauth/google_oauth.hpp"

extern char** environ;

namespace quorvia::google_oauth {
namespace {

constexpr size_t kKeptOutput = 4096;  // enough for an opener's error message

// Reads what is there without blocking; false at end of file or on an error.
bool read_available(int fd, std::string& out) {
  char buffer[1024];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      if (out.size() < kKeptOutput)
        out.append(buffer, std::min<size_t>(n, kKeptOutput - out.size()));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

std::string last_line(std::string_view text) {
  while (!text.empty()) {
    auto end = text.find_last_not_of(" \t\r\n");
    if (end == std::string_view::npos) return {};
    text = text.substr(0, end + 1);
    auto start = text.find_last_of('\n');
    return std::string(start == std::string_view::npos ? text : text.substr(start + 1));
  }
  return {};
}

std::string base_name(const std::string& program) {
  auto slash = program.rfind('/');
  return slash == std::string::npos ? program : program.substr(slash + 1);
}

// The browser may inherit the opener's stderr and keep writing to it: the pipe is drained (into
// our own stderr) until the last writer is gone, then the opener is reaped if it was not yet.
void hand_off(pid_t pid, bool reaped, int fd, std::string pending) {
  std::thread([pid, reaped, fd, pending = std::move(pending)] {
    if (!pending.empty()) (void)!write(STDERR_FILENO, pending.data(), pending.size());
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    char buffer[1024];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      (void)!write(STDERR_FILENO, buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (!reaped) {
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }).detach();
}

std::optional<std::string> launch(const std::string& program, const std::string& url,
                                  std::chrono::milliseconds grace) {
  int err_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return std::string(std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  // Nothing of ours beyond stdin, stdout and stderr reaches the opener or the browser it
  // starts: a descriptor it kept (a sign-in listener, say) would live as long as the browser.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t pid = 0;
  std::string arg0 = program, arg1 = url;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  // posix_spawnp reports a failed exec (program missing) as its result.
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(err_pipe[1]);
  if (rc != 0) {
    close(err_pipe[0]);
    return std::string(std::strerror(rc));
  }

  // Wait a little for the opener's verdict, collecting what it says on stderr.
  std::string output;
  bool open = true;
  int status = 0;
  bool exited = false;
  auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) {
      exited = done == pid;
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Child exit is not a pipe event: look again every few milliseconds.
    int slice = static_cast<int>(std::min<long long>(left.count(), 20));
    if (open) {
      pollfd p{err_pipe[0], POLLIN, 0};
      if (poll(&p, 1, slice) > 0) open = read_available(err_pipe[0], output);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    }
  }
  if (open) open = read_available(err_pipe[0], output);  // the rest of an opener that ended

  if (exited && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    hand_off(pid, true, err_pipe[0], {});
    if (std::string line = last_line(output); !line.empty()) return assets::utf8_lossy(line);
    if (WIFSIGNALED(status))
      return base_name(program) + " was ended by signal " + std::to_string(WTERMSIG(status));
    return base_name(program) + " exited with status " + std::to_string(WEXITSTATUS(status));
  }
  hand_off(pid, exited, err_pipe[0], std::move(output));
  return std::nullopt;
}

}  // namespace

BrowserLauncher command_launcher(std::string program, std::chrono::milliseconds grace) {
  return [program = std::move(program), grace](const std::string& url) {
    return launch(program, url, grace);
  };
}

BrowserLauncher default_browser_launcher() { return command_launcher("xdg-open"); }

}  // namespace quorvia::google_oauth
