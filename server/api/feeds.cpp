#include "api/feeds.hpp"

#include "api/ical.hpp"
#include "api/json.hpp"
#include "common/base64.hpp"
#include "common/crypto.hpp"
#include "domain/access.hpp"
#include "domain/rate_limit.hpp"
#include "http/static_files.hpp"

namespace quorvia::server {

namespace {

json feed_json(const CalendarFeed& f) {
  return {{"id", f.id},
          {"name", f.name},
          {"scope", f.scope},
          {"show_titles", f.show_titles},
          {"created_at", format_iso8601(f.created_at)},
          {"last_used_at", f.last_used_at ? json(format_iso8601(*f.last_used_at)) : json()}};
}

json issued_json(const IssuedFeed& f) {
  json out = feed_json(f.feed);
  out["path"] = std::string(kFeedPrefix) + f.secret + ".ics";
  return out;
}

Response not_found_feed() {
  Response r;
  r.status = 404;
  r.content_type = "text/plain; charset=utf-8";
  r.body = "Not found.\n";
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

// If-None-Match: "*" or a list of entity tags, compared weakly (RFC 9110 13.1.2).
bool etag_listed(std::string_view list, std::string_view etag) {
  if (trim(list) == "*") return true;
  while (!list.empty()) {
    auto comma = list.find(',');
    std::string tag = trim(list.substr(0, comma));
    list = comma == std::string_view::npos ? "" : list.substr(comma + 1);
    if (tag.rfind("W/", 0) == 0) tag.erase(0, 2);
    if (tag == etag) return true;
  }
  return false;
}

}  // namespace

Response serve_feed(Api& api, const Request& req) {
  std::string_view secret = std::string_view(req.path).substr(kFeedPrefix.size());
  const bool named = secret.ends_with(".ics");
  if (named) secret.remove_suffix(4);
  // Found by the SHA-256 of whatever was sent, through the table's unique index: what the
  // lookup's time depends on is the hash, which a caller cannot steer towards a real secret, so
  // it tells nothing about one (in effect a constant-time compare). A malformed secret takes the
  // same path and answers the same 404.
  const std::string hash = secret_hash(secret);
  const AttemptLimiter limiter("feed-reads", api.options.feed_reads_per_minute,
                               std::chrono::minutes(1));
  return api.unless_busy([&] {
    Response res = not_found_feed();
    TimePoint now = api.now();
    api.store.transact(Store::Mode::write, [&](Tx& tx) {
      auto feed = tx.find_feed(hash);
      if (!feed || !named) return false;
      if (!limiter.try_count(tx, std::to_string(feed->id), now)) {
        res = error_response(
            Error{ErrorKind::too_many, "This feed was read too often. Try again in a minute."});
        res.headers.emplace_back("Retry-After", "60");
        return false;
      }
      std::string body = feed_calendar(feed_tasks(tx, *feed, utc_day(now)),
                                       FeedStyle{.show_titles = feed->show_titles}, now);
      std::string digest = base64url_encode(sha256_bytes(body));
      TimePoint changed = feed->changed_at.value_or(now);
      if (digest != feed->content_hash) {
        tx.set_feed_content(feed->id, digest, now);
        changed = now;
      }
      // The last use, at most once a minute per feed.
      if (!feed->last_used_at || now - *feed->last_used_at >= std::chrono::minutes(1))
        tx.touch_feed(feed->id, now);

      const std::string etag = "\"" + digest + "\"";
      const int64_t modified =
          std::chrono::duration_cast<std::chrono::seconds>(changed.time_since_epoch()).count();
      res = Response{};
      res.headers.emplace_back("ETag", etag);
      res.headers.emplace_back("Last-Modified", http_date(modified));
      // Any cache may keep it, but must ask again each time: a deleted or rotated feed stops at
      // once, and an unchanged one costs a 304.
      res.headers.emplace_back("Cache-Control", "private, no-cache");
      res.headers.emplace_back("X-Robots-Tag", "noindex");
      res.headers.emplace_back("Referrer-Policy", "no-referrer");
      // If-None-Match wins over If-Modified-Since when both are sent (RFC 9110 13.2.2).
      auto inm = req.header("If-None-Match");
      bool fresh = false;
      if (!inm.empty())
        fresh = etag_listed(inm, etag);
      else if (auto since = parse_http_date(req.header("If-Modified-Since")))
        fresh = modified <= *since;
      if (fresh) {
        res.status = 304;
        res.content_type.clear();
      } else {
        res.content_type = "text/calendar; charset=utf-8";
        res.body = std::move(body);
      }
      return true;
    });
    return res;
  });
}

void add_feed_routes(Router& r, Api& api) {
  r.add("GET", "/feeds", reads(api, [](Request&, Tx& tx, const Caller& caller) {
          json out = json::array();
          for (const auto& f : list_feeds(tx, caller)) out.push_back(feed_json(f));
          return json_response(200, out);
        }));
  r.add("POST", "/feeds",
        writes(
            api,
            [&api](Request& req, Tx& tx, const Caller& caller) {
              auto body = json_body(req);
              if (!body) return error_response(body.error());
              const json& b = body.value();
              if (!b.contains("name") || !b["name"].is_string())
                return error_response(invalid("Give the feed a name."));
              if (!b.contains("scope") || !b["scope"].is_string())
                return error_response(invalid("Choose what the feed shows."));
              bool titles = true;
              if (b.contains("show_titles")) {
                if (!b["show_titles"].is_boolean())
                  return error_response(invalid("show_titles must be true or false."));
                titles = b["show_titles"].get<bool>();
              }
              return respond(create_feed(tx, caller, b["name"].get<std::string>(),
                                         b["scope"].get<std::string>(), titles, api.now()),
                             issued_json, 201);
            },
            // The answer carries the secret, which must not be kept for replay.
            Api::Replay::no));
  r.add("POST", "/feeds/{}/rotate",
        writes(
            api,
            [](Request& req, Tx& tx, const Caller& caller) {
              return respond(rotate_feed(tx, caller, req.params[0]), issued_json);
            },
            Api::Replay::no));
  r.add("DELETE", "/feeds/{}", writes(api, [](Request& req, Tx& tx, const Caller& caller) {
          return respond(delete_feed(tx, caller, req.params[0]), [](Done) {
            return json{{"ok", true}};
          });
        }));
}

}  // namespace quorvia::server
