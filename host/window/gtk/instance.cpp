/*
 * Builds the per-user socket path, checks a request line handed over by another start, and lets a
 * later start pass its request to the window already listening. The later start reports success
 * only when that window answers "ok".
 */
#include "host/window/gtk/instance.hpp"

#include <glib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace quorvia::window {

std::string instance_socket_path(std::string_view application_id) {
  // The runtime folder comes from GLib, so an id "app" gives "<runtime folder>/app.instance".
  return std::string(g_get_user_runtime_dir()) + "/" + std::string(application_id) + ".instance";
}

std::optional<std::string> parse_instance_request(std::string_view line) {
  // An empty line yields an empty string rather than nullopt: it is a valid request to bring the
  // window forward, not a refusal.
  if (line.empty()) return std::string();
  // A path inside the app's origin only: never another origin ("//host") or a scheme.
  if (line.size() > 512 || line[0] != '/' || line.starts_with("//")) return std::nullopt;
  for (char c : line) {
    // Bytes below 0x20 include the newline, so a request can never split the one-line exchange in
    // hand_over.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\') return std::nullopt;
  }
  return std::string(line);
}

bool hand_over(const std::string& socket_path, const std::string& request) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path needs room for the terminating NUL as well, which the memcpy below copies with size +
  // 1.
  if (socket_path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Five-second limits on send and receive keep a listener that hangs from blocking this start
  // indefinitely.
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  bool taken = false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    std::string line = request + "\n";
    // MSG_NOSIGNAL makes a closed peer fail the send instead of raising SIGPIPE. A partial send
    // counts as not taken.
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
      std::string answer;
      char buffer[16];
      ssize_t n;
      // Reads in 16-byte chunks until a newline arrives, the peer closes (0) or a timeout or error
      // occurs (-1).
      while (answer.find('\n') == std::string::npos && (n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
      // Only the exact reply "ok\n" counts. "no\n", a silent close or trailing bytes after the
      // newline all give false.
      taken = answer == "ok\n";
    }
  }
  close(fd);
  return taken;
}

}  // namespace quorvia::window
