// Opening the authorization URL in the user's browser without waiting for the browser itself.
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

#include "host/google_oauth/google_oauth.hpp"

extern char** environ;

namespace quorvia::google_oauth {

BrowserLauncher command_launcher(std::string program) {
  return [program = std::move(program)](const std::string& url) -> std::optional<std::string> {
    pid_t pid = 0;
    std::string arg0 = program, arg1 = url;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    // posix_spawnp reports a failed exec (program missing) as its result.
    if (int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ); rc != 0)
      return std::string(std::strerror(rc));
    // Some openers stay until the browser closes: reap them in the background.
    std::thread([pid] {
      int status = 0;
      waitpid(pid, &status, 0);
    }).detach();
    return std::nullopt;
  };
}

BrowserLauncher default_browser_launcher() { return command_launcher("xdg-open"); }

}  // namespace quorvia::google_oauth
