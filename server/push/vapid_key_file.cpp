/*
 * Reads the service's VAPID key pair from a file, or creates the file with a fresh key when it
 * does not exist. Creation uses O_EXCL, so when two processes race, one writes the file and the
 * other reads it. A read file must give no permissions to group or others, and its trimmed
 * base64url text must decode to a valid key. Otherwise a std::runtime_error is thrown.
 */
#include "push/vapid_key_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/base64.hpp"

namespace quorvia::server::push {
namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
  throw std::runtime_error("VAPID key file " + path + ": " + why);
}

}  // namespace

KeyPair load_or_create_vapid_key(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    KeyPair pair = generate_key_pair();
    std::string text = base64url_encode(pair.private_key) + "\n";
    // O_EXCL: if another process made it in the meantime, read theirs instead.
    int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out >= 0) {
      bool ok = ::write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                ::fsync(out) == 0;
      ::close(out);
      // The partial file is removed so that a later start does not read it and reject it as an
      // invalid key.
      if (!ok) {
        ::unlink(path.c_str());
        fail(path, "could not be written");
      }
      return pair;
    }
    if (errno != EEXIST) fail(path, std::strerror(errno));
    // EEXIST means another process created the file first, so its key is read instead.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) fail(path, std::strerror(errno));
  struct stat st {};
  // One read of at most 256 bytes; longer content is cut off before decoding.
  std::string text(256, '\0');
  ssize_t n = ::fstat(fd, &st) == 0 ? ::read(fd, text.data(), text.size()) : -1;
  ::close(fd);
  if (n < 0) fail(path, "could not be read");
  // The mode comes from fstat on the descriptor that was read, so it belongs to the same file.
  if (st.st_mode & (S_IRWXG | S_IRWXO)) fail(path, "must not be readable by others (chmod 600)");
  text.resize(static_cast<size_t>(n));
  // Strips the newline written at creation and any trailing carriage returns or spaces.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  auto raw = base64url_decode(text);
  auto pair = raw ? key_pair_from_private(*raw) : std::nullopt;
  if (!pair) fail(path, "holds no valid P-256 private key");
  return *pair;
}

}  // namespace quorvia::server::push
