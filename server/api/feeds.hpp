// Private calendar feeds: GET /feeds/<secret>.ics, read by calendar apps without a sign-in.
#pragma once
#include <string_view>

#include "api/context.hpp"

namespace quorvia::server {

inline constexpr std::string_view kFeedPrefix = "/feeds/";

// Answers a feed's address (mounted at kFeedPrefix, outside /api). Unknown, rotated, deleted
// and malformed secrets all answer the same 404.
Response serve_feed(Api& api, const Request& req);

}  // namespace quorvia::server
