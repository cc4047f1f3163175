/*
 * Derives a write request's replay key and guards its replay. idempotency_key takes the
 * Idempotency-Key header, or on client_op_id routes the body's client_op_id, and pairs it with a
 * SHA-256 fingerprint of the request. start marks a caller's key as running in this process until
 * its Running is destroyed; kept and keep read and save the answer inside the request's
 * transaction, keep_refusal in a transaction of its own, and purge drops answers older than kKeep.
 */
#include "api/idempotency.hpp"

#include <nlohmann/json.hpp>

#include "api/context.hpp"
#include "common/crypto.hpp"

namespace quorvia::server {

namespace {

// A key is 1 to 255 bytes, each from 0x21 to 0x7e, so "abc 1" fails on its space.
bool valid_key(std::string_view key) {
  if (key.empty() || key.size() > 255) return false;
  for (unsigned char c : key)
    if (c < 0x21 || c > 0x7e) return false;
  return true;
}

// client_op_id was any text of up to 200 characters; one that is no valid header value stands
// for itself by its hash.
std::optional<std::string> client_op_key(const Request& req) {
  if (req.body.empty()) return std::nullopt;
  // Parsed without exceptions: a malformed body gives a discarded value, which is no object, and
  // so simply no key.
  json b = json::parse(req.body, nullptr, false);
  if (!b.is_object()) return std::nullopt;
  auto it = b.find("client_op_id");
  if (it == b.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return std::nullopt;
  const auto& op = it->get_ref<const std::string&>();
  // A value that fails valid_key becomes "sha256:" plus 64 hex digits, 71 visible characters,
  // which always passes.
  return valid_key(op) ? op : "sha256:" + sha256_hex(op);
}

}  // namespace

Result<std::optional<IdempotencyKey>> idempotency_key(const Request& req, Replay replay) {
  if (replay == Replay::no) return std::optional<IdempotencyKey>();
  std::string key(req.header("Idempotency-Key"));
  // A malformed header is refused, not skipped; the body's client_op_id is read only when the
  // header is absent.
  if (!key.empty() && !valid_key(key))
    return invalid("Idempotency-Key must be 1 to 255 visible ASCII characters.");
  if (key.empty() && replay == Replay::client_op_id) key = client_op_key(req).value_or("");
  if (key.empty()) return std::optional<IdempotencyKey>();
  // The separators keep the parts apart, so one key sent with another method, path, query or body
  // gets another fingerprint, which kept refuses.
  return std::optional(IdempotencyKey{
      key, sha256_hex(req.method + '\n' + req.path + '?' + req.query + '\n' + req.body)});
}

Idempotency::Running::~Running() {
  // A moved-from Running has no owner and must not erase the entry its successor still holds.
  if (!owner_) return;
  std::lock_guard lock(owner_->m_);
  owner_->running_.erase(entry_);
}

std::optional<Idempotency::Running> Idempotency::start(const Request& req,
                                                       const IdempotencyKey& key) {
  // The Authorization header is part of the entry, so different callers using the same key do not
  // block each other.
  std::string entry = std::string(req.header("Authorization")) + '\n' + key.key;
  std::lock_guard lock(m_);
  if (!running_.insert(entry).second) return std::nullopt;
  return Running(this, std::move(entry));
}

Response Idempotency::still_running() {
  // No decision yet: the wait it names tells clients to ask again rather than give up.
  Response r = error_response(
      conflict("A request with this Idempotency-Key is still running. Try again shortly."));
  r.headers.emplace_back("Retry-After", "1");
  return r;
}

std::optional<Response> Idempotency::kept(Tx& tx, Id user, const IdempotencyKey& key,
                                          TimePoint now) {
  auto a = tx.find_answer(user, key.key);
  // An answer exactly kKeep old counts as gone even before purge removes it.
  if (!a || a->created_at <= now - kKeep) return std::nullopt;
  if (a->fingerprint != key.fingerprint)
    return error_response({ErrorKind::unprocessable,
                           "This Idempotency-Key was already used for a different request."});
  Response r = json_response(a->status, JsonText{a->body});
  r.headers.emplace_back("Idempotent-Replayed", "true");
  return r;
}

bool Idempotency::keep(Tx& tx, Id user, const IdempotencyKey& key, const Response& res,
                       TimePoint now) {
  return tx.save_answer(user, key.key, StoredAnswer{key.fingerprint, res.status, res.body, now},
                        now - kKeep);
}

void Idempotency::keep_refusal(Store& store, Id user, const IdempotencyKey& key,
                               const Response& res, TimePoint now) {
  store.transact(Store::Mode::write, [&](Tx& tx) { return keep(tx, user, key, res, now); });
}

void Idempotency::purge(Store& store, TimePoint now) {
  store.transact(Store::Mode::write, [&](Tx& tx) {
    tx.purge_answers(now - kKeep);
    return true;
  });
}

}  // namespace quorvia::server
