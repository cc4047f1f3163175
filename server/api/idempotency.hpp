// Replay of changes by Idempotency-Key. A write sent with a key keeps its answer (per user and
// key, for a day); the same request again gets that answer back, marked Idempotent-Replayed,
// instead of acting twice, and the key reused for a different request is refused (422).
//
// The body field client_op_id of POST /tasks is an older name for the same thing: without the
// header it serves as the key, through this same path.
#pragma once
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "domain/error.hpp"
#include "http/message.hpp"
#include "store/store.hpp"

namespace quorvia::server {

// How a write route takes part in replay.
enum class Replay {
  no,            // never (sign-in and the like: nothing to repeat)
  yes,           // by the Idempotency-Key header
  client_op_id,  // by the header, or else by the body's client_op_id
};

struct IdempotencyKey {
  std::string key;
  std::string fingerprint;  // of method, path, query and body
};

// The request's key: nullopt when it has none (or replay is off), an error when it is malformed.
Result<std::optional<IdempotencyKey>> idempotency_key(const Request& req, Replay replay);

class Idempotency {
 public:
  static constexpr auto kKeep = std::chrono::hours(24);

  // Keys of requests under way in this process: a repeat sent while the first is still running
  // is refused (409) rather than queued behind it. Held for the life of a Running.
  class Running {
   public:
    ~Running();
    Running(Running&& o) noexcept : owner_(o.owner_), entry_(std::move(o.entry_)) {
      o.owner_ = nullptr;
    }
    Running(const Running&) = delete;

   private:
    friend class Idempotency;
    Running(Idempotency* owner, std::string entry) : owner_(owner), entry_(std::move(entry)) {}
    Idempotency* owner_;
    std::string entry_;
  };
  // nullopt when a request of the same caller with this key is already running here.
  std::optional<Running> start(const Request& req, const IdempotencyKey& key);

  // In the request's transaction, before the handler: the kept answer for a repeat, or a
  // refusal when the key was used for a different request; nullopt when there is none.
  static std::optional<Response> kept(Tx& tx, Id user, const IdempotencyKey& key, TimePoint now);
  // In the same transaction, after a success, so the change and its answer commit together.
  // False when another request with the key got there first (then roll back and answer 409).
  static bool keep(Tx& tx, Id user, const IdempotencyKey& key, const Response& res, TimePoint now);
  // A refusal (4xx) is kept too, so a repeat is refused alike, but in a transaction of its own
  // after the request's was rolled back: it must not keep anything the handler had begun.
  static void keep_refusal(Store& store, Id user, const IdempotencyKey& key, const Response& res,
                           TimePoint now);
  // Forgets answers older than kKeep.
  static void purge(Store& store, TimePoint now);

  static Response still_running();

 private:
  std::mutex m_;
  std::set<std::string> running_;
};

}  // namespace quorvia::server
