// Transport-neutral request and response, so that api/ never sees Boost.Beast.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvia::server {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;  // "GET", "POST", …
  std::string path;    // as sent, without the query
  std::string query;   // without '?'
  Headers headers;
  std::string body;
  std::string client_address;
  std::vector<int64_t> params;  // path parameters, filled by the router
  // A task named in the path by its uid (canonical) rather than its id: params holds 0 at
  // task_uid_at until the api layer, inside the request's transaction, puts the caller's task
  // id there.
  std::string task_uid;
  size_t task_uid_at = 0;

  // First header of that name (case-insensitive), or "".
  std::string_view header(std::string_view name) const;
};

// Sends the next piece of a streamed body; false once the client is gone (stop producing).
using BodyWriter = std::function<bool(std::string_view)>;

struct Response {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  Headers headers;
  // Bodies are omitted (not their length) when answering HEAD.

  // A body too large to hold whole is written as it is made: stream runs on the handler's
  // thread and hands its pieces to the writer; the status and headers above go out with the
  // first piece. It answers how it ended: a 2xx once all is written; anything else, when
  // nothing was written yet, is sent instead (a busy database, say); after the first piece,
  // the connection is cut, so the client sees a broken answer rather than a short one.
  std::function<Response(const BodyWriter&)> stream;
};

bool iequals(std::string_view a, std::string_view b);

}  // namespace quorvia::server
