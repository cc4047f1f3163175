// Errors are values: every rule answers a result or an error kind with a sentence for the user.
#pragma once
#include <string>
#include <utility>
#include <variant>

namespace quorvia::server {

enum class ErrorKind {
  invalid,        // 400: bad input; the message says which field and why
  unauthorized,   // 401: missing, unknown or revoked token — never for a wrong password
  forbidden,      // 403: an API token whose scopes do not reach this route
  not_found,      // 404: doesn't exist or isn't the caller's (never reveal which)
  conflict,       // 409: the request breaks a rule of the board
  unprocessable,  // 422: well-formed, but at odds with what was sent before
  too_large,      // 413
  too_many,       // 429
  unavailable,    // 503: a feature this server isn't set up for
  bad_gateway,    // 502: a service we depend on failed or answered nonsense
};

struct Error {
  ErrorKind kind;
  std::string message;
};

inline Error invalid(std::string m) { return {ErrorKind::invalid, std::move(m)}; }
inline Error not_found(std::string m) { return {ErrorKind::not_found, std::move(m)}; }
inline Error conflict(std::string m) { return {ErrorKind::conflict, std::move(m)}; }

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

struct Done {};

}  // namespace quorvia::server
